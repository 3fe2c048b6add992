# The order details screen: an order of 200 lines from the service's reply to the repainted window.
add_executable(order_details_bench ${CMAKE_CURRENT_LIST_DIR}/order_details/order_details_bench.cpp)
target_include_directories(order_details_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core/network)
target_compile_definitions(order_details_bench PRIVATE KIVO_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}/order_details")
target_link_libraries(order_details_bench PRIVATE kivo_ui Qt6::Network benchmark::benchmark)
kivo_target_defaults(order_details_bench)
