/*
 * Plays movie files in a fixed set of slots: a file is read whole, decoded by the plug-in to RGBA,
 * uploaded to a texture and drawn centred on black. Open loads the movie and decodes its first
 * picture; after that only Draw moves time, decoding and sound forward. One mutex guards the slots
 * and the list of textures to delete. Stopping a slot makes no GL call but puts its texture on
 * that list, which Draw, ServiceGL and Destroy empty on the GL thread.
 */
#include "render/frame/video_player.h"

#include "video/cinedeck.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/base/log.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"

namespace drev::engine {

// inUse keeps Open from handing the slot out again, active says that the movie still runs, and a
// status of 0 needs both. The texture fields outlive CloseSlot; StopSlot gives them up.
struct VideoPlayer::Slot {
  const VideoPluginInfo* table = nullptr;
  void* stream = nullptr;
  // The stream is opened over these bytes, so they stay until it is closed.
  std::vector<uint8_t> file;
  std::vector<uint8_t> frame;  // RGBA of the newest decoded frame
  uint32_t width = 0, height = 0;
  float fps = 0;
  uint32_t frameCount = 0;
  // Counts what Advance decodes; the picture decoded on opening is not included.
  int32_t framesDecoded = 0;
  double elapsed = 0;
  double period = 0;
  bool ended = false;
  std::unique_ptr<VideoAudioOutput> audio;
  std::vector<float> audioBuffer;  // one second of samples
  uint8_t channels = 0;
  bool hasAudio = false;
  uint32_t texture = 0;
  uint32_t textureWidth = 0, textureHeight = 0;
  bool newFrame = false;  // the frame buffer holds a frame not yet uploaded
  bool active = false;
  bool finished = false;
  bool inUse = false;
};

namespace {

// Opens at the end so that tellg gives the size. False means the file did not open, is empty or
// read short; *opened tells the first case from the others, and OpenSlot logs only that one.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out, bool* opened) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  *opened = in.is_open();
  if (!*opened) return false;
  const std::streamoff size = in.tellg();
  if (size <= 0) return false;
  out->resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->data()), size);
  return in.gcount() == size;
}

}  // namespace

VideoPlayer::VideoPlayer(const VideoPluginInfo* table, VideoAudioFactory audio)
    : table_(table), audio_factory_(std::move(audio)), slots_(new Slot[kSlots]) {}

VideoPlayer::~VideoPlayer() {
  // Destroy should have run on the GL thread; without it the streams still end here.
  for (int i = 0; i < kSlots; ++i) CloseSlot(slots_[i]);
}

// Makes no GL call, so it can run on any thread and leaves the texture alone. On a slot already
// closed it merely resets the same fields.
void VideoPlayer::CloseSlot(Slot& s) {
  if (s.audio) {
    s.audio->Close();
    s.audio.reset();
  }
  s.channels = 0;
  s.hasAudio = false;
  s.audioBuffer.clear();
  // Must come before s.file is cleared, because the stream was opened on that memory.
  if (s.stream && s.table && s.table->close) s.table->close(s.stream);
  s.stream = nullptr;
  s.table = nullptr;
  s.file.clear();
  s.frame.clear();
  s.width = s.height = 0;
  s.fps = 0;
  s.frameCount = 0;
  s.framesDecoded = 0;
  s.elapsed = 0;
  s.period = 0;
  s.ended = false;
  s.newFrame = false;
}

// The caller holds mutex_: pending_delete_ is shared with the GL thread.
void VideoPlayer::StopSlot(Slot& s) {
  CloseSlot(s);
  if (s.texture) pending_delete_.push_back(s.texture);
  s.texture = 0;
  s.textureWidth = s.textureHeight = 0;
  s.active = s.finished = false;
}

