# The order details' rules and dialogs, without a service.
kivo_add_test(order_line_dialogs_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_line_dialogs_test.cpp
  LIBS kivo_ui kivo_test_support kivo_test_main_widgets Qt6::Test)
target_include_directories(order_line_dialogs_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                           ${PROJECT_SOURCE_DIR}/tests/support)
# The details screen against the real service, on each engine.
kivo_add_test(order_details_screen_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_details_screen_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH Qt6::Test)
target_include_directories(order_details_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                             ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                             ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(order_details_screen_test kivo-service)
