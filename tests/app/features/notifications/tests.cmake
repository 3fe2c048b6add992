# The workshop inbox: its controller and its widgets against a scripted service (replies a test must
# choose: read flags in both forms, failures after data, a reply held back).
kivo_add_test(workshop_inbox_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workshop_inbox_test.cpp
  LIBS kivo_ui kivo_test_main_widgets Qt6::Test)
target_include_directories(workshop_inbox_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                                                      ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                      ${PROJECT_SOURCE_DIR}/tests/app/core/network)
