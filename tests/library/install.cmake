# The console library as an outsider uses it, one way per MODE:
#   pkgconfig   this build installed into a fresh prefix (the archive alone,
#               or the shared library alone): the examples built with the
#               plain "cc hello.c $(pkg-config --cflags --libs conio)", and a
#               program of its own that defines _XOPEN_SOURCE 700, under -Werror
#   package     the same prefix; a CMake project that says find_package(conio)
#   both        a static and a shared build in one prefix, installed in either
#               order: conio.pc is the shared form, the plain command and a
#               fully static link with --static both work, doc/library.md's line
#               links the archive alone into a dynamic program, and the
#               package takes the shared library unless asked for the archive
#   abslibdir   absolute install directories, as Debian packaging sets them
#   presets     the library-only presets, static and shared, on a view of the
#               machine without GoogleTest, Google Benchmark or libvterm
#   embed       the source tree added with add_subdirectory or FetchContent
#   refusals    a configure without what it needs stops with one clear message
# Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR (the mode's own folder, emptied
# first), KIND (static or shared), SOVERSION, GENERATOR, C_COMPILER,
# CXX_COMPILER, CXX_COMPILER_ID and MODE.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/../script_steps.cmake)
# Prefixes and builds of an earlier run are gone before anything is built or installed.
fresh_work_folder(${WORK_DIR} library)

# A configure that must stop, with this message.
function(expect_refusal message)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(NOT rc OR NOT flat MATCHES "${message}")
    message(FATAL_ERROR "expected a refusal with \"${message}\", got (${rc}):\n${out}")
  endif()
endfunction()

set(tools -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})

# Builds and installs the library alone, of the given kind, into prefix.
function(install_library_alone kind prefix)
  if(kind STREQUAL "shared")
    set(shared ON)
  else()
    set(shared OFF)
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lib-${kind} ${tools} -DVORKANZ_GAME=OFF -DVORKANZ_INSTALL=ON
      -DBUILD_SHARED_LIBS=${shared} -DCMAKE_INSTALL_PREFIX=${prefix} ${ARGN})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/lib-${kind})
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/lib-${kind})
endfunction()

# Builds the find_package consumer against prefix and runs it; expect_shared
# says whether it must have linked the shared library.
function(check_consumer prefix expect_shared)
  set(build ${WORK_DIR}/consumer-${expect_shared})
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/library/consumer -B ${build} ${tools}
      -DCMAKE_PREFIX_PATH=${prefix} ${ARGN})
  run(${CMAKE_COMMAND} --build ${build})
  run_program(${build}/consumer)
  run(ldd ${build}/consumer)
  if(expect_shared AND NOT out MATCHES "libconio\\.so\\.${SOVERSION} ")
    message(FATAL_ERROR "the consumer should have linked libconio.so.${SOVERSION}:\n${out}")
  elseif(NOT expect_shared AND out MATCHES "libconio")
    message(FATAL_ERROR "the consumer should have linked the static archive:\n${out}")
  endif()
endfunction()

