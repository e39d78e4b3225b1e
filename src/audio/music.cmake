# Music: segment, style, control and DLS readers, the SoundFont and MIDI writers,
# the event-track renderer, the intensity scheduler, the loaders, and playback (the
# music system on FluidSynth and OpenAL, its sequencer and the adapter for game code).
list(APPEND DREV_AUDIO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/music_riff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/style_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_control_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dls_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundfont_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundfont_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_file_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_file_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_track_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intensity_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_level_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme_music_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_sequencer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_startup.cpp
)
list(APPEND DREV_AUDIO_DEPS drev_base PkgConfig::FLUIDSYNTH PkgConfig::OPENAL Threads::Threads)
