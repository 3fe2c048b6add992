kivo_add_test(staff_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/staff_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(employee_providers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/employee_providers_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
target_include_directories(employee_providers_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/network)
