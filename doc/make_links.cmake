# Writes one manual page per name of NAMES_FILE into OUT_DIR, each a single
# ".so man3/conio.3" request, so that man finds conio(3) under every name.
# Usage: cmake -DNAMES_FILE=... -DOUT_DIR=... -P make_links.cmake
file(STRINGS ${NAMES_FILE} lines)
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "" OR name MATCHES "^#")
    continue()
  endif()
  file(WRITE ${OUT_DIR}/${name}.3 ".so man3/conio.3\n")
endforeach()
