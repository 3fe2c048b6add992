# The sign-in pages and account security offscreen, against the real service (one engine is enough: the
# service's own tests cover both).
set(_kivo_screen_test_libs kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets Qt6::Test
    PkgConfig::HTTPLIB PkgConfig::OATH)
set(_kivo_screen_test_includes ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/service
    ${PROJECT_SOURCE_DIR}/tests/app/core/components)
kivo_add_test(sign_in_screens_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sign_in_screens_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS ${_kivo_screen_test_libs})
target_include_directories(sign_in_screens_test PRIVATE ${_kivo_screen_test_includes})
add_dependencies(sign_in_screens_test kivo-service)
kivo_add_test(account_security_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_security_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS ${_kivo_screen_test_libs})
target_include_directories(account_security_test PRIVATE ${_kivo_screen_test_includes})
add_dependencies(account_security_test kivo-service)
# Pictures for people to look at (build/shots/signin); the entries are reusable by a shots tool.
kivo_add_test(sign_in_shots_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sign_in_shots_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sign_in_shots.cpp
          ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS ${_kivo_screen_test_libs})
target_include_directories(sign_in_shots_test PRIVATE ${_kivo_screen_test_includes})
target_compile_definitions(sign_in_shots_test PRIVATE KIVO_SHOTS_DIR="${PROJECT_SOURCE_DIR}/build/shots/signin")
add_dependencies(sign_in_shots_test kivo-service)
