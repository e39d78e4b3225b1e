# Sound effects: decoding, the OpenAL sound system, cache and warm-up, the sound
# front and the movie soundtrack stream.
list(APPEND DREV_AUDIO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/adpcm_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp3_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_front.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_warmup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_sound_stream.cpp
)
list(APPEND DREV_AUDIO_DEPS drev_base PkgConfig::OPENAL PkgConfig::MPG123 Threads::Threads)
# The WAVE reader uses the header-only byte cursor of the asset layer; its folder is
# on the include path of every library, the target exists only when assets is built.
if(TARGET drev_assets_cursor)
  list(APPEND DREV_AUDIO_DEPS drev_assets_cursor)
endif()
