# Every outside library is found here once; subsystem folders link the targets by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED CONFIG)

# VR: the OpenXR loader, GLVND's OpenGL with GLX and EGL (the VR session binds the current
# context of either kind to the OpenXR session) and Xlib. VR is the program's default mode,
# so when the vr component is built a missing piece stops the configure and is named with
# the Debian package that has it; only a partial build that leaves vr out goes without.
drev_component_enabled(vr drev_vr_on)
if(drev_vr_on)
  find_package(OpenXR CONFIG QUIET)
  find_package(OpenGL QUIET COMPONENTS OpenGL GLX EGL)
  find_package(X11 QUIET)
  set(drev_vr_missing)
  if(NOT TARGET OpenXR::openxr_loader OR NOT TARGET OpenXR::headers)
    list(APPEND drev_vr_missing "the OpenXR loader and headers (libopenxr-dev)")
  endif()
  if(NOT OPENGL_opengl_LIBRARY)
    list(APPEND drev_vr_missing "GLVND's OpenGL library libOpenGL.so (libopengl-dev)")
  endif()
  if(NOT OPENGL_INCLUDE_DIR)
    list(APPEND drev_vr_missing "the OpenGL header GL/gl.h (libgl-dev)")
  endif()
  if(NOT OPENGL_glx_LIBRARY OR NOT OPENGL_GLX_INCLUDE_DIR)
    list(APPEND drev_vr_missing "GLX, libGLX.so and GL/glx.h (libglx-dev)")
  endif()
  if(NOT OPENGL_egl_LIBRARY OR NOT OPENGL_EGL_INCLUDE_DIR)
    list(APPEND drev_vr_missing "EGL, libEGL.so and EGL/egl.h (libegl-dev)")
  endif()
  if(NOT TARGET X11::X11 OR NOT X11_Xlib_INCLUDE_PATH)
    list(APPEND drev_vr_missing "Xlib, libX11 and X11/Xlib.h (libx11-dev)")
  endif()
  if(drev_vr_missing)
    list(JOIN drev_vr_missing "; " drev_vr_missing_text)
    message(FATAL_ERROR "The VR component cannot be built, missing: ${drev_vr_missing_text}. "
      "`make deps` (scripts/install-deps.sh) installs them. A build without VR must say so: "
      "-DDREV_COMPONENTS=\"<keys without vr>\" (keys in cmake/Drev.cmake).")
  endif()
endif()
find_package(cJSON QUIET)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)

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
    message(STATUS "fuzz: no clang++, which `make fuzz` needs for the readers' libFuzzer targets (the suite replays their corpus all the same)")
  endif()
endif()
