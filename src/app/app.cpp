#include "app/app.h"
#include "app/app_bugreport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/base/alloc_stats.h"
#include "app/base/cache_files.h"
#include "app/base/console.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/frame_pacing.h"
#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "app/base/user_path.h"
#include "app/clear_colour_renderer.h"
#include "app/data_mounting.h"
#include "app/game_module.h"
#include "app/video_plugin.h"
#include "app/workers.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/render_core.h"

#if DREV_HAVE_RENDER_FRAME
#include "render/frame/video_player.h"
#else
// Without the frame composition there is no video player; the App's pointer stays empty.
namespace drev::engine {
class VideoPlayer {};
}  // namespace drev::engine
#endif

#if DREV_HAVE_AUDIO
#include "audio/music_system.h"
#include "audio/sound_system.h"
#else
// A build without the sound component never makes a sound or music system; the empty
// types only let the App's pointers to them be destroyed.
namespace drev::audio {
class MusicSystem {};
class SoundSystem {};
}  // namespace drev::audio
#endif

namespace drev::engine {
namespace {

std::atomic<App*> g_running_app{nullptr};

constexpr const char* kConfigFile = "autoexec.cfg";
// No web address is published for the guide; the README beside the program says what to copy.
constexpr const char* kInstallGuide = "README.md, section \"Your game data\"";

// The missing-data notice; the folders named are where start-up really looks: the profile's
// data folder under the working folder, then the working folder itself.
std::string MissingDataText(const std::string& data_dir) {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  if (ec || here.empty()) here = ".";
  // An absolute data folder is searched as it is, not under the working folder.
  const std::string folder = (std::filesystem::path(here) / data_dir).lexically_normal().string();
  return std::string("VorLen could not find your Drevane Saga game files.\n\n"
                     "Copy these files from your DREV installation into the folder ") +
         folder + " (or into " + here +
         " itself):\n"
         "    DREV.REZ,  DREV2.REZ,  drevu003.rez,  drevu003cres.rez\n"
         "(DREVZELV.REZ and the Movies folder are optional.)\n\n"
         "Then start VorLen again.\n\n"
         "Install guide: " +
         kInstallGuide;
}

// The warning or error lines logged since the log ring counted `since` that begin with
// `prefix`, without their level word, oldest first, at most `most`, each indented on a line.
std::string LoggedLinesSince(uint32_t since, const char* prefix, size_t most) {
  const LogRing& ring = LogRing::Instance();
  const uint32_t logged = ring.Next() - since;
  std::vector<std::string> newest = ring.NewestLines(std::min<uint32_t>(logged, LogRing::kSlots));
  std::vector<std::string> lines;
  for (const std::string& line : newest) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(line.find(' ') + 1));
  }
  if (lines.size() > most) lines.resize(most);
  std::string text;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += "    " + *it + "\n";
  return text;
}

std::string ReadWholeText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

App::App(MonotonicNowFn clock) : clock_fn_(clock) {}


App::~App() { Shutdown(); }

double App::Elapsed() const { return stopwatch_ ? stopwatch_->ElapsedSeconds() : 0.0; }

int App::IntVar(const char* name, int fallback) const {
  if (!registry_) return fallback;
  const CVar* v = registry_->Find(name);
  return v ? v->GetInt() : fallback;
}

bool App::VideoPluginLoaded() const { return video_plugin_ && video_plugin_->Loaded(); }

