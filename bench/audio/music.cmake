# Speed of music: level loading against memcpy of the same bytes, synthesis and
# sequencing against real time, and the main thread's per-frame update.
drev_bench(audio_music_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/music_load_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_playback_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_bench_main.cpp
  DEPS drev_audio drev_test_support
)
