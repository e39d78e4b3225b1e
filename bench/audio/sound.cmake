# Sound benchmarks: decoding speed per format, cache lookups, the per-frame front update.
if(TARGET drev_test_support)
  drev_bench(audio_sound_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp
    DEPS drev_audio drev_test_support PkgConfig::OPENAL PkgConfig::MPG123)
endif()
