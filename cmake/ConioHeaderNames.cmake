# The names that conio.h gives a program, read from the headers themselves:
# the functions and variables it declares, its macros, and its structs with
# their fields. Used by the link-namespace test and the manual-page check.
include_guard(GLOBAL)

# conio_header_names(PREFIX header...) sets PREFIX_functions, PREFIX_variables,
# PREFIX_macros, PREFIX_structs and PREFIX_fields.
function(conio_header_names prefix)
  set(ID "[A-Za-z_][A-Za-z0-9_]*")

  set(text "")
  foreach(header IN LISTS ARGN)
    file(READ ${header} part)
    string(APPEND text "${part}\n")
  endforeach()
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}") # block comments
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "#[ \t]*define[ \t]+CONIO_API[^\n]*" "" text "${text}") # the export mark
  string(REGEX REPLACE "CONIO_API[ \t]+" "" text "${text}")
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
    if(NOT d IN_LIST guards) # the include guards are no interface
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
  foreach(kind functions variables macros structs fields)
    list(REMOVE_DUPLICATES ${kind})
    set(${prefix}_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
endfunction()