void App::LogUnavailableSubsystems() {
  std::string missing;
  auto add = [&missing](const char* name) {
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  // The build's components, as CMake defined them for this library.
  constexpr bool kRenderFrame = DREV_HAVE_RENDER_FRAME, kVr = DREV_HAVE_VR, kClient = DREV_HAVE_CLIENT,
                 kServer = DREV_HAVE_SERVER, kReplay = DREV_HAVE_REPLAY, kAudio = DREV_HAVE_AUDIO;
  if (!kRenderFrame && !renderer_) add("world renderer and frame composition");
  if (!kVr) add("VR (OpenXR session)");
  if (!kClient) add("engine client");
  if (!kServer && !server_world_) add("server world");
  if (!GetGameModule().server_shell_available()) add("game server shell");
  if (!shell_factory_ && !GetGameModule().client_shell_available()) add("game client shell");
  if (!kReplay) add("replay recording and playback");
  if (!kAudio) {
    add("sound");
    add("music system");
  }
  // A build with every subsystem has nothing to warn about.
  if (!missing.empty()) LogMessage(1, "[subsystems] not available in this build: %s", missing.c_str());
}

bool App::Init(drev::platform::IPlatformWindow* window, const AppConfig& config) {
  log_mark_at_init_ = LogRing::Instance().Next();
  window_ = window;
  config_ = config;
  vr_ = config.vr;
  vr_required_ = config.vr_required;
  replay_path_ = config.replay_path.value_or("");
  if (replay_path_.empty()) {
    if (const char* r = GetEnvConfig("VORLEN_REPLAY")) replay_path_ = r;
  }
  running_.exchange(true);
  LogUnavailableSubsystems();

  high_res_ = EnableHighResSleep();
  if (!high_res_) LogMessage(1, "F615: EnableHighResSleep failed - frame pacing will be quantum-limited");
  InitAllocStats();
  gl_owner_thread_ = 0;  // the main thread owns the GL context until a render worker takes it

  if (!drev::render::LoadGLFunctionsFromSDL()) {
    LogMessage(2, "Failed to load GL functions via GLAD");
    return false;
  }
  {
    GLint major = 0, minor = 0;
    drev::render::GL().GetIntegerv(GL_MAJOR_VERSION, &major);
    drev::render::GL().GetIntegerv(GL_MINOR_VERSION, &minor);
    LogMessage(0, "GLAD loaded: OpenGL %d.%d", major, minor);
  }
  drev::render::SetRenderThreadId(drev::render::CurrentThreadIdForGL());
  // A cache write killed half way leaves its temporary file; its process is gone by now.
  size_t stale = 0;
  stale += RemoveStaleCacheTemps(MakeUserPath("shader_cache"), ".glbin");
  stale += RemoveStaleCacheTemps(MakeUserPath("lgrid"), ".lgcache");
  stale += RemoveStaleCacheTemps(MakeUserPath("cache/sunmask"), ".svm");
  if (stale) LogMessage(0, "[cache] removed %zu temporary file(s) left by interrupted cache writes", stale);
  RemoveStaleSaveTemps();
  // Programs come from the binary cache in the user folder, or are compiled once here.
  render_core_ = std::make_unique<drev::render::RenderCore>();
  render_core_->Init(MakeUserPath("shader_cache"));

  if (vr_ && !InitVr()) {
    // The VR build never falls back to flat play.
    LogMessage(2,
               "OpenXR init failed and this is the VR build \xE2\x80\x94 refusing to run flat. Reconnect the "
               "headset and start again, or run with --flat.");
    return false;
  }

  StartSound();

  video_plugin_ = std::make_unique<VideoPlugin>();
  if (!LoadVideoPluginBesideExecutable(video_plugin_.get(), ExecutableDirectory()))
    LogMessage(1, "Video plugin not found \xE2\x80\x94 video playback unavailable");
  CreateVideoPlayer();

  g_running_app.store(this);
  InstallRenderBridge();
  InitSubsystems();
  CreateWorldRenderer();

  CreateReplaySession();

  if (no_game_data_) {
    // An archive that is there but damaged is named with what its reader found.
    const std::string damaged = LoggedLinesSince(log_mark_at_init_, "WARN: RezArchive: ", 4);
    // A folder that a usable named profile gives but that is not there is said first.
    std::error_code ec;
    const bool named = config_.profile_path && !config_.profile_path->empty() && profile_problem_.empty();
    const std::string missing_folder = named && !std::filesystem::is_directory(data_dir_, ec)
                                           ? "The data folder " + data_dir_ + " named by the profile " +
                                                 *config_.profile_path + " does not exist.\n\n"
                                           : std::string();
    const std::string notice =
        profile_problem_ + missing_folder +
        (damaged.empty() ? MissingDataText(data_dir_)
                         : "VorLen found Drevane Saga archives that it could not read:\n" + damaged +
                               "\nCopy them again from your DREV installation, then start VorLen again.");
    ShowSetupScreen(notice);
    ShowSetupNotice(notice.c_str());
    return false;
  }
  if (init_failed_) {
    // Game data that is there but cannot be used: say what failed, not that nothing was found.
    const std::string folder = data_folder_.empty() ? std::string(".") : data_folder_;
    std::error_code ec;
    const std::string missing_folder =
        std::filesystem::is_directory(folder, ec) ? std::string() : "The data folder " + folder + " does not exist.\n\n";
    const std::string notice = profile_problem_ + missing_folder + "VorLen could not start the game from the data in " +
                               folder + ".\n\n" +
                               LoggedLinesSince(log_mark_at_init_, "ERROR: ", 6) +
                               "\nCopy the named files again from your DREV installation, then start VorLen again.";
    ShowSetupScreen(notice);
    ShowSetupNotice(notice.c_str());
    return false;
  }
  // The eye swapchains come last, at the configured render scale.
  if (!CreateVrSwapchains()) return false;
  SetKeepAliveHandler(&AppKeepAliveHandler, this);
  return true;
}

bool App::InitCoreForTest(const AppConfig& config, drev::platform::IPlatformWindow* window) {
  window_ = window;
  config_ = config;
  vr_ = false;
  running_.exchange(true);
  stopwatch_ = std::make_unique<Stopwatch>(clock_fn_);
  registry_ = std::make_unique<CVarRegistry>();
  console_ = std::make_unique<Console>(registry_.get());
  ExecShippedDefaults(registry_.get());
  RegisterAppCommands();
  RegisterStartupDefaults(registry_.get(), WindowSeed(), &applied_, &body_);
  if (server_world_) server_world_->BindEngineServices(registry_.get(), console_.get(), stopwatch_.get());
  split_tables_ = server_world_ && server_world_->SplitTables();
  server_thread_enabled_ = split_tables_;
  render_thread_enabled_ = true;
  ProfileKeyStore store;
  ChooseProfile(&store);
  profile_ = BuildGameProfile(store, GetGameModule().id, ".");
  world_boot_ = profile_.world_only;
  boot_world_ = profile_.boot_world;
  campaign_world_ = profile_.campaign_world;
  Boot();
  return !init_failed_;
}

WindowSettingsSeed App::WindowSeed() const {
  WindowSettingsSeed seed;
  seed.window_mode = window_ && window_->HasWindow() && !vr_;
  if (window_) {
    seed.width = window_->GetWidth();
    seed.height = window_->GetHeight();
    seed.fullscreen = window_->IsFullscreen();
  }
  return seed;
}

void App::ChooseProfile(ProfileKeyStore* store) {
  const GameModule& module = GetGameModule();
  std::string text;
  profile_problem_.clear();
  const bool named = config_.profile_path && !config_.profile_path->empty();
  if (named) {
    const std::string& path = *config_.profile_path;
    text = ReadWholeText(path);
    if (text.empty()) {
      LogMessage(1, "F802: --profile %s unreadable/empty \xE2\x80\x94 using embedded profile", path.c_str());
      std::error_code ec;
      const bool exists = std::filesystem::exists(path, ec);
      profile_problem_ = "The profile " + path +
                         (!exists                                   ? " does not exist"
                          : std::filesystem::is_directory(path, ec) ? " is a folder, not a profile file"
                          : std::filesystem::is_empty(path, ec)     ? " is empty"
                                                                    : " could not be read") +
                         ": the built-in profile was used instead.\n\n";
    }
  }
  if (text.empty()) {
    const char* requested = config_.game_id ? config_.game_id->c_str() : nullptr;
    if (!GameIdMatches(requested, module.id))
      LogMessage(2, "--game '%s': this binary links %s \xE2\x80\x94 run vorlen-%s instead", requested, module.id,
                 requested);
    text = module.profile_text;
  }
  if (!store->Parse(text)) {
    LogMessage(2, "F802: GameProfile parse error at line %d \xE2\x80\x94 using embedded profile", store->ErrorLine());
    if (named)
      profile_problem_ = "The profile " + *config_.profile_path + " is not a profile: line " +
                         std::to_string(store->ErrorLine()) +
                         " is not a \"key = value\" line. The built-in profile was used instead.\n\n";
    store->Parse(module.profile_text);
  }
}

void App::InitSubsystems() {
  ChooseEnvConfigFile();  // logs "[env] bundled config: ..." when one exists
  stopwatch_ = std::make_unique<Stopwatch>(clock_fn_);
  registry_ = std::make_unique<CVarRegistry>();
  console_ = std::make_unique<Console>(registry_.get());
  ExecShippedDefaults(registry_.get());
  registry_->ExecFile(kConfigFile);
  RegisterAppCommands();

  // Object tables: split unless VORLEN_SPLIT_OBJSYS begins with "0".
  const char* split_text = GetEnvConfig("VORLEN_SPLIT_OBJSYS");
  const bool split_requested = !(split_text && split_text[0] == '0');
  vfs_ = std::make_unique<drev::assets::VFS>();
  if (!server_world_) CreateOwnServerWorld(split_requested);
  if (server_world_) server_world_->BindEngineServices(registry_.get(), console_.get(), stopwatch_.get());
  split_tables_ = split_requested && server_world_ && server_world_->SplitTables();
  server_thread_enabled_ = split_tables_;
  LogMessage(0, "[threads] server tick on its own thread (single-threaded mode removed)");
  LogMessage(0, "[threads] server tick concurrent with produce after %d steady frames", 15);
  render_thread_enabled_ = true;
  LogMessage(0, "[render-thread] %s render on its own thread (single-threaded mode removed)",
             vr_ ? "VR (xrWaitFrame-paced, StereoWorld)" : "flat (60Hz)");

  const GameModule& module = GetGameModule();
  ProfileKeyStore store;
  ChooseProfile(&store);

  const std::string data_dir = ResolveFolderNoCase(store.Get("data_dir", module.id));
  data_dir_ = data_dir;
  const std::string world_rez = store.Get("world_rez", "DREV.REZ");
  data_folder_ = ScanDataDirectories({data_dir, "."}, world_rez);
  if (data_folder_ != data_dir)
    LogMessage(0, "[data] game data found beside the binary \xE2\x80\x94 no %s/ subfolder", data_dir.c_str());

  profile_ = BuildGameProfile(store, module.id, data_folder_);
  world_boot_ = profile_.world_only;
  boot_world_ = profile_.boot_world;
  campaign_world_ = profile_.campaign_world;
  no_game_data_ = MountGameData(vfs_.get(), profile_, data_folder_, store.Get("shipped_content", "")).no_game_data;
  world_archive_path_ = profile_.world_archive;

  InstallSoundFiles();
  StartMusic();  // with the menu theme from the mounted data
  InstallBugReportServices();  // before the client shell asks for the crash report

  RegisterStartupDefaults(registry_.get(), WindowSeed(), &applied_, &body_);
  CreateEngineClient();
  Boot();
}

void App::Boot() {
  if (no_game_data_) {
    LogMessage(0, "[setup] no game data \xE2\x80\x94 skipping game shell init; showing the setup screen only");
    return;
  }
  if (!replay_path_.empty()) {
    // Played in place of the game once the frame composition exists (CreateReplaySession).
    replay_open_pending_ = true;
    return;
  }
  if (world_boot_) {
    if (boot_world_.empty()) {
      LogMessage(2, "F1451: world-only boot with no boot_world in the profile \xE2\x80\x94 nothing to load");
    } else if (!server_world_) {
      LogMessage(2, "F1451: boot_world '%s' failed to load \xE2\x80\x94 the server world is not available in this build",
                 boot_world_.c_str());
    } else if (!server_world_->BootWorld(boot_world_)) {
      LogMessage(2, "F1451: boot_world '%s' failed to load", boot_world_.c_str());
    } else {
      LogMessage(0, "F1451: world-only boot \xE2\x80\x94 '%s' up, no game shell", boot_world_.c_str());
    }
    return;
  }
  // The shared attribute data is read before any shell starts; the shells join it.
  if (GetGameModule().load_game_data && vfs_) GetGameModule().load_game_data(vfs_.get());
  AppClientShellHost* (*factory)() = shell_factory_ ? shell_factory_ : GetGameModule().create_client_shell_host;
  host_.reset(factory ? factory() : nullptr);
  SetEngineClientShell(host_ ? host_->EngineHost() : nullptr);
  if (!host_) {
    // A campaign boot still starts the local game on the server side.
    if (StartLocalCampaign()) return;
    LogMessage(1, "[boot] the game client shell is not available in this build \xE2\x80\x94 no game starts");
    return;
  }
  if (!host_->OnEngineInitialized()) {
    // A shell that failed to initialise would run half-made: end the start-up instead.
    LogMessage(2, "GameClientShell failed to initialise \xE2\x80\x94 cannot start the game");
    SetEngineClientShell(nullptr);
    host_.reset();
    init_failed_ = true;
    return;
  }
  LogMessage(0, "GameClientShell created");
  SetPlayerTouchHost(host_->EngineHost());
  if (GetGameModule().after_client_shell) GetGameModule().after_client_shell();
  if (!campaign_world_.empty()) {
    if (host_->StartCampaign(campaign_world_.c_str()))
      LogMessage(0, "F1453: campaign boot \xE2\x80\x94 shell started '%s'", campaign_world_.c_str());
    else
      LogMessage(2, "F1453: campaign boot \xE2\x80\x94 the shell refused to start '%s'", campaign_world_.c_str());
  }
}

void App::RegisterAppCommands() {
  if (!console_) return;
  console_->AddCommand(
      "EnvMap",
      [this](const std::vector<std::string>& tokens) {
        std::string name = tokens.size() > 1 ? tokens[1] : std::string();
        LogMessage(0, "Environment map set to %s.", name.c_str());
        std::lock_guard<std::mutex> lock(env_map_mutex_);
        env_map_name_ = std::move(name);
      },
      "");
}

std::string App::EnvironmentMapName() const {
  std::lock_guard<std::mutex> lock(env_map_mutex_);
  return env_map_name_;
}

void App::ScheduleConfigSave(bool delayed) {
  const float now = static_cast<float>(Elapsed() * 1000.0);
  if (!save_pending_) {
    save_pending_ = true;
    save_deadline_ = delayed ? now + 1000.0f : now;
  } else if (!delayed) {
    save_deadline_ = now;
  }
}

void App::SaveConfigIfDue(float now_ms) {
  if (!save_pending_ || now_ms < save_deadline_ || !registry_) return;
  if (registry_->Save(kConfigFile)) {
    save_pending_ = false;
    save_deadline_ = 0.0f;
  }
}

void App::SaveConfigIfPending() {
  if (!save_pending_ || !registry_) return;
  if (registry_->Save(kConfigFile)) {
    save_pending_ = false;
    save_deadline_ = 0.0f;
  }
}

bool App::SaveConfigNow() {
  if (!registry_ || !registry_->Save(kConfigFile)) return false;
  save_pending_ = false;
  save_deadline_ = 0.0f;
  return true;
}

void App::ShutdownEngine() {
  if (server_worker_) {
    server_worker_->Stop();
    server_worker_.reset();
  }
  parked_by_tick_ = false;
  stuck_count_ = 0;
  if (host_) {
    SetPlayerTouchHost(nullptr);
    host_->OnEngineTerm();
    // The local server stops delivering to the shell before the shell goes.
    SetEngineClientShell(nullptr);
    host_.reset();
  }
  ReleaseEngineClient();
  // A crash report still going out finishes (within the transport's time-outs) first.
  RemoveBugReportServices();
  // After both shells: the game data they shared goes last.
  if (GetGameModule().release_game_data) GetGameModule().release_game_data();
  uploaded_world_ = nullptr;
  upload_tried_ = false;
  if (own_renderer_) {
    renderer_ = nullptr;
    own_renderer_.reset();
  }
  if (own_server_world_) {
    server_world_ = nullptr;
    own_server_world_.reset();
  }
  ClearSoundContext();
  StopMusic();
  if (server_world_) server_world_->BindEngineServices(nullptr, nullptr, nullptr);
  vfs_.reset();
  console_.reset();
  if (save_pending_ && registry_) SaveConfigIfPending();
  registry_.reset();
  stopwatch_.reset();
}

void App::Shutdown() {
  if (replay_session_) {
    // Recording ends first: the file gets its index while everything is still up.
    StopReplayRecording();
    replay_session_.reset();
  }
  if (save_pending_ && registry_) SaveConfigIfPending();
  StopRenderThread();  // the main thread holds the context again
  ShutdownEngine();
  ReleaseVrGraphics();
  RemoveVideoHooks();
  DestroyVideoPlayer();
  if (render_core_) {
    render_core_->Release();
    render_core_.reset();
  }
  // The headset goes after every GL object drawn for it: its session and instance end
  // the runtime's use of the context, and ending the instance may unload the runtime
  // together with the GL libraries it brought in.
  ShutdownVr();
  if (g_running_app.load() == this) g_running_app.store(nullptr);
  RemoveRenderBridge();
  StopSound();
  sound_enabled_ = false;
  if (video_plugin_) {
    video_plugin_->Unload();
    video_plugin_.reset();
  }
  if (high_res_) {
    DisableHighResTimer();
    high_res_ = false;
  }
  SetKeepAliveHandler(nullptr, nullptr);
  running_.exchange(false);
}

App* RunningApp() { return g_running_app.load(); }

void AppKeepAliveHandler(void* app) {
  if (app) static_cast<App*>(app)->KeepAlive();
}

int AppVideoPlay(const char* path, int flags) {
  App* app = g_running_app.load();
  return app ? app->PlayVideo(path, flags) : -1;
}
void AppVideoStop() {
  if (App* app = g_running_app.load()) app->StopVideos();
}
bool AppVideoIsPlaying() {
  App* app = g_running_app.load();
  return app && app->VideoIsPlaying();
}
bool AppVideoDraw() {
  App* app = g_running_app.load();
  return app && app->DrawVideo();
}

// --- small pure helpers ---------------------------------------------------------------

float InterfaceScale(int w, int h) {
  float s = (static_cast<float>(w) / static_cast<float>(h) >= 1.3333334f) ? h / 480.0f : w / 640.0f;
  return std::min(std::max(s, 1.0f), 2.5f);
}

bool MapWindowToInterface(int w, int h, int x, int y, int* out_x, int* out_y) {
  *out_x = *out_y = 0;
  if (w <= 0 || h <= 0) return false;
  const float s = InterfaceScale(w, h);
  const float fx = (x - (w - 640.0f * s) / 2.0f) * 640.0f / (640.0f * s);
  const float fy = (y - (h - 480.0f * s) / 2.0f) * 480.0f / (480.0f * s);
  *out_x = static_cast<int>(fx);
  *out_y = static_cast<int>(fy);
  return fx >= 0.0f && fx < 640.0f && fy >= 0.0f && fy < 480.0f;
}

void PlayerEyePose(const AppVec3& p, const AppQuat& q, float pitch, float eye_offset, AppVec3* out_p,
                   AppQuat* out_q) {
  *out_p = {p.x, p.y + 41.0f + eye_offset, p.z};
  const float s = std::sin(pitch / 2.0f), c = std::cos(pitch / 2.0f);
  out_q->x = c * q.x + s * q.w;
  out_q->y = c * q.y + s * q.z;
  out_q->z = c * q.z - s * q.y;
  out_q->w = c * q.w - s * q.x;
}

std::string SunMaskCacheName(const std::string& world_name) {
  if (world_name.find("..") != std::string::npos) return {};
  std::string safe;
  for (char c : world_name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (ok) safe += c;
  }
  if (safe.empty() || safe.find("..") != std::string::npos || safe.size() > 200) return {};
  return safe;
}

std::string SunMaskCachePath(const std::string& world_name, uint64_t key) {
  const std::string safe = SunMaskCacheName(world_name);
  if (safe.empty()) return {};
  char buf[256];
  std::snprintf(buf, sizeof buf, "cache/sunmask/%s-%016llx.svm", safe.c_str(), static_cast<unsigned long long>(key));
  return buf;
}

double ProducePeriodFromText(const char* text) {
  if (!text) return 1.0 / 60.0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v) || v <= 1.0) return 0.0;
  return 1.0 / v;
}

double ProducePacer::Plan(double now) {
  if (period_ <= 0.0) return now;
  if (last_ <= 0.0) {
    last_ = now;
    return now;
  }
  const double target = last_ + period_;
  if (now >= target) {
    last_ = now;
    return now;
  }
  last_ = target;
  return target;
}

}  // namespace drev::engine
