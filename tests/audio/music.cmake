# Tests of the music content pipeline (readers, writers, renderers, loaders).
drev_test(audio_music_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/segment_style_reader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_control_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dls_collection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/soundfont_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_file_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_track_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intensity_scheduler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_loaders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_damaged_files_test.cpp
  DEPS drev_audio drev_test_support PkgConfig::FLUIDSYNTH
  LABELS audio
)

# Playback: the music system, its sequencer and the adapter, streaming into OpenAL's
# loopback device.
drev_test(audio_music_playback_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/music_system_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_sequencer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_adapter_test.cpp
  DEPS drev_audio drev_test_support
  # FluidSynth reads sound fonts on OpenMP threads, which would otherwise spin for a
  # while after every load and crowd the other tests running beside these.
  ENV OMP_WAIT_POLICY=passive
  LABELS audio
)
