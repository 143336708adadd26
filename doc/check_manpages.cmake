# Checks the manual pages: every function, variable, macro, struct and struct
# field that conio/conio.h declares is named in bold in the body of conio(3)
# (past NAME and SYNOPSIS), every name but the fields has its link page in
# the build, and every page under doc/ is clean under mandoc -Tlint.
# Usage: cmake -DMANDOC=... -DHEADER=.../conio.h -DDOC_DIR=.../doc
#              -DLINK_DIR=<build>/doc/man3 -DPROJECT_VERSION=x.y.z
#              -DWORK_DIR=<scratch dir> -P check_manpages.cmake
cmake_minimum_required(VERSION 3.20)
set(failures)
set(ID "[A-Za-z_][A-Za-z0-9_]*")

# ---- The names of the header ----
file(READ ${HEADER} text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}") # block comments
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
string(REGEX REPLACE "\\\\\n" " " text "${text}") # continued lines
# Semicolons and brackets would cut or glue CMake lists: make them neutral.
string(REPLACE ";" "$" text "${text}")
string(REGEX REPLACE "\\[[^]]*\\]" " " text "${text}")

set(macros)
set(guards)
string(REGEX MATCHALL "#[ \t]*ifndef[ \t]+${ID}" ifndefs "${text}")
foreach(d IN LISTS ifndefs)
  string(REGEX REPLACE "#[ \t]*ifndef[ \t]+" "" d "${d}")
  list(APPEND guards ${d})
endforeach()
string(REGEX MATCHALL "#[ \t]*define[ \t]+${ID}" defines "${text}")
foreach(d IN LISTS defines)
  string(REGEX REPLACE "#[ \t]*define[ \t]+" "" d "${d}")
  if(NOT d IN_LIST guards) # the include guard is no interface
    list(APPEND macros ${d})
  endif()
endforeach()
string(REGEX REPLACE "#[^\n]*" "" text "${text}") # preprocessor lines gone
string(REGEX REPLACE "__attribute__[ \t\n]*\\(\\([^$]*\\)\\)" " " text "${text}")

set(structs)
set(fields)
string(REGEX MATCHALL "struct[ \t\n]+${ID}[ \t\n]*{[^}]*}" bodies "${text}")
foreach(b IN LISTS bodies)
  string(REGEX MATCH "struct[ \t\n]+(${ID})" _ "${b}")
  list(APPEND structs ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^[^{]*{|}$" "" b "${b}")
  string(REPLACE "$" ";" decls "${b}")
  foreach(decl IN LISTS decls)
    string(REPLACE "," ";" parts "${decl}")
    foreach(p IN LISTS parts)
      if(p MATCHES "(${ID})[ \t\n]*$")
        list(APPEND fields ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
endforeach()
string(REGEX REPLACE "{[^{}]*}" " " text "${text}") # struct bodies gone

set(functions)
set(variables)
string(REPLACE "{" "$" text "${text}")
string(REPLACE "}" "$" text "${text}")
string(REPLACE "$" ";" statements "${text}")
foreach(s IN LISTS statements)
  string(STRIP "${s}" s)
  if(s MATCHES "^extern[ \t\n]*\"") # extern "C"
    continue()
  elseif(s MATCHES "(${ID})[ \t\n]*\\(")
    list(APPEND functions ${CMAKE_MATCH_1})
  elseif(s MATCHES "^(extern|typedef)[ \t\n].*[^A-Za-z0-9_](${ID})$")
    list(APPEND variables ${CMAKE_MATCH_2})
  endif()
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
    list(APPEND failures "${name}: no link page ${name}.3 (add the name to doc/conio.names)")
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
