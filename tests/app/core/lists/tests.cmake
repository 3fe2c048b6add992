kivo_add_test(list_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/form_rules_test.cpp
  LIBS kivo_core kivo_test_main_core)
# The list and form pages (their sources live with the components' tests).
kivo_add_test(entity_pages_test WIDGETS
  SOURCES ${PROJECT_SOURCE_DIR}/tests/app/core/components/entity_list_page_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/components/entity_form_page_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/app/core/components/text_fit_check.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(entity_pages_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                     ${PROJECT_SOURCE_DIR}/tests/support)
kivo_add_test(entity_gallery_test WIDGETS
  SOURCES ${PROJECT_SOURCE_DIR}/tests/app/core/components/entity_gallery.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(entity_gallery_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/components
                                                       ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(entity_gallery_test PRIVATE KIVO_LIST_SHOTS_DIR="${PROJECT_SOURCE_DIR}/build/shots/lists")
