# The purchases benchmark is a script (bench/purchases/run.sh): `cmake --build <dir> --target
# bench-purchases` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
# kivo-check-ledger runs the ledger's invariant checker over a database (after the load, or by hand).
add_executable(kivo-check-ledger purchases/check_ledger.cpp)
target_link_libraries(kivo-check-ledger PRIVATE kivo_service_lib)
set_target_properties(kivo-check-ledger PROPERTIES AUTOMOC OFF)
kivo_target_defaults(kivo-check-ledger)

add_custom_target(bench-purchases
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/purchases/run.sh $<TARGET_FILE:kivo-service> $<TARGET_FILE:kivo-check-ledger>
  DEPENDS kivo-service kivo-check-ledger
  USES_TERMINAL
  COMMENT "Purchases benchmark: GET /purchases with 50,000 purchases, then 16 clients posting purchases")
