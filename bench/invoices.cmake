# The invoices and customer payments benchmark is a script (bench/invoices/run.sh): `cmake --build <dir>
# --target bench-invoices` runs it against this build's kivo-service. ./kivo bench runs it on the release
# build.
add_custom_target(bench-invoices
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/invoices/run.sh $<TARGET_FILE:kivo-service> $<TARGET_FILE:kivo-check-ledger>
  DEPENDS kivo-service kivo-check-ledger
  USES_TERMINAL
  COMMENT "Invoices benchmark: GET /invoices with 50,000 invoices, an order of 200 lines, 16 clients paying")
