# The crash test's child: writes snapshots to a store until it is killed.
add_executable(prefs_writer ${CMAKE_CURRENT_LIST_DIR}/prefs_writer_main.cpp)
target_link_libraries(prefs_writer PRIVATE kivo_core)
set_target_properties(prefs_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kivo_target_defaults(prefs_writer)

kivo_add_test(preferences_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferences_store_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
target_compile_definitions(preferences_store_test PRIVATE KIVO_PREFS_WRITER="$<TARGET_FILE:prefs_writer>")
add_dependencies(preferences_store_test prefs_writer)

kivo_add_test(session_storage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_storage_test.cpp
  LIBS kivo_core kivo_test_main_core kivo_test_support)
