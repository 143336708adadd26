# party.facts into party_facts.h: each fact as a constexpr string_view in
# namespace facts, ESC written as \033. Run at configure time; the file is a
# configure dependency, so an edit of it configures again.
function(vorkanz_party_facts facts header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${facts})
  # Brackets would join list items: they travel as placeholders until the end.
  file(READ ${facts} text)
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(body "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([a-z_]+) (.*)$")
      continue()
    endif()
    set(value "${CMAKE_MATCH_2}")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\\\\e" "\\033" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "<open>" "[" value "${value}")
    string(REPLACE "<close>" "]" value "${value}")
    string(REPLACE "<semicolon>" ";" value "${value}")
    string(APPEND body "constexpr std::string_view ${CMAKE_MATCH_1} = \"${value}\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Made by the build from party/party.facts: edit that file, not this one.
#ifndef VORKANZ_PARTY_FACTS_H
#define VORKANZ_PARTY_FACTS_H
#include <string_view>
namespace facts {
@body@}
#endif
" @ONLY)
endfunction()
