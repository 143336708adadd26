# The Debian packages as scripts/package makes them, one check per MODE:
#   build     scripts/package builds the three packages into this mode's folder
#   contents  each package holds what it should, where Debian puts it, with
#             its control fields and no maintainer script but the vorkanz
#             prerm, which takes away the byte code Python writes
#   game      vorkanz unpacked (dpkg-deb -x): the game shows its title on a
#             pseudo-terminal; vorkanz-party --help prints its usage; host
#             starts a party from the unpacked tree (the script finds the
#             game, the gate and its share files) and the title comes through
#   conio     libconio0.x and libconio-dev unpacked into one folder: the
#             first programs build with pkg-config and with find_package
#             against it and run on its shared library
#   lintian   lintian finds no error in the three
#   remove    the three installed into a dpkg database of the test's own,
#             the web server's Python run, then purged: nothing is left
# Arguments: SOURCE_DIR, DEBS (the build mode's folder), WORK_DIR (the mode's
# own folder, emptied first), TITLE (the pty checker), C_COMPILER, GENERATOR,
# MODE.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/../script_steps.cmake)
fresh_work_folder(${WORK_DIR} package)

function(expect what pattern text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected to match \"${pattern}\", got:\n${text}")
  endif()
endfunction()

if(MODE STREQUAL "build")
  run(${SOURCE_DIR}/scripts/package ${WORK_DIR})
  message("${out}")
  return()
endif()

