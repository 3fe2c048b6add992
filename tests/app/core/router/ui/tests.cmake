kivo_add_test(router_view_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_view_test.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(router_view_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                    ${PROJECT_SOURCE_DIR}/tests/app/core/network)
