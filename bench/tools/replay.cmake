# The replay benchmark builds its scenes with the test fixtures.
if(TARGET drev_test_support)
  drev_bench(tools_replay_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_bench.cpp
    DEPS drev_tools drev_test_support)
endif()
# Recording through the snapshot and seeking in a long recording (needs the frame composition).
if(TARGET drev_test_support AND TARGET drev_render_frame)
  drev_bench(tools_replay_play_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_play_bench.cpp
    DEPS drev_tools drev_test_support)
endif()
