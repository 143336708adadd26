# Installs the build into a fresh prefix, then compiles and runs the example
# with a C compiler and nothing but pkg-config's word on where conio is.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(GLOB_RECURSE pcfile ${WORK_DIR}/prefix/*/conio.pc)
if(NOT pcfile)
  message(FATAL_ERROR "conio.pc was not installed")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs conio OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config does not know conio")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND cc -std=c99 -Wall -Wextra -Werror -o ${WORK_DIR}/hello ${SOURCE_DIR}/examples/hello.c ${flags}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the example does not build against the installed library")
endif()
# Not on a terminal: the example runs on the closed console's plain paths.
execute_process(COMMAND ${WORK_DIR}/hello INPUT_FILE /dev/null OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(rc OR NOT out MATCHES "Hello from conio")
  message(FATAL_ERROR "the example did not run: ${rc} ${out}")
endif()
