/*
 * Records the composer's snapshots into replay files, and plays such files by decoding their
 * frames back into the composer's snapshot buffer. SnapshotFilled drives recording: it starts,
 * stops or restarts the recorder before it captures. OpenReplay keeps a reader only once its
 * checks have passed; Step then publishes one frame per call, and DumpFrame may save the picture
 * drawn from it. In dump mode these two pass dump_ready_ and dump_models_pending_ between them, so
 * they must run in turn. A non-empty refusal_ stops both.
 */
#include "app/replay_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/base/log_once.h"
#include "app/base/stopwatch.h"
#include "app/command_line.h"
#include "app/frame_composer.h"
#include "engine/world/rotation_ops.h"
#include "render/core/gl_functions.h"
#include "render/core/render_core.h"
#include "render/frame/asset_precache_queue.h"
#include "render/frame/frame_dump.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "tools/replay_requirements.h"
#include "tools/replay_snapshot.h"
#if DREV_HAVE_VR
#include "tools/replay_transport.h"
#endif

#ifndef DREV_REPLAY_BUILD_ID
#define DREV_REPLAY_BUILD_ID "unknown"
#endif

namespace drev::engine {
namespace {

// A start that failed (an unwritable folder) is not tried again for this long.
constexpr double kStartRetrySeconds = 5.0;
// Steps a dump frame may wait for its models before it is written without them.
constexpr int kDumpModelWaitSteps = 60;

// The environment value wins over the data directory, and an empty value counts as unset. The
// result is never empty.
std::string RecordingFolder() {
  const char* dir = GetEnvConfig("VORLEN_DUMP_DIR");
  if (dir && *dir) return dir;
  std::string data = RenderBridge::GetDataDirectory();
  return data.empty() ? std::string(".") : data;
}

// The sum is made in 64 bits: in 32 bits, first 4294967295 with count 1 would wrap to 0 and pass.
// An empty range is refused too.
bool RangeOk(uint32_t first, uint32_t count, size_t size) {
  return count != 0 && static_cast<uint64_t>(first) + count <= size;
}

std::string CurrentWorldName() {
  char world[128] = {};
  RenderBridge::GetCurrentWorldName(world, sizeof world);
  return world;
}

}  // namespace

// Built once and kept in a static, so the returned pointer stays valid. The same text goes into
// each recording's header and into the build check of OpenReplay.
const char* ReplayBuildIdentifier() {
  static const std::string id = std::string(kGameDisplayName) + " " + kProgramVersion + " " DREV_REPLAY_BUILD_ID;
  return id.c_str();
}

ReplaySession::ReplaySession(ReplayServices services) : services_(std::move(services)) {}

ReplaySession::~ReplaySession() { StopRecording(); }

// ---- recording ----

bool ReplaySession::RecordingWanted() {
  // The environment is looked at once per process, the console variable on each call. A present
  // environment entry wins, so setting the variable to 0 does not stop that recording.
  static const bool from_env = EnvPresent("VORLEN_REPLAY_RECORD");
  static CVarHandle record("vr_replay_record");
  return from_env || (services_.registry && record.GetInt(services_.registry, 0) != 0);
}

double ReplaySession::RecordingElapsed() const {
  if (!recorder_.Recording() || !services_.clock) return 0.0;
  return services_.clock->ElapsedSeconds() - record_start_;
}

// First brings the recorder in line with the wish and the current world, then hands over the names
// and the frame. A restart closes one file and opens the next, as a header holds a single world
// name.
void ReplaySession::SnapshotFilled(const RenderSnapshot& snapshot, const std::vector<ProduceObject>& objects) {
  if (replay_mode_) return;  // a replay being played is never recorded again
  const bool wanted = RecordingWanted();
  const std::string world = CurrentWorldName();
  switch (DecideReplayRecordAction(wanted, recorder_.Recording(), world, recorder_.RecordedWorld())) {
    case kReplayRecordStart:
      StartRecording();
      break;
    case kReplayRecordStop:
      StopRecording();
      break;
    case kReplayRecordRestart:
      StopRecording();
      StartRecording();
      break;
    default:
      break;
  }
  // Forgets a failed start once recording is no longer wanted, so switching it on again tries at
  // once.
  if (!wanted) failed_start_key_.clear();
  if (!recorder_.Recording()) return;
  // Names before the capture, so that even the first frame of a file names its models.
  for (const ProduceObject& o : objects) {
    const int32_t id = static_cast<int32_t>(o.handle);
    if (o.fileName) recorder_.SetObjectName(id, *o.fileName);
    if (o.skins) recorder_.SetObjectStrings(id, *o.skins);
  }
  recorder_.CaptureFrame(snapshot);
  if (!recorder_.Recording()) stopped_at_cap_ = true;  // the writer refused the frame
}

uint64_t ReplaySession::CapBytes() const {
  static CVarHandle max_mb("vr_replay_max_mb");
  return ReplayCapBytesFromMegabytes(max_mb.GetInt(services_.registry, 256));
}

// Returns true only when a new file is open; a recording already running is left alone. A failure
// is remembered by folder and world, which holds back both retries and repeated warnings.
bool ReplaySession::StartRecording() {
  if (recorder_.Recording()) return false;
  const double now = services_.clock ? services_.clock->ElapsedSeconds() : 0.0;
  const std::string folder = RecordingFolder();
  std::string world = CurrentWorldName();
  if (world.empty()) world = "noworld";
  const std::string sanitized = SanitizeReplayWorldName(world);
  // Another folder or world makes another key, which is tried at once without waiting for
  // next_start_try_.
  const std::string key = folder + "\n" + sanitized;
  if (key == failed_start_key_ && now < next_start_try_) return false;

  const long long time = static_cast<long long>(std::time(nullptr));
  ReplayHeader header;
  header.tickRate = 60.0f;
  header.startTime = static_cast<uint64_t>(time);
  header.gameId = services_.gameId.empty() ? std::string("drev") : services_.gameId;
  // The header gets the world name as reported, even when empty; "noworld" and the sanitized form
  // serve the file name and the retry key.
  header.worldName = CurrentWorldName();
  header.buildId = ReplayBuildIdentifier();
  const uint64_t cap = CapBytes();

  const std::string path = CreateReplayFileExclusive(folder, sanitized, time);
  if (path.empty() || !recorder_.Open(path, header, cap)) {
    // The file already exists when Open fails, so it is removed; otherwise retries could leave
    // unusable files behind.
    if (!path.empty()) std::remove(path.c_str());
    if (key != failed_start_key_) {
      const std::string shown =
          path.empty() ? folder + "/" + sanitized + "-" + std::to_string(time) + kReplayFileExtension : path;
      LogMessage(1, "F1761: could not start a replay at '%s'", shown.c_str());
      LogMessage(1, "F1761: retrying every %.0f s while recording is wanted (no further warnings)",
                 kStartRetrySeconds);
    }
    failed_start_key_ = key;
    next_start_try_ = now + kStartRetrySeconds;
    return false;
  }
  failed_start_key_.clear();
  record_start_ = now;
  stopped_at_cap_ = false;
  last_file_ = path;
  LogMessage(0, "F1761: recording replay -> %s (cap %llu MB)", path.c_str(),
             static_cast<unsigned long long>(cap >> 20));
  return true;
}

// Does nothing when idle, so the destructor can call it unconditionally. Path and counts are read
// before Close, so they describe the file being closed.
void ReplaySession::StopRecording() {
  if (!recorder_.Recording()) return;
  const std::string path = recorder_.Path();
  const uint32_t frames = recorder_.Writer().FrameCount();
  const uint64_t bytes = recorder_.Writer().BytesWritten();
  const double mean =
      recorder_.FramesCaptured() ? recorder_.CaptureMilliseconds() / static_cast<double>(recorder_.FramesCaptured()) : 0.0;
  recorder_.Close();
  LogMessage(0, "F1761: replay closed \xE2\x80\x94 %u frames, %llu bytes (%.3f ms/frame capture) -> %s", frames,
             static_cast<unsigned long long>(bytes), mean, path.c_str());
}

// ---- playback ----

void ReplaySession::RefuseReplay(const std::string& reason) {
  // Step and DumpFrame take a non-empty refusal_ as the sign to do nothing, so an empty reason
  // must be replaced by some text.
  refusal_ = reason.empty() ? std::string("refused") : reason;
  LogMessage(2, "F1762: replay refused: %s", refusal_.c_str());
  // With a dump requested, the exit code is set before running is cleared, so it is in place when
  // the stop is seen. Otherwise the program keeps running.
  if (dump_requested_) {
    if (services_.exitCode) *services_.exitCode = 1;
    if (services_.running) services_.running->store(false);
  }
}

// The file, its build and the game data it needs are checked before the pools are cleared and the
// world is booted, so a refusal by those checks leaves both alone. replay_mode_ stays set after a
// refusal, which keeps recording off and lets DrawTransport pass on the reason.
void ReplaySession::OpenReplay(const std::string& path, const DumpOptions& dump, ReplayPlaybackState* state) {
  replay_mode_ = true;
  dump_requested_ = !dump.folder.empty();
  path_ = path;
  if (state) state->active = true;
  if (path.empty()) return RefuseReplay("no replay path given");
  auto reader = std::make_unique<ReplayReader>();
  if (!reader->Load(path)) return RefuseReplay("not a readable .drevreplay (bad magic, v1, or truncated): " + path);
  const std::string build = ReplayBuildIdentifier();
  if (!reader->IsFromBuild(build.c_str()))
    return RefuseReplay("replay recorded by build '" + reader->Header().buildId + "' \xE2\x80\x94 this build is " +
                        build);
  ReplayRequirements requirements;
  std::string error;
  if (!ScanReplayRequirements(path, requirements, error)) return RefuseReplay(error);
  if (!services_.vfs) return RefuseReplay("replay needs game data that is not installed: no game data is mounted");
  const MissingReplayData missing = FindMissingReplayData(*services_.vfs, requirements);
  if (!missing.Empty()) return RefuseReplay(ReportMissingReplayData(missing));

  const std::string& world = reader->Header().worldName;
  RenderPools::Clear();
  if (!services_.serverWorld || !services_.serverWorld->BootWorld(world))
    return RefuseReplay("world failed to load: " + world);
  for (const std::string& model : requirements.models)
    AssetPrecacheQueue::Instance().Enqueue(kPrecacheModel, model.c_str());

  const uint32_t n = reader->FrameCount();
  // The rate is a divisor in Step, so zero, negative and NaN rates fall back to 60; NaN fails the
  // comparison too.
  const float rate = reader->Header().tickRate > 0.0f ? reader->Header().tickRate : 60.0f;
  if (state) {
    state->loaded = true;
    state->frame_count = state->replay_frames = static_cast<int>(n);
    state->tick_rate = rate;
    state->playing = true;
    state->speed = 1.0;
    state->time = 0.0;
  }
  if (dump_requested_) {
    std::string refusal;
    // An empty replay has no frame range to configure. It ends the program as a finished dump and
    // leaves the exit code alone.
    if (n == 0) {
      dump_ = ReplayDumpSettings{};
      dump_.folder = dump.folder;
    } else if (!ConfigureReplayDump(dump.folder, dump.frames, dump.stride, dump.camera, n, world, dump_, refusal)) {
      return RefuseReplay(refusal);
    }
    dump_frame_ = dump_.first;
    dump_mode_ = true;
    if (state) state->playing = false;
    if (n == 0) {
      LogMessage(0, "F1767: dump complete \xE2\x80\x94 the replay has no frames, nothing written -> %s/",
                 dump_.folder.c_str());
      if (services_.running) services_.running->store(false);
    } else {
      LogMessage(0, "F1767: dump %u..%u stride %u -> %s/", dump_.first, dump_.last, dump_.stride, dump_.folder.c_str());
    }
  }
  // Handed over only now, so a refusal above does not install the new reader. Models bound for an
  // earlier replay's handles are dropped with it.
  reader_ = std::move(reader);
  models_.Clear();
  LogMessage(0, "F1762: replay open \xE2\x80\x94 '%s' (%u frames, world %s, build %s)", path.c_str(), n, world.c_str(),
             reader_->Header().buildId.c_str());
}

void ReplayModels::Resolve(const std::vector<ModelLoadResult>& answers, RenderSnapshot& slot,
                           const ReplayFrame& frame) {
  // Answers are bound before the entries are walked, so a model that has just arrived is used in
  // this frame.
  for (const ModelLoadResult& report : answers) {
    // Only an answer for the file the handle's entry names now: one asked for before a
    // recorded file change (or a seek across it, even back to the same name) binds nothing.
    auto found = models_.find(report.handle);
    if (report.asset && found != models_.end() && found->second.asked == report.fileKey)
      found->second.asset = report.asset;
  }
  // Entries and recorded objects are matched by position: entry i takes its skins from object i.
  const size_t count = std::min(slot.entries.size(), frame.objects.size());
  for (size_t i = 0; i < count; ++i) {
    RenderSnapshotEntry& e = slot.entries[i];
    if (e.type != kSnapModel || e.text.empty()) continue;
    const uint64_t file = ModelFileKey(e.text);
    PlaybackModel& known = models_[e.handle];
    // An asked key of 0 marks a handle not seen before. If its name goes from A to B and back to
    // A, changes runs 1, 2, 3, so the third request's key is made with another count than the
    // first.
    if (known.asked == 0 || known.file != file) {
      known.asset = nullptr;
      known.file = file;
      known.asked = ModelFileKey(e.text, ++known.changes);
    }
    // Asked again on each step until an answer binds; until then this method gives the entry no
    // model.
    if (!known.asset) {
      ModelLoadRequest& request = slot.loadRequests.Add();
      request.handle = e.handle;
      request.model = e.text;
      request.fileKey = known.asked;
      const std::vector<std::string>& skins = frame.objects[i].skinNames;
      request.AssignSkins(skins.data(), skins.data() + skins.size());
      continue;
    }
    const drev::compat::ModelAsset* model = known.asset;
    e.model = model;
    if (!RangeOk(e.trackerFirst, e.trackerCount, slot.trackers.size())) continue;
    for (uint32_t t = 0; t < e.trackerCount; ++t) {
      SnapshotAnimTracker& tracker = slot.trackers[e.trackerFirst + t];
      // Weight sets are numbered from 1, with 0 for none: 3 picks weightSets[2]. A number past the
      // model's sets is skipped. The pointer leads into the model's own storage, so the model must
      // outlive its use in the slot.
      const uint32_t n = tracker.weightSet;
      if (!tracker.weights && n != 0 && n <= model->weightSets.size())
        tracker.weights = model->weightSets[n - 1].weights.data();
    }
  }
}

void ReplaySession::ResolveModels(RenderSnapshot& slot) {
  if (services_.composer) services_.composer->Producer().TakeModelLoadResults(reports_);
  models_.Resolve(reports_, slot, current_);
}

// Picks a frame, decodes it into current_, fills the write slot and publishes it. Changes to the
// slot must come before Publish. An empty result means that nothing was published.
AppFrameResult ReplaySession::Step(ReplayPlaybackState* state) {
  if (!reader_ || !refusal_.empty() || !state || !services_.composer) return {};
  if (services_.loadClientWorld) services_.loadClientWorld();
  const uint32_t n = reader_->FrameCount();
  if (n == 0) return {};
  uint32_t index = 0;
  if (dump_mode_) {
    if (dump_done_) return {};
    index = std::min(n - 1, dump_frame_);
    state->time = index / state->tick_rate;
  } else {
    // The clock does not advance during a drag, so playback does not pull against the scrub bar;
    // the frame is still taken from state->time.
    if (!state->dragging && state->playing) {
      const double delta = services_.clock ? services_.clock->FrameDelta() : 0.0;
      AdvanceReplayTime(state, delta);
    }
    index = ReplayFrameIndex(*state);
  }
  if (!reader_->DecodeFrame(index, current_)) {
    if (dump_mode_) {
      LogMessage(2, "F1767: frame %u of %s cannot be decoded \xE2\x80\x94 not dumped", index, path_.c_str());
      // Makes DumpFrame count this frame as failed instead of saving an older picture under its
      // name.
      dump_ready_ = false;
    }
    return {};
  }
  RenderSnapshot& slot = services_.composer->Buffer().WriteSlot();
  ReplayFrameToSnapshot(current_, slot);
  slot.interfaceVisible = 0;  // the menu interface is never drawn over a replay
  if (dump_mode_ && dump_.cameraOverride) {
    const ReplayDumpCamera& c = dump_.camera;
    // Current and previous camera get the same values, so no movement is left between them.
    // Without angles the recorded rotation stays.
    slot.cameraPosition = slot.previousCamera.position = {c.position[0], c.position[1], c.position[2]};
    if (c.angles) {
      constexpr double kRad = 3.14159265358979323846 / 180.0;
      // Quaternions take half the angle: a yaw of 90 degrees makes hy 45 degrees in radians, so y
      // and w are both about 0.7071. Pitch turns about x, yaw about y.
      const double hp = c.pitchDegrees * kRad / 2, hy = c.yawDegrees * kRad / 2;
      const KRRotation pitch{static_cast<float>(std::sin(hp)), 0, 0, static_cast<float>(std::cos(hp))};
      const KRRotation yaw{0, static_cast<float>(std::sin(hy)), 0, static_cast<float>(std::cos(hy))};
      KRRotation q;
      drev::compat::QuatMultiply(yaw, pitch, q);
      slot.cameraRotation = slot.previousCamera.rotation = q;
    }
  }
  ResolveModels(slot);
  if (dump_mode_) {
    // A frame waits for the models it asks for, but never again for one that did not come
    // while an earlier frame waited (a model that fails to load).
    dump_pending_.clear();
    for (const ModelLoadRequest& request : slot.loadRequests)
      if (!given_up_.count(request.handle)) dump_pending_.push_back(request.handle);
    dump_models_pending_ = !dump_pending_.empty();
  }
  services_.composer->Buffer().Publish();
  if (dump_mode_) dump_ready_ = true;
  return {true, true};
}

// Must run after the picture of the latest Step is drawn. It either waits for models, or writes
// the frame or counts it as failed and moves on, so one bad frame does not end the dump.
void ReplaySession::DumpFrame(int width, int height) {
  if (!dump_mode_ || dump_done_ || !refusal_.empty()) return;
  if (dump_ready_ && dump_models_pending_) {
    // A frame can be put off 60 times; the next call writes it even if models are still pending.
    if (dump_waits_ < kDumpModelWaitSteps) {
      // The render side loads the frame's models while this picture is drawn; the same
      // frame is drawn again with them before it is written.
      ++dump_waits_;
      dump_ready_ = false;
      return;
    }
    for (ObjectHandle handle : dump_pending_) given_up_[handle] = true;
    LogMessage(1, "F1767: frame %u is written without %zu model(s) that did not load", dump_frame_,
               dump_pending_.size());
  }
  dump_models_pending_ = false;
  const std::string file = ReplayDumpFileName(dump_, dump_frame_);
  if (!dump_ready_) {
    LogMessage(2, "F1767: %s not written: frame %u could not be drawn", file.c_str(), dump_frame_);
    ++dump_failed_;
  } else if (width <= 0 || height <= 0) {
    LogMessage(2, "F1767: %s not written: no picture to read", file.c_str());
    ++dump_failed_;
  } else {
    const auto& gl = drev::render::GL();
    pixels_.resize(static_cast<size_t>(width) * height * 4);
    // Alignment 1 packs the rows without padding, as the buffer size assumes; 4 is GL's default
    // and is put back afterwards.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    if (WriteRgbaPng(file, width, height, pixels_)) {
      ++dump_written_;
    } else {
      LogMessage(2, "F1767: could not write %s", file.c_str());
      ++dump_failed_;
    }
  }
  dump_ready_ = false;
  dump_waits_ = 0;
  // Added in 64 bits, so a large stride cannot wrap round to a low frame. With frames 0 to 10 and
  // stride 4, frames 0, 4 and 8 are handled, then 12 is past the end.
  const uint64_t next = static_cast<uint64_t>(dump_frame_) + dump_.stride;
  if (next > dump_.last) {
    FinishDump();
    return;
  }
  dump_frame_ = static_cast<uint32_t>(next);
}

