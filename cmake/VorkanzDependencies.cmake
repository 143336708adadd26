# Finding what the build needs, each with one clear message that names the
# Debian package when it is missing.
include_guard(GLOBAL)

# A pkg-config module as the imported target PkgConfig::<prefix>.
function(vorkanz_require_pkg prefix module debian_package)
  if(TARGET PkgConfig::${prefix})
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config was not found: install the Debian package pkg-config")
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${module} was not found by pkg-config: install the Debian package ${debian_package}")
  endif()
endfunction()

# A CMake package (GTest, benchmark) that the tests or benchmarks need.
macro(vorkanz_require_package name debian_package option)
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} was not found: install the Debian package ${debian_package}, "
                        "or configure with -D${option}=OFF")
  endif()
endmacro()

# The fuzz targets need a compiler that links libFuzzer (clang).
function(vorkanz_require_libfuzzer)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }
  ]] VORKANZ_HAVE_LIBFUZZER)
  if(NOT VORKANZ_HAVE_LIBFUZZER)
    message(FATAL_ERROR "VORKANZ_FUZZ needs a compiler with libFuzzer, and ${CMAKE_CXX_COMPILER_ID} "
                        "${CMAKE_CXX_COMPILER_VERSION} has none: configure with CC=clang CXX=clang++ "
                        "(Debian packages clang and libclang-rt-dev), or the fuzzing preset")
  endif()
endfunction()