# The three packages of the build mode, by name.
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
run(dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${out}" triplet)
file(GLOB game_deb ${DEBS}/vorkanz_*_${arch}.deb)
file(GLOB lib_deb ${DEBS}/libconio[0-9]*_${arch}.deb)
file(GLOB dev_deb ${DEBS}/libconio-dev_*_${arch}.deb)
list(LENGTH game_deb n1)
list(LENGTH lib_deb n2)
list(LENGTH dev_deb n3)
if(NOT n1 EQUAL 1 OR NOT n2 EQUAL 1 OR NOT n3 EQUAL 1)
  message(FATAL_ERROR "expected one package each of vorkanz, libconio<N> and libconio-dev in ${DEBS}")
endif()
run(dpkg-deb -f ${game_deb} Version)
string(STRIP "${out}" version)
run(dpkg-deb -f ${lib_deb} Package)
string(STRIP "${out}" lib_pkg)
string(REGEX REPLACE "^libconio" "" soversion "${lib_pkg}")
set(lib usr/lib/${triplet})

# Unpacks the packages into the mode's folder root/, as dpkg-deb -x does.
function(unpack)
  foreach(deb IN LISTS ARGN)
    run(dpkg-deb -x ${deb} ${WORK_DIR}/root)
  endforeach()
endfunction()

if(MODE STREQUAL "contents")
  # The version is the project's, in the file names as in the fields.
  file(STRINGS ${SOURCE_DIR}/CMakeLists.txt line REGEX "^project\\(vorkanz VERSION ")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" project_version "${line}")
  if(NOT version STREQUAL project_version OR NOT game_deb MATCHES "/vorkanz_${version}_${arch}\\.deb$")
    message(FATAL_ERROR "the package's version ${version} is not the project's ${project_version}")
  endif()
  expect("the library's package name" "^libconio[0-9]+(\\.[0-9]+)?$" "${lib_pkg}")
  # Each package: the entries it must hold (a trailing " -> T" for a link to
  # T, "/" for a folder), the prefixes every entry lies under, its control
  # members, and fields that must match.
  set(doc usr/share/doc)
  set(game_files
    usr/games/vorkanz usr/games/vorkanz-party "usr/bin/vorkanz-party -> ../games/vorkanz-party"
    usr/libexec/vorkanz/vorkanz-party-gate
    usr/share/vorkanz/web/server.py usr/share/vorkanz/web/relay.py usr/share/vorkanz/web/party.facts
    usr/share/vorkanz/web/page/index.html usr/share/vorkanz/web/page/page.js usr/share/vorkanz/web/page/pad.js
    usr/share/vorkanz/web/page/page.css usr/share/vorkanz/web/page/xterm.js usr/share/vorkanz/web/page/xterm.css
    usr/share/man/man6/vorkanz.6.gz usr/share/man/man6/vorkanz-party.6.gz
    ${doc}/vorkanz/copyright ${doc}/vorkanz/changelog.gz)
  set(game_under usr/games/ usr/bin/vorkanz-party usr/libexec/vorkanz/ usr/share/vorkanz/ usr/share/man/man6/ ${doc}/vorkanz/)
  set(game_control control md5sums prerm)
  set(game_fields
    "Section: games"
    "Depends: [^\n]*libncursesw6[^\n]*, tmux \\(>= 3\\.3\\), python3, python3-tornado, python3-ptyprocess, python3-pyte\n"
    "Recommends: python3-qrcode, python3-redis"
    "Suggests: redis-server")
  set(lib_files "${lib}/libconio.so.${soversion} -> libconio.so.${version}" ${lib}/libconio.so.${version}
    ${doc}/${lib_pkg}/copyright ${doc}/${lib_pkg}/changelog.gz)
  set(lib_under ${lib}/libconio.so. ${doc}/${lib_pkg}/)
  set(lib_control control md5sums shlibs triggers)
  set(lib_fields "Section: libs" "Multi-Arch: same" "Depends: [^\n]*libncursesw6")
  set(dev_files usr/include/conio.h usr/include/conio_version.h ${lib}/libconio.a
    "${lib}/libconio.so -> libconio.so.${soversion}" ${lib}/pkgconfig/conio.pc
    ${lib}/cmake/conio/conio-config.cmake ${lib}/cmake/conio/conio-config-version.cmake
    ${lib}/cmake/conio/conio-shared-targets.cmake ${lib}/cmake/conio/conio-static-targets.cmake
    usr/share/man/man3/conio.3.gz "usr/share/man/man3/gotoxy.3.gz -> conio.3.gz"
    "usr/share/man/man3/CONIO_VERSION_STRING.3.gz -> conio.3.gz"
    ${doc}/libconio-dev/examples/hello.c ${doc}/libconio-dev/examples/sketch.c
    ${doc}/libconio-dev/copyright ${doc}/libconio-dev/changelog.gz)
  set(dev_under usr/include/ ${lib}/libconio.a ${lib}/libconio.so ${lib}/pkgconfig/ ${lib}/cmake/conio/
    usr/share/man/man3/ ${doc}/libconio-dev/)
  set(dev_control control md5sums)
  set(dev_fields "Section: libdevel" "Multi-Arch: same" "Depends: ${lib_pkg} \\(= ${version}\\), libncurses-dev\n")
  foreach(p game lib dev)
    set(deb ${${p}_deb})
    run(dpkg-deb --contents ${deb})
    string(REGEX REPLACE "\n$" "" listing "${out}")
    string(REPLACE "\n" ";" listing "${listing}")
    set(entries)
    foreach(line IN LISTS listing)
      # drwxr-xr-x root/root 0 2027-01-01 00:00 ./usr/games/vorkanz [-> target]
      if(NOT line MATCHES "^([-dl])[-rwx]+ root/root +[0-9]+ [-0-9]+ [0-9:]+ \\./(.*)$")
        message(FATAL_ERROR "${deb}: an entry not owned by root: ${line}")
      endif()
      set(kind ${CMAKE_MATCH_1})
      set(path "${CMAKE_MATCH_2}")
      if(path STREQUAL "")
        continue()
      endif()
      list(APPEND entries "${path}")
      if(kind STREQUAL "d")
        continue()
      endif()
      string(REGEX REPLACE " -> .*" "" bare "${path}")
      set(placed FALSE)
      foreach(prefix IN LISTS ${p}_under)
        string(FIND "${bare}" "${prefix}" at)
        if(at EQUAL 0)
          set(placed TRUE)
        endif()
      endforeach()
      if(NOT placed)
        message(FATAL_ERROR "${deb} holds ${path}, outside its places: ${${p}_under}")
      endif()
      if(bare MATCHES "^usr/share/man/.*[0-9]$")
        message(FATAL_ERROR "${deb}: the manual page ${path} is not compressed")
      endif()
    endforeach()
    foreach(want IN LISTS ${p}_files)
      if(NOT want IN_LIST entries)
        message(FATAL_ERROR "${deb} lacks ${want}; it holds:\n${out}")
      endif()
    endforeach()
    file(REMOVE_RECURSE ${WORK_DIR}/control)
    run(dpkg-deb --control ${deb} ${WORK_DIR}/control)
    file(GLOB members RELATIVE ${WORK_DIR}/control ${WORK_DIR}/control/*)
    list(SORT members)
    if(NOT members STREQUAL ${p}_control)
      message(FATAL_ERROR "${deb}: control members ${members}, expected ${${p}_control}")
    endif()
    file(READ ${WORK_DIR}/control/control control)
    foreach(field IN LISTS ${p}_fields)
      expect("${deb}'s control" "${field}" "${control}")
    endforeach()
  endforeach()
  # The shlibs file names the library's package; the prerm only removes the
  # byte code below the web server.
  file(REMOVE_RECURSE ${WORK_DIR}/control)
  run(dpkg-deb --control ${lib_deb} ${WORK_DIR}/control)
  file(READ ${WORK_DIR}/control/shlibs shlibs)
  expect("the shlibs file" "^libconio ${soversion} ${lib_pkg} \\(>= ${version}\\)\n$" "${shlibs}")
  file(REMOVE_RECURSE ${WORK_DIR}/control)
  run(dpkg-deb --control ${game_deb} ${WORK_DIR}/control)
  file(STRINGS ${WORK_DIR}/control/prerm commands REGEX "^ *(rm|mv|rmdir|touch|mkdir|cp|ln) ")
  if(NOT commands MATCHES "^ *rm -rf \"\\\${DPKG_ROOT:-}/usr/share/vorkanz/web/__pycache__\"$")
    message(FATAL_ERROR "the prerm does more than take away the web server's byte code: ${commands}")
  endif()
  # The changelog is NEWS's, an entry a release, the newest the package's.
  unpack(${game_deb})
  run(dpkg-parsechangelog -l ${WORK_DIR}/root/usr/share/doc/vorkanz/changelog.gz -S Version)
  string(STRIP "${out}" top)
  run(dpkg-parsechangelog -l ${WORK_DIR}/root/usr/share/doc/vorkanz/changelog.gz --format rfc822 --all)
  string(REGEX MATCHALL "(^|\n)Version: [^\n]*" entries "${out}")
  string(REGEX REPLACE "(^|\n)Version: " "" entries "${entries}")
  file(STRINGS ${SOURCE_DIR}/NEWS releases REGEX "^[0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9-]+\\)$")
  list(TRANSFORM releases REPLACE " .*" "")
  if(NOT version IN_LIST releases) # a version after the last release has an entry of its own
    list(PREPEND releases ${version})
  endif()
  if(NOT top STREQUAL version OR NOT entries STREQUAL releases)
    message(FATAL_ERROR "the changelog's entries ${entries} are not NEWS's releases ${releases} up to ${version}")
  endif()
  message("the three packages hold what they should:\n${game_deb}\n${lib_deb}\n${dev_deb}")

elseif(MODE STREQUAL "game")
  unpack(${game_deb})
  set(root ${WORK_DIR}/root)
  run(${TITLE} ${version} ${root}/usr/games/vorkanz)
  message("${out}")
  # The script, straight and through its link in /usr/bin.
  foreach(script usr/games/vorkanz-party usr/bin/vorkanz-party)
    run(${root}/${script} --help)
    expect("${script} --help" "^Usage: vorkanz-party host \\| join" "${out}")
  endforeach()
  # The web server is found beside the script's folder, with its facts.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VORKANZ_PARTY_SOCKET=${WORK_DIR}/none/socket
                  ${root}/usr/games/vorkanz-party web RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  expect("vorkanz-party web with no party" "^vorkanz-party: no party is running" "${out}")
  # A party hosted from the unpacked tree: the game comes through the gate.
  file(MAKE_DIRECTORY ${WORK_DIR}/party)
  run(${TITLE} ${version} ${CMAKE_COMMAND} -E env VORKANZ_PARTY_SOCKET=${WORK_DIR}/party/socket VORKANZ_PARTY_GRACE=1
      ${root}/usr/bin/vorkanz-party host)
  message("through a party: ${out}")

elseif(MODE STREQUAL "conio")
  unpack(${lib_deb} ${dev_deb})
  set(root ${WORK_DIR}/root)
  set(examples ${root}/usr/share/doc/libconio-dev/examples)
  # pkg-config finds the prefix from the .pc file's own place.
  set(pc_env PKG_CONFIG_LIBDIR=${root}/${lib}/pkgconfig PKG_CONFIG_PATH=)
  run(${CMAKE_COMMAND} -E env ${pc_env} pkg-config --cflags --libs conio)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(seen)
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-[IL](.*)")
      file(REAL_PATH "${CMAKE_MATCH_1}" dir)
      string(SUBSTRING "${flag}" 0 2 opt)
      list(APPEND seen "${opt}${dir}")
    else()
      list(APPEND seen "${flag}")
    endif()
  endforeach()
  if(NOT seen STREQUAL "-I${root}/usr/include;-L${root}/${lib};-lconio")
    message(FATAL_ERROR "pkg-config's flags do not name the unpacked folder: ${flags}")
  endif()
  run(${C_COMPILER} -Wall -Wextra -Werror -o ${WORK_DIR}/hello ${examples}/hello.c ${flags})
  run(${C_COMPILER} -Wall -Wextra -Werror -o ${WORK_DIR}/sketch ${examples}/sketch.c ${flags})
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${lib} ${WORK_DIR}/hello)
  expect("hello" "^Hello from conio" "${out}")
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${lib} ldd ${WORK_DIR}/hello)
  expect("hello's libraries" "libconio\\.so\\.${soversion} => ${root}/${lib}/libconio\\.so\\.${soversion} " "${out}")
  # The CMake package, the same way.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/library/consumer -B ${WORK_DIR}/consumer -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_LIBRARY_ARCHITECTURE=${triplet})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${lib} ${WORK_DIR}/consumer/consumer)
  expect("the CMake consumer" "^consumer: conio ${version} " "${out}")
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${lib} ldd ${WORK_DIR}/consumer/consumer)
  expect("the consumer's libraries" "libconio\\.so\\.${soversion} => ${root}/${lib}/" "${out}")
  message("hello, sketch and a CMake consumer build against the unpacked packages; hello and the consumer run")

elseif(MODE STREQUAL "lintian")
  execute_process(COMMAND lintian --fail-on error ${game_deb} ${lib_deb} ${dev_deb}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc OR out MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian finds errors (${rc}):\n${out}")
  endif()
  message("lintian finds no error; what it says:\n${out}")

elseif(MODE STREQUAL "remove")
  # A dpkg database of the test's own: the packages are installed into
  # root/, the maintainer scripts run there (DPKG_ROOT), nothing is checked
  # against the machine's packages.
  set(root ${WORK_DIR}/root)
  set(admin ${WORK_DIR}/admin)
  file(MAKE_DIRECTORY ${root} ${admin}/info ${admin}/updates ${admin}/triggers)
  file(TOUCH ${admin}/status ${admin}/available)
  set(dpkg dpkg --instdir=${root} --admindir=${admin} --force-script-chrootless --force-depends
           --force-not-root --log=/dev/null)
  run(${dpkg} --install ${game_deb} ${lib_deb} ${dev_deb})
  # The web server's Python, run as the script runs it (the relay refusing
  # an incomplete command line), writes byte code.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONDONTWRITEBYTECODE --unset=PYTHONPYCACHEPREFIX
                  ${root}/usr/games/vorkanz-party relay --listen RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB made ${root}/usr/share/vorkanz/web/__pycache__/*.pyc)
  if(NOT made)
    message(FATAL_ERROR "the relay wrote no byte code beside the web server (${rc}):\n${out}")
  endif()
  run(${dpkg} --purge vorkanz ${lib_pkg} libconio-dev)
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  if(left)
    message(FATAL_ERROR "the packages purged left behind: ${left}")
  endif()
  message("installed, run and purged: nothing of the packages is left")

else()
  message(FATAL_ERROR "no mode \"${MODE}\"")
endif()
