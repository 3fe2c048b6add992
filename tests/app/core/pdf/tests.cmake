kivo_add_test(pdf_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_probe.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_probe.h
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
kivo_add_test(invoice_pdf_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoice_pdf_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_probe.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_probe.h
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
