# The list page: a keystroke in the search and a page turn over 10,000 customers, table and cards.
add_executable(list_page_bench ${CMAKE_CURRENT_LIST_DIR}/list_page/list_page_bench.cpp)
target_include_directories(list_page_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/network)
target_link_libraries(list_page_bench PRIVATE kivo_ui Qt6::Network benchmark::benchmark)
kivo_target_defaults(list_page_bench)
