#pragma once
// The application's replay side: recording from the snapshots the frame composer produces,
// and playback of a replay file in place of the game (the requirement check, the recorded
// world, the frame under the playback clock decoded into the snapshot the renderer draws,
// PNG frame dumps and the transport bar). Main thread only; the drawing parts run on the
// main thread too, since playback always draws inline.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_components.h"
#include "app/replay_controls.h"
#include "render/frame/snapshot_producer.h"
#include "tools/replay_frame.h"
#include "tools/replay_playback.h"
#include "tools/replay_reader.h"
#include "tools/replay_recorder.h"

namespace drev::assets {
class VFS;
}
namespace drev::render {
class RenderCore;
}

namespace drev::engine {

class CVarRegistry;
class FrameComposer;
class Stopwatch;

// What the session uses of the application.
struct ReplayServices {
  CVarRegistry* registry = nullptr;
  const Stopwatch* clock = nullptr;
  drev::assets::VFS* vfs = nullptr;
  FrameComposer* composer = nullptr;
  AppServerWorld* serverWorld = nullptr;
  drev::render::RenderCore* renderCore = nullptr;
  std::function<bool()> loadClientWorld;  // the client side of the server's world
  std::string gameId;                      // the --game value, empty when none
  std::atomic<bool>* running = nullptr;
  int* exitCode = nullptr;
};

// The models playback gives the decoded frames' model entries, per handle: the file its
// entry names now and the model answered for it. A recorded file change (or a seek across
// one) asks again, with a request key of that change (the name's key and the handle's count
// of changes), so an answer to a request made before it binds nothing, even when the file
// changed away and back.
class ReplayModels {
 public:
  void Clear() { models_.clear(); }
  // Binds the render side's answers, then gives each model entry of the slot its handle's
  // model, or asks for it (with the frame's skins for the entry).
  void Resolve(const std::vector<ModelLoadResult>& answers, RenderSnapshot& slot, const ReplayFrame& frame);

 private:
  struct PlaybackModel {
    const drev::compat::ModelAsset* asset = nullptr;
    uint64_t file = 0;     // ModelFileKey of the name
    uint32_t changes = 0;  // of the name, for this handle
    uint64_t asked = 0;    // the key its requests carry
  };
  std::unordered_map<uint32_t, PlaybackModel> models_;
};

// The program's build identifier: what recordings store and playback compares.
const char* ReplayBuildIdentifier();

class ReplaySession {
 public:
  explicit ReplaySession(ReplayServices services);
  ~ReplaySession();

  // ---- recording ----
  // The frame composer's hook: the decision, start or stop, the object names, the capture.
  void SnapshotFilled(const RenderSnapshot& snapshot, const std::vector<ProduceObject>& objects);
  bool StartRecording();
  void StopRecording();
  bool Recording() const { return recorder_.Recording(); }
  double RecordingElapsed() const;
  const ReplayRecorder& Recorder() const { return recorder_; }
  // The last file this run recorded into; whether it ended at its cap.
  const std::string& LastRecording() const { return last_file_; }
  bool StoppedAtCap() const { return stopped_at_cap_; }
  // The size cap of one recording from vr_replay_max_mb, clamped to what the reader accepts.
  uint64_t CapBytes() const;

  // ---- playback ----
  struct DumpOptions {
    std::string folder, frames, stride, camera;
  };
  void OpenReplay(const std::string& path, const DumpOptions& dump, ReplayPlaybackState* state);
  void RefuseReplay(const std::string& reason);
  // Replaces the simulation tick while a replay plays.
  AppFrameResult Step(ReplayPlaybackState* state);
  // After the scene is drawn, before the transport bar (dump mode only).
  void DumpFrame(int width, int height);
  void DrawTransport(int width, int height, const ReplayPlaybackState& state);

  bool ReplayMode() const { return replay_mode_; }
  const std::string& Refusal() const { return refusal_; }
  bool DumpMode() const { return dump_mode_; }
  uint32_t FrameCount() const { return reader_ ? reader_->FrameCount() : 0; }

 private:
  bool RecordingWanted();
  void ResolveModels(RenderSnapshot& slot);
  void FinishDump();

  ReplayServices services_;

  // Recording.
  ReplayRecorder recorder_;
  double record_start_ = 0.0;
  std::string last_file_;
  bool stopped_at_cap_ = false;
  // An unwritable folder: warned once, and a new start is tried only after a pause.
  std::string failed_start_key_;
  double next_start_try_ = 0.0;

  // Playback.
  bool replay_mode_ = false;
  std::string path_;
  std::string refusal_;
  std::unique_ptr<ReplayReader> reader_;
  ReplayFrame current_;
  ReplayModels models_;
  std::vector<ModelLoadResult> reports_;

  // Dump mode.
  bool dump_requested_ = false;  // --replay-dump was given: a refusal ends the program with 1
  bool dump_mode_ = false;
  bool dump_done_ = false;
  bool dump_models_pending_ = false;  // the published frame still asked for models
  std::vector<ObjectHandle> dump_pending_;           // the objects whose models it asked for
  std::unordered_map<ObjectHandle, bool> given_up_;  // models that did not come while a frame waited
  ReplayDumpSettings dump_;
  uint32_t dump_frame_ = 0;
  bool dump_ready_ = false;      // the step published the current dump frame
  int dump_waits_ = 0;           // steps the current dump frame waited for its models
  uint32_t dump_written_ = 0;    // requested frames written
  uint32_t dump_failed_ = 0;     // requested frames not written
  std::vector<uint8_t> pixels_;
};

}  // namespace drev::engine
