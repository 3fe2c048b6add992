# The orders and invoices benchmark is a script (bench/orders/run.sh): `cmake --build <dir> --target
# bench-orders` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-orders
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/orders/run.sh $<TARGET_FILE:kivo-service> $<TARGET_FILE:kivo-check-ledger>
  DEPENDS kivo-service kivo-check-ledger
  USES_TERMINAL
  COMMENT "Orders benchmark: GET /invoices with 50,000 invoices, an order of 200 lines, 16 clients paying")
