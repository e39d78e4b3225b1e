// The application's replay wiring: the session that records the produced snapshots and
// plays replay files, its hook into snapshot production, and the VR wrist panel's status.
#include "app/app.h"
#include "app/base/log.h"

#if DREV_HAVE_REPLAY
#include <atomic>

#include "app/frame_composer.h"
#include "app/replay_session.h"
#if DREV_HAVE_VR
#include "vr/wrist_panel.h"
#endif
#endif

namespace drev::engine {

#if DREV_HAVE_REPLAY
namespace {

// Ties a ReplaySession to the frame composer, which reports each filled snapshot to it, and to the
// wrist panel, which reads its status through this pointer. CreateReplaySession sets up both links
// and then opens a replay requested at start-up; the session's deleter withdraws the panel's link
// and StopReplayRecording the composer's. The frame code reaches playback through small forwarders
// that do nothing, or give defaults, without a session. A build without replay keeps the same
// methods as stubs.
std::atomic<ReplaySession*> g_status_session{nullptr};

#if DREV_HAVE_VR
// Returns false and leaves out untouched when there is no session. The frame and byte counts are 0
// unless a recording is running.
bool ReplayStatus(drev::vr::ReplayRecordStatus* out) {
  ReplaySession* session = g_status_session.load();
  if (!session || !out) return false;
  const ReplayRecorder& r = session->Recorder();
  out->recording = r.Recording();
  out->stopped_at_cap = session->StoppedAtCap();
  out->elapsed = session->RecordingElapsed();
  out->frames = r.Recording() ? r.Writer().FrameCount() : 0;
  out->bytes = r.Recording() ? r.Writer().BytesWritten() : 0;
  out->last_file = session->LastRecording();
  out->cap_bytes = session->CapBytes();
  return true;
}
#endif

}  // namespace

void App::ReplaySessionDeleter::operator()(ReplaySession* session) const {
  // A session that is no longer the published one leaves the pointer alone. The link is cleared
  // before the delete, so later status calls find null.
  if (g_status_session.load() == session) {
    g_status_session.store(nullptr);
#if DREV_HAVE_VR
    drev::vr::SetReplayStatusSource(nullptr);
#endif
  }
  delete session;
}

// Needs a FrameComposer as the renderer; with another renderer, or none, no session is made.
void App::CreateReplaySession() {
  auto* composer = dynamic_cast<FrameComposer*>(renderer_);
  if (!composer) return;
  ReplayServices services;
  services.registry = registry_.get();
  services.clock = stopwatch_.get();
  services.vfs = vfs_.get();
  services.composer = composer;
  services.serverWorld = server_world_;
  services.renderCore = render_core_.get();
  services.loadClientWorld = [this] { return LoadClientWorld(); };
  services.gameId = config_.game_id.value_or("");
  // The session gets the addresses of the application's own flags and can end the run or set its
  // exit code, so it must not outlive the application.
  services.running = &running_;
  services.exitCode = &exit_code_;
  replay_session_.reset(new ReplaySession(std::move(services)));
  ReplaySession* session = replay_session_.get();
  // The hook keeps a bare session pointer that the deleter does not remove: StopReplayRecording
  // has to run before the session goes if snapshots can still be produced.
  composer->Source().SetSnapshotFilledHook(
      [session](const RenderSnapshot& snapshot, const std::vector<ProduceObject>& objects) {
        session->SnapshotFilled(snapshot, objects);
      });
  g_status_session.store(session);
#if DREV_HAVE_VR
  drev::vr::SetReplayStatusSource(&ReplayStatus);
#endif
  if (replay_open_pending_) {
    // Cleared first, so the request is used once. Dump options that were not given are passed as
    // empty strings.
    replay_open_pending_ = false;
    ReplaySession::DumpOptions dump;
    dump.folder = config_.replay_dump.value_or("");
    dump.frames = config_.replay_frames.value_or("");
    dump.stride = config_.replay_stride.value_or("");
    dump.camera = config_.replay_camera.value_or("");
    session->OpenReplay(replay_path_, dump, &replay_);
  }
}

bool App::ReplayPlays() const { return replay_.active && replay_session_; }

FrameStep App::StepReplayPlayback() { return replay_session_ ? replay_session_->Step(&replay_) : FrameStep{}; }

bool App::ReplayDumpMode() const { return replay_session_ && replay_session_->DumpMode(); }

void App::DumpReplayFrame(int width, int height) {
  if (replay_session_) replay_session_->DumpFrame(width, height);
}

void App::DrawReplayPanel(int width, int height) {
  if (replay_session_) replay_session_->DrawTransport(width, height, replay_);
}

// Stops the flow of snapshots but keeps the session, so playback calls still reach it.
void App::StopReplayRecording() {
  if (auto* composer = dynamic_cast<FrameComposer*>(renderer_)) composer->Source().SetSnapshotFilledHook(nullptr);
}

#else

void App::ReplaySessionDeleter::operator()(ReplaySession*) const {}
bool App::ReplayPlays() const { return false; }
FrameStep App::StepReplayPlayback() { return {}; }
bool App::ReplayDumpMode() const { return false; }
void App::DumpReplayFrame(int, int) {}
void App::DrawReplayPanel(int, int) {}
void App::StopReplayRecording() {}

void App::CreateReplaySession() {
  // A requested replay that cannot be played makes the run fail with exit code 1; without a
  // request nothing happens.
  if (replay_open_pending_) {
    LogMessage(2, "[replay] '%s' not played: replay playback is not available in this build", replay_path_.c_str());
    exit_code_ = 1;
  }
}

#endif

}  // namespace drev::engine
