kivo_add_test(theme_mode_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/theme_mode_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
kivo_add_test(theme_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/theme_test.cpp
  LIBS kivo_ui kivo_test_main_widgets Qt6::Test)
target_include_directories(theme_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../components)
