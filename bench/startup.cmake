# Start-up: from process start to the first painted frame of the sign-in page (the splash while no
# sign-in screen exists), and the resident memory then, against a bare Qt Widgets window in the same run.
# It loads the real module from data/ beside it, exactly as KivoAuto does.
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup/startup_bench.cpp
                             ${PROJECT_SOURCE_DIR}/runner/module_loader.cpp)
target_include_directories(startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/runner ${PROJECT_SOURCE_DIR}/app/include)
target_link_libraries(startup_bench PRIVATE Qt6::Widgets)
add_dependencies(startup_bench app)
kivo_target_defaults(startup_bench)
