# The console library as an outsider uses it, one way per MODE:
#   pkgconfig   this build installed into a fresh prefix; examples/hello.c
#               compiled with a C compiler and nothing but pkg-config's word
#   package     the same prefix; a CMake project that says find_package(conio)
#   both        a static and a shared build in one prefix: the package takes
#               the shared one unless asked for the static one
#   abslibdir   absolute install directories, as Debian packaging sets them
#   embed       the source tree added with add_subdirectory or FetchContent
#   refusals    a configure without what it needs stops with one clear message
# Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, KIND (static or shared),
# GENERATOR, C_COMPILER, CXX_COMPILER, CXX_COMPILER_ID and MODE.
cmake_minimum_required(VERSION 3.21)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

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
  if(expect_shared AND NOT out MATCHES "libconio\\.so\\.${VERSION_MAJOR}")
    message(FATAL_ERROR "the consumer should have linked libconio.so.${VERSION_MAJOR}:\n${out}")
  elseif(NOT expect_shared AND out MATCHES "libconio")
    message(FATAL_ERROR "the consumer should have linked the static archive:\n${out}")
  endif()
endfunction()

# Runs a program built here on the closed console and checks its greeting.
function(run_program program)
  execute_process(COMMAND ${program} INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(rc OR NOT out MATCHES "(Hello from conio|consumer: conio ${VERSION})")
    message(FATAL_ERROR "${program} did not run: ${rc}\n${out}${err}")
  endif()
endfunction()

# Compiles the C example with pkg-config's flags from pcdir and runs it.
function(check_pkgconfig pcdir)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(pkg-config --cflags conio)
  string(REGEX MATCH "-I([^ \n]+)" m "${out}")
  if(NOT EXISTS "${CMAKE_MATCH_1}/conio.h" OR NOT EXISTS "${CMAKE_MATCH_1}/conio_version.h")
    message(FATAL_ERROR "pkg-config --cflags names ${CMAKE_MATCH_1}, which has no conio.h")
  endif()
  run(pkg-config --modversion conio)
  if(NOT out MATCHES "^${VERSION}")
    message(FATAL_ERROR "pkg-config gives version ${out}, the build is ${VERSION}")
  endif()
  foreach(how ${ARGN})
    if(how STREQUAL "static")
      run(pkg-config --static --cflags --libs conio)
    else()
      run(pkg-config --cflags --libs conio)
    endif()
    string(STRIP "${out}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    string(REGEX MATCH "-L([^ \n]+)" m "${out}")
    set(libdir ${CMAKE_MATCH_1})
    run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror -o ${WORK_DIR}/hello-${how} ${SOURCE_DIR}/examples/hello.c
        ${flags} -Wl,-rpath,${libdir})
    run_program(${WORK_DIR}/hello-${how})
  endforeach()
endfunction()

file(STRINGS ${BUILD_DIR}/conio/include/conio_version.h v REGEX "CONIO_VERSION_STRING")
string(REGEX MATCH "\"([0-9.]+)\"" m "${v}")
set(VERSION ${CMAKE_MATCH_1})
string(REGEX MATCH "^[0-9]+" VERSION_MAJOR "${VERSION}")

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "pkgconfig" OR MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component conio)
  file(GLOB_RECURSE pcfile ${prefix}/*/conio.pc)
  if(NOT pcfile)
    message(FATAL_ERROR "conio.pc was not installed")
  endif()
  if(MODE STREQUAL "pkgconfig")
    get_filename_component(pcdir ${pcfile} DIRECTORY)
    # A shared build is linked as pkg-config says; an archive with --static.
    check_pkgconfig(${pcdir} ${KIND})
  else()
    if(KIND STREQUAL "shared")
      check_consumer(${prefix} TRUE)
      # Asked for the archive where there is none: not found, and it says so.
      expect_refusal("the static conio library is not installed" -S ${SOURCE_DIR}/tests/library/consumer
                     -B ${WORK_DIR}/consumer-static ${tools} -DCMAKE_PREFIX_PATH=${prefix} -Dconio_USE_STATIC_LIBS=ON)
    else()
      check_consumer(${prefix} FALSE)
    endif()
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
  install_library_alone(static ${prefix})
  install_library_alone(shared ${prefix})
  check_consumer(${prefix} TRUE)
  check_consumer(${prefix} FALSE -Dconio_USE_STATIC_LIBS=ON)
  file(GLOB_RECURSE pcfile ${prefix}/*/conio.pc)
  get_filename_component(pcdir ${pcfile} DIRECTORY)
  check_pkgconfig(${pcdir} shared)
elseif(MODE STREQUAL "abslibdir")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(libdir ${prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(libdir ${prefix}/lib64)
  endif()
  install_library_alone(${KIND} ${prefix} -DCMAKE_INSTALL_LIBDIR=${libdir}
                        -DCMAKE_INSTALL_INCLUDEDIR=${prefix}/include/conio)
  check_pkgconfig(${libdir}/pkgconfig ${KIND})
  if(KIND STREQUAL "shared")
    check_consumer(${prefix} TRUE)
  else()
    check_consumer(${prefix} FALSE)
  endif()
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
