# Checks the manual pages: every function, variable, macro, struct and struct
# field that conio/conio.h declares is named in bold in the body of conio(3)
# (past NAME and SYNOPSIS), every name but the fields has its link page in
# the build, and every page under doc/ is clean under mandoc -Tlint.
# Usage: cmake -DMANDOC=... -DHEADER=.../conio.h -DVERSION_HEADER=.../conio_version.h.in -DDOC_DIR=.../doc
#              -DLINK_DIR=<build>/doc/man3 -DPROJECT_VERSION=x.y.z -DCONIO_SOVERSION=x.y
#              -DWORK_DIR=<scratch dir> -P check_manpages.cmake
cmake_minimum_required(VERSION 3.21)
set(failures)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ConioHeaderNames.cmake)
conio_header_names(conio ${HEADER} ${VERSION_HEADER})
foreach(kind functions variables macros structs fields)
  set(${kind} "${conio_${kind}}")
endforeach()

list(LENGTH functions nf)
list(LENGTH variables nv)
list(LENGTH macros nm)
list(LENGTH fields nfi)
message(STATUS "conio.h: ${nf} functions, ${nv} variables, ${nm} macros, structs ${structs} with ${nfi} fields")
if(nf EQUAL 0 OR nv EQUAL 0 OR nm EQUAL 0 OR nfi EQUAL 0)
  list(APPEND failures "the header yielded no functions, variables, macros or fields: is the parser broken?")
endif()

# ---- conio(3): bold names in its body ----
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
configure_file(${DOC_DIR}/conio.3.in ${WORK_DIR}/conio.3 @ONLY)
execute_process(COMMAND ${MANDOC} -Thtml -Ofragment ${WORK_DIR}/conio.3
                OUTPUT_VARIABLE html RESULT_VARIABLE rc)
if(rc GREATER_EQUAL 4) # 2 and 3 (warnings, errors) are reported by the lint below
  message(FATAL_ERROR "mandoc cannot render conio.3 (${rc})")
endif()
string(FIND "${html}" "id=\"DESCRIPTION\"" body_at)
if(body_at LESS 0)
  message(FATAL_ERROR "conio.3 has no DESCRIPTION section")
endif()
string(SUBSTRING "${html}" ${body_at} -1 body)
string(REPLACE ";" " " body "${body}")
string(REGEX MATCHALL "<b>[^<]*</b>" bold "${body}")
string(REPLACE "<b>" " " bold "${bold}")
string(REPLACE "</b>" " " bold "${bold}")
string(REPLACE ";" " " bold "${bold}")
set(bold " ${bold} ")

foreach(name IN LISTS functions variables macros structs fields)
  if(NOT bold MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
    list(APPEND failures "${name}: not named in bold in the body of conio.3")
  endif()
endforeach()

# ---- Link pages ----
foreach(name IN LISTS functions variables macros structs)
  set(page ${LINK_DIR}/${name}.3)
  if(NOT EXISTS ${page})
    list(APPEND failures "${name}: no link page ${name}.3 (reconfigure the build)")
  else()
    file(READ ${page} link)
    if(NOT link STREQUAL ".so man3/conio.3\n")
      list(APPEND failures "${name}.3 does not point to conio.3")
    endif()
  endif()
endforeach()

# ---- mandoc -Tlint on every page of doc/ ----
# Any file named like a page of a section (vorkanz.6, conio.3.in, foo.3x)
file(GLOB pages ${DOC_DIR}/*)
list(FILTER pages INCLUDE REGEX "\\.[1-9][a-zA-Z]*(\\.in)?$")
list(LENGTH pages npages)
if(npages LESS 2)
  list(APPEND failures "found only ${npages} manual pages in ${DOC_DIR}")
endif()
foreach(page IN LISTS pages)
  get_filename_component(file ${page} NAME)
  if(file MATCHES "\\.in$")
    string(REGEX REPLACE "\\.in$" "" out ${file})
    configure_file(${page} ${WORK_DIR}/${out} @ONLY)
    set(page ${WORK_DIR}/${out})
    file(READ ${page} configured)
    if(configured MATCHES "@[A-Za-z_]+@")
      list(APPEND failures "${file}: ${CMAKE_MATCH_0} left after configuring")
    endif()
  endif()
  # Every message counts, style ones included: the pages stay lint-clean.
  execute_process(COMMAND ${MANDOC} -Tlint ${page}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    list(APPEND failures "${file}: mandoc -Tlint (${rc}):\n${out}${err}")
  endif()
endforeach()
message(STATUS "mandoc -Tlint: ${npages} pages")

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "manual pages:\n  ${failures}")
endif()
