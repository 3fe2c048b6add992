kivo_add_test(supplier_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/supplier_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The screens against the real service, on each engine.
kivo_add_test(suppliers_screens_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/suppliers_screens_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(suppliers_screens_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                      ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                      ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(suppliers_screens_test kivo-service)
