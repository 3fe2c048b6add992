# The settings screen offscreen, against the real service (one engine).
kivo_add_test(settings_screen_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_screen_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets Qt6::Test PkgConfig::HTTPLIB
       PkgConfig::OATH)
target_include_directories(settings_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/features/auth/ui
                           ${PROJECT_SOURCE_DIR}/tests/service ${PROJECT_SOURCE_DIR}/tests/app/core/components)
add_dependencies(settings_screen_test kivo-service)
