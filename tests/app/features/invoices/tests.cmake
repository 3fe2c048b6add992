kivo_add_test(invoice_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoice_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The money screens and dialogs as pictures (build/shots/money), each checked for clipped text.
kivo_add_test(money_gallery_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/money_gallery.cpp ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(money_gallery_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                      ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(money_gallery_test PRIVATE KIVO_MONEY_SHOTS_DIR="${PROJECT_SOURCE_DIR}/build/shots/money")
# The invoices screen against the real service, on each engine.
kivo_add_test(invoices_screen_test ENGINES WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoices_screen_test.cpp ${PROJECT_SOURCE_DIR}/tests/service/service_fixture.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/pdf/pdf_probe.cpp
  LIBS kivo_ui kivo_service_lib kivo_test_support kivo_test_main_widgets PkgConfig::HTTPLIB PkgConfig::OATH)
target_include_directories(invoices_screen_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/service
                                                        ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                        ${PROJECT_SOURCE_DIR}/tests/app/core/pdf
                                                        ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(invoices_screen_test kivo-service)