bool VideoPlayer::OpenSlot(Slot& s, const char* path) {
  CloseSlot(s);
  if (!table_ || !path || !*path || !table_->open || !table_->get_info || !table_->decode_frame) return false;
  bool opened = false;
  if (!ReadWholeFile(path, &s.file, &opened)) {
    if (!opened) LogMessage(1, "Video file not found: %s", path);
    s.file.clear();
    return false;
  }
  s.stream = table_->open(s.file.data(), s.file.size());
  if (!s.stream) {
    LogMessage(2, "Failed to open video: %s", path);
    s.file.clear();
    return false;
  }
  // Set before the checks that follow, since CloseSlot closes a stream only when the slot also has
  // its table.
  s.table = table_;
  VideoStreamInfo info{};
  if (table_->get_info(s.stream, &info) != 0) {
    LogMessage(2, "Failed to read the video's stream info: %s", path);
    CloseSlot(s);
    return false;
  }
  // Sizes and rates come from the file: refuse what no buffer should be sized from.
  if (info.width > kVideoMaxSide || info.height > kVideoMaxSide ||
      uint64_t{info.width} * info.height > kVideoMaxPixels) {
    LogMessage(2, "Video picture %ux%u is larger than %ux%u or %llu pixels: %s", info.width, info.height,
               kVideoMaxSide, kVideoMaxSide, static_cast<unsigned long long>(kVideoMaxPixels), path);
    CloseSlot(s);
    return false;
  }
  // An infinite rate would make the period 0 and the count of due frames in Advance infinite.
  if (!std::isfinite(info.fps)) {
    LogMessage(2, "Video frame rate is not a number: %s", path);
    CloseSlot(s);
    return false;
  }
  s.width = info.width;
  s.height = info.height;
  s.frameCount = info.frame_count;
  s.fps = info.fps;
  // Advance divides by the period, so it must be above zero: 25 fps gives 0.04 s, and a rate of 0
  // or less falls back to 15 fps.
  s.period = info.fps > 0 ? 1.0 / info.fps : 1.0 / 15.0;
  // Four bytes per pixel: a 2048 x 2048 picture, exactly at the pixel limit, takes 16777216 bytes.
  s.frame.assign(size_t{s.width} * s.height * 4, 0);
  s.elapsed = 0;
  s.framesDecoded = 0;
  s.ended = false;
  s.hasAudio = false;

  if (info.has_audio && info.audio_rate != 0 && info.audio_channels != 0) {
    if (info.audio_rate > kVideoMaxAudioRate || info.audio_channels > kVideoMaxAudioChannels) {
      LogMessage(1, "Video soundtrack of %u Hz with %u channels is not played \xE2\x80\x94 playing silently",
                 info.audio_rate, info.audio_channels);
    } else if (audio_factory_) {
      s.audio = audio_factory_();
      if (s.audio && s.audio->Init(info.audio_rate, info.audio_channels)) {
        s.hasAudio = true;
        s.channels = info.audio_channels;
        // At 48000 Hz in stereo this is 96000 floats.
        s.audioBuffer.assign(size_t{info.audio_rate} * info.audio_channels, 0.0f);
      } else {
        s.audio.reset();
        LogMessage(1, "Video audio init failed \xE2\x80\x94 playing silently");
      }
    }
  }

  // Decoding one picture here gives the first Draw something to show at time 0. A failure is only
  // logged and the slot still opens; if the next decode fails too, Advance ends the movie.
  if (table_->decode_frame(s.stream, s.frame.data(), s.frame.size()) != 0) {
    LogMessage(1, "Failed to decode first video frame");
  } else if (s.hasAudio && table_->read_audio) {
    const size_t n = table_->read_audio(s.stream, s.audioBuffer.data(), s.audioBuffer.size());
    if (n > 0) s.audio->Queue(s.audioBuffer.data(), static_cast<uint32_t>(n), s.channels);
  }
  s.newFrame = true;
  LogMessage(0, "Video opened: %s (%ux%u @ %.1f fps, %u frames%s)", path, s.width, s.height, s.fps, s.frameCount,
             s.hasAudio ? " +audio" : "");
  return true;
}

// The lock is held through the file read and the first decode, so a Draw on the GL thread waits
// for the whole load.
int VideoPlayer::Open(const char* path, int flags) {
  (void)flags;
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* free_slot = nullptr;
  int index = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots_[i].inUse) {
      free_slot = &slots_[i];
      index = i;
      break;
    }
  }
  if (!free_slot) {
    LogMessage(1, "No free video slots");
    return -1;
  }
  // A finished movie leaves its stream and texture in the slot. They go now, as the old texture's
  // fixed storage may not fit the new picture.
  StopSlot(*free_slot);
  // On failure inUse is still false, so the slot stays free for the next Open.
  if (!OpenSlot(*free_slot, path)) return -1;
  // The texture is made by the GL thread on the slot's first draw.
  free_slot->active = true;
  free_slot->inUse = true;
  return index;
}

// Returns false once the movie is over, which makes Draw free the slot.
bool VideoPlayer::Advance(Slot& s, float delta) {
  if (!s.active) return false;
  if (s.stream && !s.ended) {
    s.elapsed += delta;
    // Every due frame is decoded, none skipped (the soundtrack needs each one's audio).
    const double due = std::floor(s.elapsed / s.period);
    // At 25 fps, 0.1 s of elapsed time makes floor(0.1 / 0.04) = 2 frames due. After a long pause
    // the whole backlog is decoded in this one call: the sound of each frame is queued, but only
    // the last picture left in s.frame is uploaded.
    while (static_cast<double>(s.framesDecoded) < due) {
      if (s.table->decode_frame(s.stream, s.frame.data(), s.frame.size()) != 0) {
        // Any nonzero result counts as the end, whether the stream ran out or a frame failed to
        // decode.
        s.ended = true;
        if (s.audio) s.audio->Pause();
        break;
      }
      if (s.hasAudio && s.table->read_audio) {
        const size_t n = s.table->read_audio(s.stream, s.audioBuffer.data(), s.audioBuffer.size());
        if (n > 0) s.audio->Queue(s.audioBuffer.data(), static_cast<uint32_t>(n), s.channels);
      }
      ++s.framesDecoded;
      s.newFrame = true;
    }
  }
  if (!s.ended) return true;
  s.active = false;
  s.finished = true;
  return false;
}

