kivo_add_test(order_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The order screens and the technicians against the real service, on each engine.
kivo_add_test(orders_screens_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/orders_screens_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(orders_screens_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                       ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                       ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(orders_screens_test kivo-service)
