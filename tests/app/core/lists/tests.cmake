kivo_add_test(list_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/form_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
