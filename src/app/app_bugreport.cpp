/*
 * Connects game code to crash reporting and the feedback form through a table of functions placed
 * in a shared slot. Creating a form gathers settings, host callbacks and file paths into one
 * attachments object, builds a config that points into it, and hands both to a session that the
 * game holds as an opaque handle. Input, drawing and ticks go through that handle, with the game's
 * structs converted to the tools' types on the way. Install fills the slot; removal empties it
 * before joining background work.
 */
#include "app/app_bugreport.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "app/base/log.h"
#include "app/base/user_path.h"
#include "bug_report_services.h"
#if DREV_HAVE_RENDER_FRAME
#include "render/frame/render_bridge.h"
#endif
#include "tools/bug_feedback.h"
#include "tools/bug_report_attachments.h"
#include "tools/http_transport.h"

namespace {

using drev::tools::FeedbackSession;

// The spool's folder under the user-data folder when VORLEN_SPOOL is not set.
constexpr const char* kDefaultSpoolFolder = "BugReports";

// A null build becomes an empty string. Whatever this starts is waited for by the JoinCrashReport
// call in RemoveBugReportServices.
void SubmitPendingCrashReport(const char* build) {
  drev::tools::CrashReportJob job;
  job.markerPath = drev::engine::MakeUserPath("crash-pending.txt");
  job.build = build ? build : "";
  job.settings = drev::tools::LoadBugReportSettings();
  drev::tools::StartPendingCrashReport(job);
}

// The attachments of one form, with the texts its config points at.
struct FeedbackAttachments : drev::tools::ReportAttachments {
  // The config holds c_str() pointers into these strings, so they must not be changed once
  // CreateFeedback has filled it.
  std::string endpoint, build, spool;
  KRBugFeedbackHost host;
};

// The function-local static is initialised once, even with concurrent first calls, and every
// session's config gets the same pointer.
const drev::tools::HttpTransportOps* SharedTransport() {
  static const drev::tools::HttpTransportOps ops = [] {
    drev::tools::HttpTransportOps o{};
    drev::tools::InitHttpTransportOps(&o);
    return o;
  }();
  return &ops;
}

// Runs through the diagnostics closure set in CreateFeedback, so the values are those at the time
// of that call, not at form creation. Without the render frame the VR, performance and weapon
// fields keep their defaults.
drev::tools::DiagnosticsInputs GatherDiagnostics(const FeedbackAttachments* a) {
  drev::tools::DiagnosticsInputs in;
  in.build = a->build;
#if DREV_HAVE_RENDER_FRAME
  namespace RenderBridge = drev::engine::RenderBridge;
  drev::engine::VrRuntimeInfo vr;
  RenderBridge::GetVrRuntimeInfo(&vr);
  in.vrRuntime = vr.runtimeName;
  in.vrSystem = vr.systemName;
  in.eyeWidth = vr.eyeWidth;
  in.eyeHeight = vr.eyeHeight;
  in.msaa = vr.samples;
  char profile[256];
  RenderBridge::GetVrInteractionProfile(profile, sizeof profile);
  in.vrProfile = profile;
  in.controllerKind = RenderBridge::GetVrControllerKind();
  in.perfSummary = RenderBridge::GetPerfSummary();
  in.weaponKey = RenderBridge::GetWeaponNameKey();
#endif
  const KRBugFeedbackHost& host = a->host;
  if (host.get_mission_level) host.get_mission_level(host.user_data, &in.mission, &in.level);
  if (host.read_var) {
    // Captures the host by value, so the reader does not depend on the attachments staying alive;
    // what user_data points at still must.
    in.readVar = [host](const char* name, float* value) { return host.read_var(host.user_data, name, value); };
  }
  return in;
}

KRBugFeedback* CreateFeedback(const KRBugFeedbackHost* host) {
  const drev::tools::BugReportSettings settings = drev::tools::LoadBugReportSettings();
  // Without VORLEN_SPOOL the spool is a folder under the user-data folder, so reports filed
  // without a service (or that failed) are kept for a later run.
  std::string spool = settings.spool_dir;
  if (spool.empty()) {
    spool = drev::engine::MakeUserPath(kDefaultSpoolFolder);
    // With an error_code the call reports filesystem failures instead of throwing, and a folder
    // that already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(spool, ec);
    if (ec) {
      LogMessage(1, "[bugreport] cannot make the bug report folder %s (%s); reports are not kept", spool.c_str(),
                 ec.message().c_str());
      // An empty spool turns into a null spool_dir in the config below.
      spool.clear();
    }
  }
  if (!settings.reporting_enabled()) {
    // exchange returns the old value, so only the first caller in the process sees false and logs,
    // however many forms are opened.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      LogMessage(1, "[bugreport] no report service (VORLEN_ENDPOINT not set); reports are kept in %s until a run has one",
                 spool.empty() ? "no folder" : spool.c_str());
  }
  auto a = std::make_unique<FeedbackAttachments>();
  if (host) a->host = *host;
  a->build = host && host->build ? host->build : "";
  // The text was copied into a->build just above; clearing the caller's pointer keeps the stored
  // host from referring to memory it does not own.
  a->host.build = nullptr;
  a->endpoint = settings.endpoint;
  a->spool = spool;
  a->key = settings.key;
  a->savegame = drev::engine::MakeUserPath("Save/Feedback.sav");
  // The closures live inside the object they point to, so they take a plain pointer. Moving the
  // unique_ptr later changes the owner but not the object's address, which keeps this pointer and
  // the config's strings valid.
  const FeedbackAttachments* raw = a.get();
  a->diagnostics = [raw]() { return GatherDiagnostics(raw); };
  // Replay recording is offered only when the host can both read and set it; with just one
  // callback, neither closure nor config hook is set.
  if (a->host.get_replay_record && a->host.set_replay_record) {
    a->getReplayRecord = [raw]() { return raw->host.get_replay_record(raw->host.user_data); };
    a->setReplayRecord = [raw](int on) { raw->host.set_replay_record(raw->host.user_data, on); };
  }
  drev::tools::BugReporterConfig config{};
  config.base_url = a->endpoint.c_str();
  config.game_id = "drev";
  config.build_version = a->build.c_str();
  config.platform = drev::tools::ReportPlatformName();
  config.spool_dir = a->spool.empty() ? nullptr : a->spool.c_str();
  config.get_key = &drev::tools::AttachmentKey;
  config.get_savegame = &drev::tools::AttachmentSavegame;
  config.free_buffer = &drev::tools::AttachmentFree;
  config.get_log = &drev::tools::AttachmentLog;
  if (a->getReplayRecord) {
    config.get_replay_record = &drev::tools::AttachmentReplayRecord;
    config.set_replay_record = &drev::tools::AttachmentSetReplayRecord;
  }
  config.transport = SharedTransport();
  // Without a service the session is created keep-only, from the same config and attachments.
  if (!settings.reporting_enabled())
    return reinterpret_cast<KRBugFeedback*>(FeedbackSession::CreateKeepOnly(config, std::move(a)));
  return reinterpret_cast<KRBugFeedback*>(FeedbackSession::Create(config, std::move(a)));
}

