kivo_add_test(api_envelope_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_envelope_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(api_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_client_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
kivo_add_test(crud_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crud_controller_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
kivo_add_test(device_push_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_push_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
kivo_add_test(resource_holder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resource_holder_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
