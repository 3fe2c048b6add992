# PDF composition: the list export of a large list.
add_executable(pdf_export_bench ${CMAKE_CURRENT_LIST_DIR}/pdf_export_bench.cpp)
target_link_libraries(pdf_export_bench PRIVATE kivo_ui benchmark::benchmark)
kivo_target_defaults(pdf_export_bench)