// Undoes the cast made in CreateFeedback; KRBugFeedback is only a handle type here and must not be
// dereferenced as itself.
FeedbackSession* Session(KRBugFeedback* f) { return reinterpret_cast<FeedbackSession*>(f); }

void DestroyFeedback(KRBugFeedback* f) { FeedbackSession::Destroy(Session(f)); }
bool IsFeedbackOpen(KRBugFeedback* f) { return f && Session(f)->IsOpen(); }
bool IsFeedbackSending(KRBugFeedback* f) { return f && Session(f)->IsSending(); }

void FeedFeedbackInput(KRBugFeedback* f, const KRBugFormInput* input, int32_t width, int32_t height) {
  if (!f) return;
  // Lives on the stack for this call only. A null input is passed on as null, not as an empty
  // record, while width and height are still delivered.
  drev::tools::BugFormInput in;
  if (input) {
    in.x = input->x;
    in.y = input->y;
    in.button_down = input->button_down;
    in.wheel = input->wheel;
    in.text = input->text;
    in.keys = input->keys;
    in.key_count = input->key_count;
  }
  Session(f)->FeedInput(input ? &in : nullptr, width, height);
}

// The game's callbacks behind the form's: the same records in the interface's types.
const KRBugFormDrawOps* Ops(void* u) { return static_cast<const KRBugFormDrawOps*>(u); }
KRBugFormRect Rect(drev::tools::BugFormRect r) { return {r.x, r.y, r.w, r.h}; }
KRBugFormColor Colour(drev::tools::BugFormColor c) { return {c.r, c.g, c.b, c.a}; }

