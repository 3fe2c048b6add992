# The payroll benchmark is a script (bench/payroll/run.sh): `cmake --build <dir> --target bench-payroll`
# runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-payroll
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/payroll/run.sh $<TARGET_FILE:kivo-service> $<TARGET_FILE:kivo-check-ledger>
  DEPENDS kivo-service kivo-check-ledger
  USES_TERMINAL
  COMMENT "Payroll benchmark: the staff list, an employee and 5,000 of their payments")
