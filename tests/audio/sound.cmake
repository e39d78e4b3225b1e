# Tests of sound effects: decoders, sound system (on OpenAL's
# loopback device), cache and warm-up, front, movie soundtrack stream.
drev_test(audio_sound_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wav_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/adpcm_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_system_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_front_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_sound_stream_test.cpp
    $<TARGET_OBJECTS:drev_alloc_operators>
  DEPS drev_audio drev_test_support
  LABELS audio
)

# Through OpenAL's null output device, in real time.
drev_test(audio_sound_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_device_test.cpp
  DEPS drev_audio drev_test_support
  ENV ALSOFT_DRIVERS=null
  LABELS audio
)

# With no usable output device at all.
drev_test(audio_sound_no_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_no_device_test.cpp
  DEPS drev_audio drev_test_support
  ENV ALSOFT_DRIVERS=no-such-backend
  LABELS audio
)
