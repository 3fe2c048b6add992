kivo_add_test(payroll_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/payroll_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The employee's file and the payment dialogs against the real service, on each engine.
foreach(_kivo_payroll_test IN ITEMS payment_editor_test employee_details_test)
  kivo_add_test(${_kivo_payroll_test} ENGINES WIDGETS
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_kivo_payroll_test}.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
            ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
    LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets Qt6::Test PkgConfig::HTTPLIB
         PkgConfig::OATH)
  target_include_directories(${_kivo_payroll_test} PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                             ${PROJECT_SOURCE_DIR}/tests/app/core/components ${PROJECT_SOURCE_DIR}/tests/support)
  add_dependencies(${_kivo_payroll_test} kivo-service)
endforeach()
