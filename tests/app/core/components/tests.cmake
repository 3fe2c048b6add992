kivo_add_test(component_gallery_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/component_gallery.cpp
  LIBS kivo_ui kivo_test_main_widgets Qt6::Test)
target_include_directories(component_gallery_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(component_gallery_test PRIVATE KIVO_SHOTS_DIR="${PROJECT_SOURCE_DIR}/build/shots/components")
kivo_add_test(components_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/components_test.cpp
  LIBS kivo_ui kivo_test_main_widgets Qt6::Test)
target_include_directories(components_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
kivo_add_test(text_fit_check_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_fit_check_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_fit_check.cpp
  LIBS kivo_ui kivo_test_main_widgets)
target_include_directories(text_fit_check_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
kivo_add_test(async_state_view_test WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/async_state_view_test.cpp
  LIBS kivo_ui kivo_test_main_widgets kivo_test_support Qt6::Test)
target_include_directories(async_state_view_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
