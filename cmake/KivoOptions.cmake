# Compiler settings shared by every target of the project: kivo_target_defaults(<target>).
add_library(kivo_warnings INTERFACE)
target_compile_options(kivo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align
                                               -Woverloaded-virtual -Wformat=2)
# A local that hides another local: GCC and clang spell the same warning differently.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kivo_warnings INTERFACE -Wshadow=local)
else()
  target_compile_options(kivo_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(KIVO_WARNINGS_AS_ERRORS)
  target_compile_options(kivo_warnings INTERFACE -Werror)
endif()

if(KIVO_SANITIZE)
  set(_kivo_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_kivo_san})
  add_link_options(${_kivo_san})
endif()

function(kivo_target_defaults target)
  target_link_libraries(${target} PRIVATE kivo_warnings)
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
                                               QT_NO_KEYWORDS)
endfunction()
