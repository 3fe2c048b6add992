kivo_add_test(decimal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decimal_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(app_formatters_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_formatters_test.cpp
  LIBS kivo_core kivo_test_main_core Qt6::Test)
kivo_add_test(number_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/number_input_test.cpp ${CMAKE_CURRENT_LIST_DIR}/form_validators_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(responsive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/responsive_test.cpp
  LIBS kivo_core kivo_test_main_core)
