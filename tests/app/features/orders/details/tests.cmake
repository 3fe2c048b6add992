# The order details' rules and dialogs, without a service.
kivo_add_test(order_line_dialogs_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_line_dialogs_test.cpp
  LIBS kivo_ui kivo_test_support kivo_test_main_widgets)
target_include_directories(order_line_dialogs_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                           ${PROJECT_SOURCE_DIR}/tests/support)
