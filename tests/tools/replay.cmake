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
