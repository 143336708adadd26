# What an earlier run of the install tests may leave behind when it failed
# or was cut short, written into each of their work folders before they run:
# prefixes holding a stale library, package files of both kinds and a
# conio.pc of another version, and build folders made for another tree. A test that builds on
# any of it instead of starting from an empty folder goes wrong.
# Usage: cmake -DWORK_DIRS=<folder;...> -P leftovers.cmake
cmake_minimum_required(VERSION 3.21)

# The names install.cmake makes in its work folder, across its modes.
set(prefixes prefix prefix-shared-first prefix-library prefix-library-shared)
set(builds lib-static lib-shared consumer-TRUE consumer-FALSE embed library library-shared
           no-gtest no-benchmark no-ncursesw no-fuzzer)

foreach(dir IN LISTS WORK_DIRS)
  foreach(p IN LISTS prefixes)
    foreach(lib lib lib/${CMAKE_LIBRARY_ARCHITECTURE} lib64)
      file(WRITE ${dir}/${p}/${lib}/libconio.so "not a library: an earlier run's\n")
      file(WRITE ${dir}/${p}/${lib}/pkgconfig/conio.pc
           "Name: conio\nDescription: an earlier run's\nVersion: 0.0.1\nLibs: -L${dir}/elsewhere -lconio\nCflags: -I${dir}/elsewhere\n")
    endforeach()
    # The package files of both kinds, naming libraries that are not there.
    foreach(kind shared static)
      string(TOUPPER ${kind} type)
      file(WRITE ${dir}/${p}/lib/cmake/conio/conio-${kind}-targets.cmake
           "add_library(conio::conio ${type} IMPORTED)\n"
           "set_target_properties(conio::conio PROPERTIES IMPORTED_LOCATION \"\${CMAKE_CURRENT_LIST_DIR}/../../libconio-${kind}\")\n")
    endforeach()
    file(WRITE ${dir}/${p}/bin/consumer "an earlier run's\n")
    file(WRITE ${dir}/${p}/share/doc/conio/leftover "an earlier run's\n")
  endforeach()
  foreach(b IN LISTS builds)
    # A cache from a build of another tree: CMake refuses to configure here.
    file(WRITE ${dir}/${b}/CMakeCache.txt
         "CMAKE_CACHEFILE_DIR:INTERNAL=${dir}/elsewhere\nCMAKE_HOME_DIRECTORY:INTERNAL=${dir}/elsewhere\n")
  endforeach()
  file(WRITE ${dir}/.leftover "an earlier run's\n")
endforeach()