int RenderFeedback(KRBugFeedback* f, const KRBugFormDrawOps* game) {
  if (!f) return 0;
  if (!game) return Session(f)->Render(nullptr);
  drev::tools::BugFormDrawOps ops;
  // The const_cast only fits the table into user_data; Ops() restores const before use.
  ops.user_data = const_cast<KRBugFormDrawOps*>(game);
  // Each adapter captures nothing and finds the game's table through its first argument, then
  // passes the game's own user_data on. Callbacks the game left null get no adapter, so the form
  // can tell they are absent.
  if (game->draw_rect)
    ops.draw_rect = [](void* u, drev::tools::BugFormRect r, drev::tools::BugFormColor c) {
      Ops(u)->draw_rect(Ops(u)->user_data, Rect(r), Colour(c));
    };
  if (game->draw_text)
    ops.draw_text = [](void* u, int font, const char* t, size_t n, int32_t x, int32_t y, drev::tools::BugFormColor c) {
      Ops(u)->draw_text(Ops(u)->user_data, font, t, n, x, y, Colour(c));
    };
  if (game->draw_icon)
    ops.draw_icon = [](void* u, int icon, drev::tools::BugFormRect r, drev::tools::BugFormColor c) {
      Ops(u)->draw_icon(Ops(u)->user_data, icon, Rect(r), Colour(c));
    };
  if (game->set_clip)
    ops.set_clip = [](void* u, drev::tools::BugFormRect r) { Ops(u)->set_clip(Ops(u)->user_data, Rect(r)); };
  if (game->text_width)
    ops.text_width = [](void* u, int font, const char* t, size_t n) {
      return Ops(u)->text_width(Ops(u)->user_data, font, t, n);
    };
  if (game->text_height) ops.text_height = [](void* u, int font) { return Ops(u)->text_height(Ops(u)->user_data, font); };
  return Session(f)->Render(&ops);
}

void TickFeedback(KRBugFeedback* f, double dt) {
  if (f) Session(f)->Tick(dt);
}
const char* FeedbackStatus(KRBugFeedback* f) { return f ? Session(f)->Status() : ""; }

// The path must match the savegame path set in CreateFeedback. A missing file is not an error, and
// other failures are ignored.
void ClearFeedbackSave() {
  std::error_code ec;
  std::filesystem::remove(drev::engine::MakeUserPath("Save/Feedback.sav"), ec);
}

// The initialisers are positional, so their order must follow the members of KRBugReportServices.
const KRBugReportServices kBugReportServices = {
    &SubmitPendingCrashReport, &CreateFeedback,    &DestroyFeedback, &IsFeedbackOpen, &IsFeedbackSending,
    &FeedFeedbackInput,        &RenderFeedback,    &TickFeedback,    &FeedbackStatus,  &ClearFeedbackSave,
};

}  // namespace

void InstallBugReportServices() { BugReportServicesSlot() = &kBugReportServices; }

// The slot is emptied first so that no new work can be started through it while the joins wait. A
// table installed by someone else is left in place, but the joins run either way.
void RemoveBugReportServices() {
  if (BugReportServicesSlot() == &kBugReportServices) BugReportServicesSlot() = nullptr;
  drev::tools::JoinCrashReport();
  drev::tools::JoinFeedbackWorkers();
}
