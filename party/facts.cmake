# party.facts into what each language reads: party_facts.h (each fact a
# constexpr in namespace facts: a number as int, anything else as a
# string_view, ESC written as \033) and facts.js (one frozen object,
# window.vorkanzFacts, for the page). Run at configure time; the file is a
# configure dependency, so an edit of it configures again.
function(vorkanz_party_facts facts header script)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${facts})
  # Brackets would join list items: they travel as placeholders until the end.
  file(READ ${facts} text)
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(cpp "")
  set(js "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([a-z_]+) (.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(value MATCHES "^[0-9]+$")
      string(APPEND cpp "constexpr int ${name} = ${value};\n")
      string(APPEND js "  ${name}: ${value},\n")
      continue()
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "<open>" "[" value "${value}")
    string(REPLACE "<close>" "]" value "${value}")
    string(REPLACE "<semicolon>" ";" value "${value}")
    string(REPLACE "\\\\e" "\\033" c_value "${value}")
    string(REPLACE "\\\\e" "\\u001b" js_value "${value}")
    string(APPEND cpp "constexpr std::string_view ${name} = \"${c_value}\";\n")
    string(APPEND js "  ${name}: \"${js_value}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Made by the build from party/party.facts: edit that file, not this one.
#ifndef VORKANZ_PARTY_FACTS_H
#define VORKANZ_PARTY_FACTS_H
#include <string_view>
namespace facts {
@cpp@}
#endif
" @ONLY)
  file(CONFIGURE OUTPUT ${script} CONTENT
"// Made by the build from party/party.facts: edit that file, not this one.
window.vorkanzFacts = Object.freeze({
@js@});
" @ONLY)
endfunction()
