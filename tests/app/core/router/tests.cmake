kivo_add_test(platform_entry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_entry_test.cpp
  LIBS kivo_core kivo_test_main_core)
