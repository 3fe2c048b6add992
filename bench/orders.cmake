# The maintenance orders list benchmark is a script (bench/orders/run.sh): `cmake --build <dir> --target
# bench-orders` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-orders
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/orders/run.sh $<TARGET_FILE:kivo-service>
  DEPENDS kivo-service
  USES_TERMINAL
  COMMENT "Maintenance orders list benchmark: GET /maintenance-orders with 10,000 orders")
