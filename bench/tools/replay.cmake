# The replay benchmark builds its scenes with the test fixtures.
if(TARGET drev_test_support)
  drev_bench(tools_replay_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_bench.cpp
    DEPS drev_tools drev_test_support)
endif()