// After dump_done_ is set, Step and DumpFrame do nothing. A single failed frame is enough for exit
// code 1.
void ReplaySession::FinishDump() {
  dump_done_ = true;
  if (dump_failed_ == 0) {
    LogMessage(0, "F1767: dump complete \xE2\x80\x94 %s-f%05u..f%05u -> %s/", dump_.name.c_str(), dump_.first,
               dump_.last, dump_.folder.c_str());
  } else {
    // Not complete: say how much is missing and, where it is plain, why.
    std::error_code ec;
    // The error_code overload gives false on a failed lookup instead of throwing.
    const bool folder = std::filesystem::is_directory(dump_.folder, ec);
    LogMessage(2, "F1767: dump incomplete \xE2\x80\x94 %u of %u frame(s) of %s-f%05u..f%05u not written%s -> %s/",
               dump_failed_, dump_failed_ + dump_written_, dump_.name.c_str(), dump_.first, dump_.last,
               folder ? "" : " (the folder does not exist)", dump_.folder.c_str());
    if (services_.exitCode) *services_.exitCode = 1;
  }
  if (services_.running) services_.running->store(false);
}

// Also draws after a refusal, when the view carries the reason and a frame count of 0 if no reader
// was kept.
void ReplaySession::DrawTransport(int width, int height, const ReplayPlaybackState& state) {
  drev::render::RenderCore* core = services_.renderCore;
  ObjectRenderers* objects = services_.composer ? services_.composer->Objects() : nullptr;
  if (!replay_mode_ || !core || !objects) return;
#if DREV_HAVE_VR
  ReplayTransportView view;
  view.refusal = refusal_;
  view.frameIndex = ReplayFrameIndex(state);
  view.frameCount = FrameCount();
  view.time = state.time;
  view.playing = state.playing;
  view.speed = state.speed;
  DrawReplayTransport(core->Drawer(0), objects->Particles(), width, height, view);
#else
  static UnavailableNotes notes;  // said once for the run
  notes.Say("transport bar",
            "[replay] transport bar unavailable: its pixel font comes with the VR platform, not in this build");
#endif
}

}  // namespace drev::engine
