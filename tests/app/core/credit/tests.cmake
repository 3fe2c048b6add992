# The credit confirmation against a scripted server (the figures and refusals are the service's own shapes).
kivo_add_test(credit_confirmation_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/credit_confirmation_test.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(credit_confirmation_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/network
                                                            ${PROJECT_SOURCE_DIR}/tests/app/core/components)
