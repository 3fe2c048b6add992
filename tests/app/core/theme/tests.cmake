kivo_add_test(theme_mode_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/theme_mode_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
