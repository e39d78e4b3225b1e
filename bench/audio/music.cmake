# Speed of level music loading, against memcpy of the same bytes.
drev_bench(audio_music_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_load_bench.cpp
  DEPS drev_audio drev_test_support
)
