# The customers screens against the real service, on each engine.
kivo_add_test(customers_screens_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/customers_screens_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(customers_screens_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                          ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                          ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(customers_screens_test kivo-service)
# The payment dialog and history: rules without widgets, and the dialogs against the real service.
kivo_add_test(customer_payment_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/customer_payment_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(customer_payments_screen_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/customer_payments_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(customer_payments_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                          ${PROJECT_SOURCE_DIR}/tests/app/features/invoices
                                                          ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                          ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(customer_payments_screen_test kivo-service)
