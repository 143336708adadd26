# The link namespace of the built library: the names that conio.h declares,
# read from the header itself, and nothing else. An archive may also define
# the library's own names inside its C++ namespace conio_internal, which a C
# program's names can never meet, the weak copies of the C++ standard
# library's inline functions that an unoptimised build keeps, and the
# markers AddressSanitizer adds beside each global; a shared library exports
# the header's names alone. Arguments: HEADER, LIBRARY, KIND (static or shared).
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ConioHeaderNames.cmake)
conio_header_names(conio ${HEADER})
set(declared ${conio_functions} ${conio_variables})

if(KIND STREQUAL "shared")
  execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
else()
  execute_process(COMMAND nm -g --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
endif()
if(rc)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${out}")
set(defined "")
set(stray "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ ([A-Za-z]) .*" "\\1" type "${line}")
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(KIND STREQUAL "static" AND (name MATCHES "^_ZN14conio_internal" OR name MATCHES "^__odr_asan[.]"
                                 OR (type MATCHES "^[WV]$" AND name MATCHES "^_ZN?K?St")))
    continue()
  endif()
  list(APPEND defined ${name})
  if(NOT name IN_LIST declared)
    list(APPEND stray ${name})
  endif()
endforeach()
set(missing "")
foreach(name IN LISTS declared)
  if(NOT name IN_LIST defined)
    list(APPEND missing ${name})
  endif()
endforeach()
if(stray OR missing)
  message(FATAL_ERROR "${LIBRARY}:\n  defined but not in conio.h: ${stray}\n  in conio.h but not defined: ${missing}")
endif()
list(LENGTH declared n)
message(STATUS "${LIBRARY}: the ${n} names of conio.h and no other")
