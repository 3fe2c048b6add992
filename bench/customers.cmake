# The customer list benchmark is a script (bench/customers/run.sh): `cmake --build <dir> --target
# bench-customers` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-customers
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/customers/run.sh $<TARGET_FILE:kivo-service>
  DEPENDS kivo-service
  USES_TERMINAL
  COMMENT "Customer list benchmark: GET /customers with 10,000 customers")
