# Replay files: frame model, writer and reader.
list(APPEND DREV_TOOLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/replay_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_reader.cpp
)
list(APPEND DREV_TOOLS_DEPS drev_base)
