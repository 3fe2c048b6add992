kivo_add_test(auth_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/auth_controller_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
