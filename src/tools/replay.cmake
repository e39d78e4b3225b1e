# Replay files: frame model, writer and reader; with the frame composition also the
# snapshot mapping, recording, the requirement check and the playback helpers.
list(APPEND DREV_TOOLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/replay_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_playback.cpp
)
list(APPEND DREV_TOOLS_DEPS drev_base)
if(TARGET drev_render_frame)
  list(APPEND DREV_TOOLS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replay_snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_recorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_requirements.cpp
  )
  list(APPEND DREV_TOOLS_DEPS drev_render_frame drev_assets drev_render_core)
  if(TARGET drev_vr)
    # The transport bar's texts use the VR platform's pixel font.
    list(APPEND DREV_TOOLS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_transport.cpp)
    list(APPEND DREV_TOOLS_DEPS drev_vr)
  endif()
endif()
