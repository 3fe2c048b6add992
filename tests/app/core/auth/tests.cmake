kivo_add_test(job_access_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_access_test.cpp
  LIBS kivo_core kivo_test_main_core)
