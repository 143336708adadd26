# The page itself, build/web/page/index.html: its template with the chart of
# the players' keys that vorkanz-keychart makes from the game's own table, so
# that the page and the title's chart cannot disagree. Installed with the page.
if(NOT TARGET vorkanz_game)
  return()
endif()
add_executable(vorkanz-keychart ${CMAKE_CURRENT_LIST_DIR}/keychart.cpp)
target_link_libraries(vorkanz-keychart PRIVATE vorkanz_game conio)
target_include_directories(vorkanz-keychart PRIVATE ${CMAKE_BINARY_DIR}/party)   # party_facts.h
set(keychart_page ${WEB_OUT}/page/index.html)
add_custom_command(OUTPUT ${keychart_page}
  COMMAND vorkanz-keychart ${CMAKE_CURRENT_LIST_DIR}/page/index.html.in ${keychart_page}
  DEPENDS vorkanz-keychart ${CMAKE_CURRENT_LIST_DIR}/page/index.html.in
  COMMENT "The page's key chart from the game's key table")
add_custom_target(web_page ALL DEPENDS ${keychart_page})
if(VORKANZ_INSTALL)
  install(FILES ${keychart_page} DESTINATION ${CMAKE_INSTALL_DATADIR}/vorkanz/web/page COMPONENT game)
endif()
