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

# No text cut off or overlapping on any screen, at each window size and look, for every kind of user.
kivo_add_test(text_fit_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_fit_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
          ${PROJECT_SOURCE_DIR}/app/module_entry.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets Qt6::Test PkgConfig::HTTPLIB
       PkgConfig::OATH)
target_include_directories(text_fit_test PRIVATE ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/tests/service
                                                 ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                 ${PROJECT_SOURCE_DIR}/tests/app/core/network)
add_dependencies(text_fit_test kivo-service)
