# Rules about the client's sources, checked by reading them (no product code is linked).
kivo_add_test(source_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/source_scan.cpp
          ${CMAKE_CURRENT_LIST_DIR}/co_await_shape.cpp
  LIBS GTest::gtest_main)
target_compile_definitions(source_rules_test PRIVATE KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
