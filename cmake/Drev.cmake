# Build helpers shared by every subsystem folder.

# key -> folder below src/ (tests/ and bench/ mirror the same folders)
set(DREV_ALL_COMPONENTS
  base:app/base
  assets:engine/assets
  server:engine/server
  world:engine/world
  client:engine/client
  render_core:render/core
  render_frame:render/frame
  vr:vr
  audio:audio
  tools:tools
  game_server:game/drev/server
  game_shared:game/drev/shared
  game_client:game/drev/client
  app:app
)

function(drev_component_enabled key out)
  if(DREV_COMPONENTS STREQUAL "all" OR key IN_LIST DREV_COMPONENTS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds <root>/<folder> for every enabled component whose folder has a CMakeLists.txt.
function(drev_add_component_dirs root)
  foreach(entry IN LISTS DREV_ALL_COMPONENTS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 key)
    list(GET parts 1 folder)
    drev_component_enabled(${key} comp_on)
    if(comp_on AND EXISTS "${root}/${folder}/CMakeLists.txt")
      add_subdirectory("${root}/${folder}" "${CMAKE_CURRENT_BINARY_DIR}/${folder}")
    endif()
  endforeach()
endfunction()

set(DREV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The server interface hides the client-and-server GetConsoleVar on purpose (a slot of
  # its own for the server's store); clang's -Wall warns on every file that sees it.
  list(APPEND DREV_WARNINGS -Wno-overloaded-virtual)
endif()

function(drev_apply_common target)
  target_compile_options(${target} PRIVATE ${DREV_WARNINGS})
  if(DREV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(DREV_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Link options of a shared object that must resolve every symbol itself. Clang links the
# sanitizer runtimes into programs only: a sanitized shared object takes them from the
# program that loads it, so there its undefined symbols are allowed.
function(drev_shared_object_links target)
  if(NOT ((DREV_SANITIZE OR DREV_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# drev_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library of one subsystem folder; headers are included as "<folder>/<file>.h"
# relative to src/.
function(drev_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  drev_apply_common(${name})
endfunction()

set(DREV_TEST_LP_THREADS 2 CACHE STRING "llvmpipe threads per test process")
set(DREV_PROGRAM_TEST_PROCESSORS 3 CACHE STRING "cores ctest reserves for each program test")

# drev_test(<name> SOURCES ... [DEPS ...] [ENV ...] [LABELS ...] [LAUNCHER ...] [TIMEOUT <s>]
#           [PROGRAM])
# One GoogleTest binary; every case becomes a ctest test. GL tests run on SDL's
# offscreen driver, sound tests never need a device. LAUNCHER is a command the test runs
# under (a private X server, for instance). TIMEOUT (default 120 s) is each case's limit
# (three times that in a sanitizer build). PROGRAM marks a binary whose every case runs the
# whole program (as a name ending in "_program_tests" does).
function(drev_test name)
  cmake_parse_arguments(A "PROGRAM" "TIMEOUT" "SOURCES;DEPS;ENV;LABELS;LAUNCHER" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  drev_apply_common(${name})
  # The test environment goes through `cmake -E env` as the test launcher: a list
  # in the ENVIRONMENT property would not survive test discovery whole.
  # llvmpipe starts a rendering thread per core in every GL process: in a parallel suite that
  # oversubscribes the machine many times over, so each test process gets a few.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${A_LAUNCHER}
    ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=${DREV_TEST_LP_THREADS}
    VORLEN_TEST_BUILD_DIR=${PROJECT_BINARY_DIR} ${A_ENV})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # The sanitizers slow a program some threefold: a sanitizer build gives each case three
  # times its limit, as the tests do the programs they start (tests/support/time_scale.h).
  if(DREV_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  # A program test runs the whole program (main, render, server tick and sound threads plus
  # llvmpipe's): ctest reserves that many cores for it, so a parallel suite does not starve the
  # frames these tests wait on.
  if(A_PROGRAM OR name MATCHES "_program_tests$")
    list(APPEND props PROCESSORS ${DREV_PROGRAM_TEST_PROCESSORS})
  endif()
  if(A_LABELS)
    list(APPEND props LABELS ${A_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

# drev_bench(<name> SOURCES ... [DEPS ...])
function(drev_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  drev_apply_common(${name})
  set_property(GLOBAL APPEND PROPERTY DREV_BENCHMARKS ${name})
endfunction()