# Runs a program built here on the closed console and checks its greeting;
# more arguments are put into its environment.
function(run_program program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${program} INPUT_FILE /dev/null
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(rc OR NOT out MATCHES "(Hello from conio|consumer: conio ${VERSION}|xopen: conio ${VERSION})")
    message(FATAL_ERROR "${program} did not run: ${rc}\n${out}${err}")
  endif()
endfunction()

# The kind of conio.pc in pcdir: the shared form names no curses in Libs.
function(expect_pc_form pcdir form)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(pkg-config --libs conio)
  if(form STREQUAL "shared" AND out MATCHES "ncurses")
    message(FATAL_ERROR "beside a shared library conio.pc should keep ncursesw private:\n${out}")
  elseif(form STREQUAL "static" AND NOT out MATCHES "-lncursesw")
    message(FATAL_ERROR "for the archive alone conio.pc should name ncursesw:\n${out}")
  endif()
endfunction()

# Builds the examples and a program that defines _XOPEN_SOURCE 700 with the
# plain command and pkg-config's words from pcdir, and runs them. Where the
# prefix holds a shared library the program does not start by itself; it
# does with LD_LIBRARY_PATH or an rpath, as doc/library.md says. With "static"
# among the arguments a fully static program is linked too.
function(check_pkgconfig pcdir)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(pkg-config --cflags conio)
  string(STRIP "${out}" cflags)
  # conio's own flags only: ncursesw's -D_XOPEN_SOURCE=600 would clash with a program's
  if(NOT cflags MATCHES "^-I[^ ]+$")
    message(FATAL_ERROR "pkg-config --cflags conio should give the include directory alone: ${cflags}")
  endif()
  string(REGEX REPLACE "^-I" "" includedir "${cflags}")
  if(NOT EXISTS "${includedir}/conio.h" OR NOT EXISTS "${includedir}/conio_version.h")
    message(FATAL_ERROR "pkg-config --cflags names ${includedir}, which has no conio.h")
  endif()
  run(pkg-config --modversion conio)
  if(NOT out MATCHES "^${VERSION}")
    message(FATAL_ERROR "pkg-config gives version ${out}, the build is ${VERSION}")
  endif()
  run(pkg-config --cflags --libs conio)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(pkg-config --variable=libdir conio)
  string(STRIP "${out}" libdir)
  set(shared_here FALSE)
  if(EXISTS ${libdir}/libconio.so)
    set(shared_here TRUE)
  endif()

  set(built ${WORK_DIR}/pc)
  file(REMOVE_RECURSE ${built})
  file(MAKE_DIRECTORY ${built})
  # Exactly the command of hello.c and conio(3), but for the output's name.
  run(${C_COMPILER} ${SOURCE_DIR}/examples/hello.c ${flags} -o ${built}/hello)
  # The examples and a program with a feature-test macro of its own, strictly.
  set(strict -std=c99 -Wall -Wextra -pedantic -Werror)
  run(${C_COMPILER} ${strict} ${SOURCE_DIR}/examples/sketch.c ${flags} -o ${built}/sketch)
  run(${C_COMPILER} ${strict} ${SOURCE_DIR}/tests/library/xopen.c ${flags} -o ${built}/xopen)
  if(shared_here)
    execute_process(COMMAND ${built}/hello INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc OR NOT e MATCHES "libconio\\.so\\.${SOVERSION}: cannot open shared object file")
      message(FATAL_ERROR "without an rpath or LD_LIBRARY_PATH the program should not find libconio (${rc}):\n${o}${e}")
    endif()
    set(env LD_LIBRARY_PATH=${libdir})
    run(${C_COMPILER} ${SOURCE_DIR}/examples/hello.c ${flags} -Wl,-rpath,${libdir} -o ${built}/hello-rpath)
    run_program(${built}/hello-rpath)
  else()
    set(env "")
    run(ldd ${built}/hello)
    if(out MATCHES "libconio")
      message(FATAL_ERROR "a prefix with the archive alone gave a program that loads libconio:\n${out}")
    endif()
  endif()
  run_program(${built}/hello ${env})
  run_program(${built}/xopen ${env})
  check_sketch_refuses(${built}/sketch ${env})

  # The archive alone in an otherwise dynamic program, whatever else the
  # prefix holds: doc/library.md's line, run by the shell in the folder of
  # hello.c (with this build's compiler for cc and an output's name), gives
  # a program that needs no libconio.so.
  if(EXISTS ${libdir}/libconio.a)
    file(STRINGS ${SOURCE_DIR}/doc/library.md line REGEX "^ +cc hello\\.c .*/libconio\\.a")
    list(LENGTH line n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "doc/library.md should have one line that links libconio.a by its name: ${line}")
    endif()
    string(STRIP "${line}" line)
    string(REGEX REPLACE "^cc " "\"${C_COMPILER}\" " line "${line}")
    file(COPY ${SOURCE_DIR}/examples/hello.c DESTINATION ${built})
    run(sh -c "${line} -o hello-archive" WORKING_DIRECTORY ${built})
    run(readelf -d ${built}/hello-archive)
    if(out MATCHES "libconio" OR NOT out MATCHES "NEEDED.*libncursesw")
      message(FATAL_ERROR "naming libconio.a should link the archive into a dynamic program:\n${out}")
    endif()
    run_program(${built}/hello-archive)
  endif()

  if("static" IN_LIST ARGN)
    run(pkg-config --static --cflags --libs conio)
    string(STRIP "${out}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(${C_COMPILER} -static ${SOURCE_DIR}/examples/hello.c ${flags} -o ${built}/hello-static)
    run(file ${built}/hello-static)
    if(NOT out MATCHES "statically linked")
      message(FATAL_ERROR "--static with -static should link a static program:\n${out}")
    endif()
    run_program(${built}/hello-static)
  endif()
endfunction()

# sketch without a terminal: its own refusal, before anything is written.
function(check_sketch_refuses program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${program} INPUT_FILE /dev/null
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "^sketch: needs a terminal of at least 60x12\n$")
    message(FATAL_ERROR "${program} without a terminal (${rc}):\n${out}${err}")
  endif()
endfunction()

file(STRINGS ${BUILD_DIR}/conio/include/conio_version.h v REGEX "CONIO_VERSION_STRING")
string(REGEX MATCH "\"([0-9.]+)\"" m "${v}")
set(VERSION ${CMAKE_MATCH_1})

set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "pkgconfig" OR MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component conio)
  file(GLOB_RECURSE pcfile ${prefix}/*/conio.pc)
  if(NOT pcfile)
    message(FATAL_ERROR "conio.pc was not installed")
  endif()
  if(MODE STREQUAL "pkgconfig")
    get_filename_component(pcdir ${pcfile} DIRECTORY)
    expect_pc_form(${pcdir} ${KIND})
    check_pkgconfig(${pcdir})
    foreach(doc LICENSE NEWS examples/hello.c examples/sketch.c)
      if(NOT EXISTS ${prefix}/share/doc/conio/${doc})
        message(FATAL_ERROR "share/doc/conio/${doc} was not installed")
      endif()
    endforeach()
  else()
    if(KIND STREQUAL "shared")
      check_consumer(${prefix} TRUE)
      # Asked for the archive where there is none: not found, and it says so.
      expect_refusal("the static conio library is not installed" -S ${SOURCE_DIR}/tests/library/consumer
                     -B ${WORK_DIR}/consumer-static ${tools} -DCMAKE_PREFIX_PATH=${prefix} -Dconio_USE_STATIC_LIBS=ON)
    else()
      check_consumer(${prefix} FALSE)
    endif()
    # What stays compatible, as doc/library.md and conio(3) say it: before 1.0 the
    # soname and the package both go by major and minor, from 1.0 by major.
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" m "${VERSION}")
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    math(EXPR next_minor "${minor} + 1")
    math(EXPR next_major "${major} + 1")
    if(major EQUAL 0)
      set(soname libconio.so.${major}.${minor})
      set(accepted ${major}.${minor} ${VERSION})
      set(refused ${major}.${next_minor} ${next_major}.0)
      if(minor GREATER 0) # an older minor number: its programs need building again
        math(EXPR last_minor "${minor} - 1")
        list(APPEND refused ${major}.${last_minor})
      endif()
    else()
      set(soname libconio.so.${major})
      set(accepted ${major}.0 ${VERSION})
      set(refused ${next_major}.0)
    endif()
    if(NOT "libconio.so.${SOVERSION}" STREQUAL soname)
      message(FATAL_ERROR "the soname is libconio.so.${SOVERSION}, the version ${VERSION} asks for ${soname}")
    endif()
    if(KIND STREQUAL "shared")
      file(GLOB library ${prefix}/lib*/libconio.so)
      run(objdump -p ${library})
      if(NOT out MATCHES "SONAME +${soname}\n")
        message(FATAL_ERROR "${library} should have the soname ${soname}:\n${out}")
      endif()
    endif()
    set(is_shared FALSE)
    if(KIND STREQUAL "shared")
      set(is_shared TRUE)
    endif()
    foreach(wanted IN LISTS accepted)
      check_consumer(${prefix} ${is_shared} -DCONIO_WANTED=${wanted})
    endforeach()
    foreach(wanted IN LISTS refused)
      expect_refusal("compatible with requested version \"${wanted}\"" -S ${SOURCE_DIR}/tests/library/consumer
                     -B ${WORK_DIR}/consumer-${wanted} ${tools} -DCMAKE_PREFIX_PATH=${prefix} -DCONIO_WANTED=${wanted})
    endforeach()
  endif()
elseif(MODE STREQUAL "refusals")
  set(top -S ${SOURCE_DIR} ${tools})
  expect_refusal("GTest was not found: install the Debian package libgtest-dev"
                 ${top} -B ${WORK_DIR}/no-gtest -DVORKANZ_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  expect_refusal("benchmark was not found: install the Debian package libbenchmark-dev"
                 ${top} -B ${WORK_DIR}/no-benchmark -DVORKANZ_TESTS=OFF -DVORKANZ_BENCH=ON
                 -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  file(MAKE_DIRECTORY ${WORK_DIR}/no-modules)
  set(ENV{PKG_CONFIG_LIBDIR} ${WORK_DIR}/no-modules)
  set(ENV{PKG_CONFIG_PATH} "")
  expect_refusal("ncursesw was not found by pkg-config: install the Debian package libncurses-dev"
                 ${top} -B ${WORK_DIR}/no-ncursesw -DVORKANZ_TESTS=OFF)
  unset(ENV{PKG_CONFIG_LIBDIR})
  if(CXX_COMPILER_ID STREQUAL "GNU") # clang has libFuzzer
    expect_refusal("VORKANZ_FUZZ needs a compiler with libFuzzer"
                   ${top} -B ${WORK_DIR}/no-fuzzer -DVORKANZ_TESTS=OFF -DVORKANZ_FUZZ=ON)
  endif()
elseif(MODE STREQUAL "both")
  # Static first, then shared: the shared install writes the shared form.
  install_library_alone(static ${prefix})
  expect_pc_form(${prefix}/lib/pkgconfig static)
  install_library_alone(shared ${prefix})
  check_consumer(${prefix} TRUE)
  check_consumer(${prefix} FALSE -Dconio_USE_STATIC_LIBS=ON)
  expect_pc_form(${prefix}/lib/pkgconfig shared)
  check_pkgconfig(${prefix}/lib/pkgconfig static)
  # Shared first, then static: the static install keeps the shared form.
  set(other ${WORK_DIR}/prefix-shared-first)
  file(REMOVE_RECURSE ${WORK_DIR}/lib-static ${WORK_DIR}/lib-shared)
  install_library_alone(shared ${other})
  install_library_alone(static ${other})
  expect_pc_form(${other}/lib/pkgconfig shared)
  check_pkgconfig(${other}/lib/pkgconfig static)
elseif(MODE STREQUAL "abslibdir")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(libdir ${prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(libdir ${prefix}/lib64)
  endif()
  install_library_alone(${KIND} ${prefix} -DCMAKE_INSTALL_LIBDIR=${libdir}
                        -DCMAKE_INSTALL_INCLUDEDIR=${prefix}/include/conio)
  expect_pc_form(${libdir}/pkgconfig ${KIND})
  check_pkgconfig(${libdir}/pkgconfig)
  if(KIND STREQUAL "shared")
    check_consumer(${prefix} TRUE)
  else()
    check_consumer(${prefix} FALSE)
  endif()
elseif(MODE STREQUAL "presets")
  # A view of the machine with ncursesw as the one pkg-config module, and
  # the CMake packages of the tests and benchmarks hidden.
  run(pkg-config --variable=pcfiledir ncursesw)
  string(STRIP "${out}" ncursesw_pcdir)
  file(MAKE_DIRECTORY ${WORK_DIR}/view)
  file(CREATE_LINK ${ncursesw_pcdir}/ncursesw.pc ${WORK_DIR}/view/ncursesw.pc SYMBOLIC)
  foreach(preset library library-shared)
    set(ENV{PKG_CONFIG_LIBDIR} ${WORK_DIR}/view)
    set(ENV{PKG_CONFIG_PATH} "")
    set(build ${WORK_DIR}/${preset})
    set(into ${WORK_DIR}/prefix-${preset})
    execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -B ${build} -DCMAKE_INSTALL_PREFIX=${into}
                    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
      message(FATAL_ERROR "cmake --preset ${preset} failed (${rc}):\n${out}")
    endif()
    run(${CMAKE_COMMAND} --build ${build})
    execute_process(COMMAND pkg-config --exists vterm RESULT_VARIABLE hidden)
    if(NOT hidden)
      message(FATAL_ERROR "the view of the machine shows libvterm")
    endif()
    unset(ENV{PKG_CONFIG_LIBDIR})
    file(GLOB_RECURSE extra ${build}/*/vorkanz ${build}/*/unit_tests ${build}/*/screen_tests ${build}/*/conio_probe)
    if(extra)
      message(FATAL_ERROR "the ${preset} preset built more than the library: ${extra}")
    endif()
    run(${CMAKE_COMMAND} --install ${build})
    if(EXISTS ${into}/bin OR EXISTS ${into}/share/man/man6)
      message(FATAL_ERROR "the ${preset} preset installed the game")
    endif()
    if(preset STREQUAL "library")
      expect_pc_form(${into}/lib/pkgconfig static)
    else()
      expect_pc_form(${into}/lib/pkgconfig shared)
    endif()
    check_pkgconfig(${into}/lib/pkgconfig)
  endforeach()
elseif(MODE MATCHES "^embed-(subdirectory|fetchcontent)$")
  set(build ${WORK_DIR}/embed)
  # Only ncursesw may be looked for: the test and benchmark packages are hidden.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/library/embed -B ${build} ${tools} -DEMBED_WITH=${CMAKE_MATCH_1}
      -DCONIO_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_INSTALL_PREFIX=${prefix})
  run(${CMAKE_COMMAND} --build ${build})
  file(GLOB_RECURSE extra ${build}/*/vorkanz ${build}/*/unit_tests ${build}/*/screen_tests ${build}/*/conio_probe)
  if(extra)
    message(FATAL_ERROR "the embedding project built more than the library: ${extra}")
  endif()
  run_program(${build}/consumer)
  run(${CMAKE_COMMAND} --install ${build})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  if(NOT installed STREQUAL "bin/consumer")
    message(FATAL_ERROR "embedding installed more than the embedder's own program: ${installed}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
