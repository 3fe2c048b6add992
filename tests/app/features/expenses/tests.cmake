kivo_add_test(expense_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expense_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The expenses screen against the real service, on each engine.
kivo_add_test(expenses_screen_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expenses_screen_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(expenses_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                                        ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                        ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(expenses_screen_test kivo-service)
