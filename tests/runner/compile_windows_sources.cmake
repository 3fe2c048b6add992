# Cross-compiles the runner's Windows-only sources and its version resource; fails on any diagnostic.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -c ${SRC}/win_startup.cpp -o ${OUT}/win_startup.o
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "win_startup.cpp does not compile for Windows")
endif()
execute_process(COMMAND ${WINDRES} ${SRC}/KivoAuto.rc -O coff -o ${OUT}/KivoAuto.res RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KivoAuto.rc does not compile")
endif()
