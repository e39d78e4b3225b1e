# Every outside library is found here once; subsystem folders link the targets by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED CONFIG)
find_package(OpenXR CONFIG QUIET)
# GLX and EGL: the VR session binds the current context of either kind to the OpenXR session.
find_package(OpenGL QUIET COMPONENTS OpenGL GLX EGL)
find_package(X11 QUIET)
find_package(cJSON QUIET)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(LIBDW IMPORTED_TARGET libdw)
pkg_check_modules(EGL IMPORTED_TARGET egl)

# cJSON: plain target "cjson" from its config, else pkg-config.
if(NOT TARGET cjson)
  pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
  add_library(cjson ALIAS PkgConfig::CJSON)
endif()

# stb: header-only, the implementations are compiled once by the targets that need them.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(drev_stb INTERFACE)
target_include_directories(drev_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# mbedtls has neither pkg-config nor a CMake config on Debian 12.
find_path(MBEDTLS_INCLUDE_DIR mbedtls/ssl.h REQUIRED)
find_library(MBEDTLS_LIB mbedtls REQUIRED)
find_library(MBEDX509_LIB mbedx509 REQUIRED)
find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
add_library(drev_mbedtls INTERFACE)
target_include_directories(drev_mbedtls SYSTEM INTERFACE ${MBEDTLS_INCLUDE_DIR})
target_link_libraries(drev_mbedtls INTERFACE ${MBEDTLS_LIB} ${MBEDX509_LIB} ${MBEDCRYPTO_LIB})

# GCC's own libbacktrace: not on find_library's path. Its header sits in GCC's private
# include folder, which only GCC searches; other compilers (clang, which finds the same
# library through GCC's installation) get a copy of that one header, never the folder,
# whose intrinsics headers are GCC's own.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE DREV_LIBBACKTRACE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include/backtrace.h
  OUTPUT_VARIABLE DREV_BACKTRACE_HEADER OUTPUT_STRIP_TRAILING_WHITESPACE)
add_library(drev_backtrace INTERFACE)
if(EXISTS "${DREV_LIBBACKTRACE}" AND EXISTS "${DREV_BACKTRACE_HEADER}")
  target_link_libraries(drev_backtrace INTERFACE ${DREV_LIBBACKTRACE})
  target_compile_definitions(drev_backtrace INTERFACE DREV_HAVE_LIBBACKTRACE=1)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    file(COPY ${DREV_BACKTRACE_HEADER} DESTINATION ${PROJECT_BINARY_DIR}/backtrace_include)
    target_include_directories(drev_backtrace SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/backtrace_include)
  endif()
endif()

if(DREV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(DREV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The readers' libFuzzer targets need clang; elsewhere the corpus still replays in the suite.
if(DREV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "DREV_FUZZ needs clang (CC=clang CXX=clang++; `make fuzz` sets it up)")
endif()
if(DREV_FUZZ)
  message(STATUS "fuzz: building a libFuzzer target per reader (fuzz_<reader>, target fuzz-targets)")
else()
  find_program(DREV_CLANGXX clang++)
  if(DREV_CLANGXX)
    message(STATUS "fuzz: ${DREV_CLANGXX} found; `make fuzz` builds the readers' libFuzzer targets into build-fuzz/")
  else()
    message(STATUS "fuzz: no clang++; the readers' libFuzzer targets are left out (the suite replays their corpus all the same)")
  endif()
endif()
