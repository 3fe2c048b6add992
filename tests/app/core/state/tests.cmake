kivo_add_test(provider_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/provider_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
