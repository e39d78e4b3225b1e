/*
 * Lets a host drive movie playback through plain C types alone. The host calls the exported
 * function for a table, opens a stream from movie bytes in memory, and hands the opaque pointer it
 * gets back to the other entries until it closes it. Decoding a frame comes before reading its
 * audio.
 */
#pragma once
// The one interface between the program and the movie plug-in: the table that
// drev_video_plugin_info() returns and the stream record that get_info fills.
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CINEDECK_EXPORT __declspec(dllexport)
#else
#define CINEDECK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

struct VideoStreamInfo {
  uint32_t width;
  uint32_t height;
  uint32_t frame_count;
  float fps;
  uint32_t audio_rate;
  uint8_t audio_channels;
  uint8_t has_audio;
  uint8_t has_alpha;
  uint8_t reserved;
};
// Five 4-byte fields and four single bytes give 24 with no padding; changing the layout breaks
// hosts built against the old one.
static_assert(sizeof(VideoStreamInfo) == 24, "VideoStreamInfo crosses the library boundary");

typedef void* (*VideoOpenFn)(const void* data, size_t size);
typedef void (*VideoCloseFn)(void* stream);
typedef int32_t (*VideoGetInfoFn)(void* stream, VideoStreamInfo* info);
typedef int32_t (*VideoDecodeFrameFn)(void* stream, uint8_t* rgba, size_t rgba_size);
// The capacity counts single floats, while the result counts samples per channel.
typedef size_t (*VideoReadAudioFn)(void* stream, float* out, size_t capacity_floats);
typedef int32_t (*VideoSeekFn)(void* stream, uint32_t frame);
typedef void (*VideoRewindFn)(void* stream);

struct VideoPluginInfo {
  const char* name;
  const char* version;
  const char* extension;
  VideoOpenFn open;
  VideoCloseFn close;
  VideoGetInfoFn get_info;
  VideoDecodeFrameFn decode_frame;
  VideoReadAudioFn read_audio;
  VideoSeekFn seek;
  VideoRewindFn rewind;
};

typedef const VideoPluginInfo* (*VideoPluginInfoFn)(void);

CINEDECK_EXPORT const VideoPluginInfo* drev_video_plugin_info(void);

}  // extern "C"
