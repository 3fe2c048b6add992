# kivo_add_test(<name> SOURCES ... [LIBS ...] [WIDGETS] [ENGINES])
#   One test program, registered with CTest as one test. WIDGETS runs it on the offscreen platform.
#   ENGINES registers it once per database engine (name.sqlite, name.postgresql); the service fixture
#   reads KIVO_TEST_ENGINE to pick the engine.
set(KIVO_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/lsan.supp)
function(kivo_add_test name)
  cmake_parse_arguments(T "WIDGETS;ENGINES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kivo_target_defaults(${name})
  set(_env "LSAN_OPTIONS=suppressions=${KIVO_LSAN_SUPPRESSIONS}:print_suppressions=0"
           "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
           "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
           "KIVO_SERVICE_BIN=$<TARGET_FILE:kivo-service>")
  if(T_WIDGETS)
    list(APPEND _env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(T_ENGINES)
    foreach(engine sqlite postgresql)
      add_test(NAME ${name}.${engine} COMMAND ${name})
      set_tests_properties(${name}.${engine} PROPERTIES ENVIRONMENT "${_env};KIVO_TEST_ENGINE=${engine}"
                                                        TIMEOUT ${T_TIMEOUT} LABELS "service;${engine}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
