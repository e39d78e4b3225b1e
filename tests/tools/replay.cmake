# Replay files: frame model, writer and reader; the reader's fuzz run is its own binary.
drev_test(tools_replay_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replay_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_reader_test.cpp
  DEPS drev_tools drev_test_support)
drev_test(tools_replay_fuzz_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_reader_fuzz_test.cpp
  DEPS drev_tools drev_test_support)

# Recording and playback through the program: the mapping, recording decisions, the
# requirement check and the dump options headless; the demo room end to end.
if(TARGET drev_render_frame)
  drev_test(tools_replay_play_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/replay_snapshot_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/replay_recorder_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/replay_requirements_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/replay_playback_test.cpp
    DEPS drev_tools drev_test_support)
endif()
if(TARGET vorlen-drev-vr AND TARGET make_demo_data AND TARGET drev_render_frame)
  # Each case records the room first; on a first run, while the GL driver compiles its
  # shader code, the live pictures lag and a case replays every recorded frame.
  drev_test(tools_replay_program_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_program_test.cpp
    DEPS drev_test_support
    TIMEOUT 300)
  target_compile_definitions(tools_replay_program_tests PRIVATE DREV_PROGRAM="$<TARGET_FILE:vorlen-drev-vr>"
                                                               DREV_MAKE_DEMO_DATA="$<TARGET_FILE:make_demo_data>")
  add_dependencies(tools_replay_program_tests vorlen-drev-vr make_demo_data)
endif()
if(TARGET drev_render_frame AND TARGET drev_vr)
  drev_test(tools_replay_gl_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/replay_transport_gl_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/render/core/asan_options.cpp
    DEPS drev_tools drev_test_support)
endif()
if(TARGET vorlen-drev-vr AND TARGET make_demo_data AND TARGET drev_render_frame AND TARGET vorlen_simxr
   AND TARGET vorlen_siminput)
  # The same in the simulated headset, on a private Xvfb display with the GLX binding.
  drev_test(tools_replay_headset_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_headset_test.cpp
    DEPS drev_test_support
    LAUNCHER ${DREV_XVFB_RUN}
    ENV SDL_VIDEODRIVER=x11
    TIMEOUT 600)
  target_compile_definitions(tools_replay_headset_tests PRIVATE DREV_PROGRAM="$<TARGET_FILE:vorlen-drev-vr>"
                                                                DREV_MAKE_DEMO_DATA="$<TARGET_FILE:make_demo_data>"
                                                                DREV_SIMINPUT_LIBRARY="${DREV_SIMINPUT_PRELOAD}")
  add_dependencies(tools_replay_headset_tests vorlen-drev-vr make_demo_data vorlen_simxr vorlen_siminput)
endif()
