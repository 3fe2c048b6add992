kivo_add_test(invoice_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoice_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