bool VideoPlayer::DrawSlot(Slot& s, drev::render::Drawer2D* drawer, int width, int height) {
  if (!s.active) return false;
  if (s.width == 0 || s.height == 0) return true;  // a picture of no size plays and shows nothing
  const auto& gl = drev::render::GL();
  if (!s.texture) {
    gl.CreateTextures(GL_TEXTURE_2D, 1, &s.texture);
    gl.TextureParameteri(s.texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(s.texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(s.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(s.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Immutable storage: its size cannot change later, so another movie needs a new texture.
    gl.TextureStorage2D(s.texture, 1, GL_RGBA8, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    s.textureWidth = s.width;
    s.textureHeight = s.height;
    // The new texture has no contents yet, so the current picture is uploaded even if no frame has
    // come due.
    s.newFrame = true;
  }
  if (s.newFrame && !s.frame.empty()) {
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TextureSubImage2D(s.texture, 0, 0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), GL_RGBA,
                         GL_UNSIGNED_BYTE, s.frame.data());
  }
  s.newFrame = false;
  // Without a drawer or a target area the movie still counts as playing, and its upload is already
  // done.
  if (!drawer || width < 1 || height < 1) return true;
  const float aspect = static_cast<float>(s.width) / static_cast<float>(s.height);
  float w = static_cast<float>(width), h = static_cast<float>(height);
  // Fits the picture inside the target. A 640 x 480 movie on 1920 x 1080 becomes 1440 x 1080 with
  // 240 pixels free on either side; a 1920 x 800 one keeps its size with 140 above and below.
  if (w / h > aspect) {
    w = h * aspect;
  } else {
    h = w / aspect;
  }
  const float x = (static_cast<float>(width) - w) / 2, y = (static_cast<float>(height) - h) / 2;
  drawer->Begin(width, height);
  drawer->FillRect(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 0, 0, 1);
  drawer->DrawTexture(s.texture, x, y, w, h, 0, 0, 1, 1, 1, 1, 1, 1);
  drawer->End();
  return true;
}

int VideoPlayer::Draw(int slot, drev::render::Drawer2D* drawer, int width, int height, float delta) {
  drev::render::AssertRenderThread("VideoPlayer::Draw");
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs before the slot is checked, so even a call for an idle slot clears the waiting textures.
  DeletePendingLocked();
  if (slot < 0 || slot >= kSlots || !slots_[slot].inUse) return kIdle;
  Slot& s = slots_[slot];
  if (!Advance(s, delta) || !DrawSlot(s, drawer, width, height)) {
    // Frees the slot for Open but closes nothing: the stream and texture stay until Open, StopAll
    // or Destroy stops the slot.
    s.inUse = false;
    return kIdle;
  }
  return 0;
}

int VideoPlayer::GetStatus(int slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot < 0 || slot >= kSlots) return kIdle;
  return slots_[slot].inUse && slots_[slot].active ? 0 : kIdle;
}

bool VideoPlayer::AnyPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kSlots; ++i)
    if (slots_[i].inUse && slots_[i].active) return true;
  return false;
}

void VideoPlayer::StopAll() {
  for (int i = 0; i < kSlots; ++i) {
    // Locked anew for each slot, so a waiting Draw can get in between two stops.
    std::lock_guard<std::mutex> lock(mutex_);
    StopSlot(slots_[i]);
    slots_[i].inUse = false;
  }
}

void VideoPlayer::DeletePendingLocked() {
  if (pending_delete_.empty()) return;
  drev::render::GL().DeleteTextures(static_cast<GLsizei>(pending_delete_.size()), pending_delete_.data());
  pending_delete_.clear();
}

void VideoPlayer::ServiceGL() {
  drev::render::AssertRenderThread("VideoPlayer::ServiceGL");
  std::lock_guard<std::mutex> lock(mutex_);
  DeletePendingLocked();
}

void VideoPlayer::Destroy() {
  drev::render::AssertRenderThread("VideoPlayer::Destroy");
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kSlots; ++i) {
    StopSlot(slots_[i]);
    slots_[i].inUse = false;
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(slots_[i].file);
    std::vector<uint8_t>().swap(slots_[i].frame);
    std::vector<float>().swap(slots_[i].audioBuffer);
  }
  // Comes after the loop, which has just queued the slots' textures.
  DeletePendingLocked();
}

uint32_t VideoPlayer::Texture(int slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot >= 0 && slot < kSlots ? slots_[slot].texture : 0;
}

int VideoPlayer::FramesDecoded(int slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot >= 0 && slot < kSlots ? slots_[slot].framesDecoded : 0;
}

size_t VideoPlayer::PendingDeletes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_delete_.size();
}

}  // namespace drev::engine
