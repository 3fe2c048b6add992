kivo_add_test(platform_entry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_entry_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(route_table_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/route_table_test.cpp ${CMAKE_CURRENT_LIST_DIR}/route_guard_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(navigation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/navigation_test.cpp
  LIBS kivo_core kivo_test_main_core)
kivo_add_test(app_router_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_router_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
