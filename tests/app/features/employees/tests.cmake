kivo_add_test(staff_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/staff_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(employee_providers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/employee_providers_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
target_include_directories(employee_providers_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/network)
# The employees screen and the employee editor against the real service, on each engine.
kivo_add_test(employees_screen_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/employees_screen_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(employees_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                          ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                          ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(employees_screen_test kivo-service)
kivo_add_test(staff_kit_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/staff_kit_test.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(staff_kit_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                  ${PROJECT_SOURCE_DIR}/tests/support)
