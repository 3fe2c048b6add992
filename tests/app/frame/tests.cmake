# The application frame against the real service: start-up routing, the shell and its menus, widths,
# system back, the inbox and session scoping. Seeding goes through the service tests' own fixture.
kivo_add_test(frame_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets Qt6::Test PkgConfig::HTTPLIB
       PkgConfig::OATH)
target_include_directories(frame_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service
                                              ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                              ${PROJECT_SOURCE_DIR}/tests/app/core/network)
add_dependencies(frame_test kivo-service)
