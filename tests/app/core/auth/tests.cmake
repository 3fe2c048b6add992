kivo_add_test(job_access_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_access_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(auth_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/auth_controller_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
# Against the real service, on each engine; seeding goes through the service tests' own fixture.
kivo_add_test(auth_service_test ENGINES
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/auth_service_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
  LIBS kivo_core kivo_service_lib kivo_test_support kivo_test_main_core PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(auth_service_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service)
add_dependencies(auth_service_test kivo-service)
