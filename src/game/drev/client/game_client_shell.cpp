// CGameClientShell: creation, the interface slots other than the per-step pair and the
// messages, start-up and termination, world entry and exit, and the world's environment.
#include "drev/client/game_client_shell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bug_report_services.h"
#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/game_messages.h"
#include "drev/client/client_utilities.h"
#include "drev/shared/mission_mgr.h"
#include "music_services.h"

// Set by CreateClientShell, and cleared by DeleteClientShell and by the destructor of the shell it
// points to.
CGameClientShell* g_pGameClientShell = nullptr;
ModelManager* g_pModelManager = nullptr;

namespace {

// The game's identifier handed out by start-up when asked for (nothing reads it).
constexpr uint8_t kGameId[16] = {0x44, 0x52, 0x45, 0x56, 0x2d, 0x56, 0x4f, 0x52,
                                 0x4c, 0x45, 0x4e, 0x2d, 0x43, 0x53, 0x48, 0x31};

// The process-wide mission manager the client made itself, when the shared holder had none.
CMissionMgr* g_ownMissionMgr = nullptr;

// The lambda runs during static initialisation to register the create and delete functions. The
// bool exists only to give it something to initialise.
[[maybe_unused]] const bool g_factoryHandedOver = [] {
  drev::compat::SetClientShellFactoryHandOver(&CreateClientShell, &DeleteClientShell);
  return true;
}();

}  // namespace

IClientShell* CreateClientShell(IKRClient* client) {
  // The global has to be set before the shell is built, because the constructor copies it into
  // client_.
  g_pKRClient = client;
  auto* shell = new CGameClientShell();
  g_pGameClientShell = shell;
  return shell;
}

void DeleteClientShell(IClientShell* shell) {
  delete shell;
  g_pGameClientShell = nullptr;
}

CGameClientShell::CGameClientShell() : client_(g_pKRClient) {
  // The inventory keeps this pointer and asks it for ownership and ammunition counts, so the
  // statistics must stay in place while the inventory is in use.
  inventory_.SetPlayerItems(&interface_.PlayerStats());
  interface_.Subtitles().SetPanelHider(&drev::compat::HideOverlayPanel);
}

CGameClientShell::~CGameClientShell() {
  std::free(hostText_);
  // The comparison leaves the global alone if it already points to another shell.
  if (g_pGameClientShell == this) g_pGameClientShell = nullptr;
}

// ---- Start-up and termination ----

KRRESULT CGameClientShell::OnEngineInitialized(void* gameId, void*) {
  // The caller's buffer must have room for 16 bytes.
  if (gameId) std::memcpy(gameId, kGameId, sizeof kGameId);
  if (client_) g_pModelManager = client_->GetModelManager();
  // The previous run's crash report goes to the bug reporter (a build without it has none).
  if (const KRBugReportServices* reports = GetBugReportServices(); reports && reports->SubmitPendingCrashReport)
    reports->SubmitPendingCrashReport(GetBuildVersionString());
  if (!globals_.Init(client_)) return KR_ERROR;

  // The game variables are the process's own: on a fresh start the player's stored settings
  // (the console's "Difficulty" and "FadeBodies" from autoexec.cfg) stand in for them, so the
  // game folder, which shows the shell's values, does not write the defaults over them.
  const auto stored = [this](const char* name, int32_t def) {
    IKRCSBase* base = client_;
    HCONSOLEVAR var = base ? base->GetConsoleVar(name) : nullptr;
    return var ? static_cast<int32_t>(client_->GetVarValueFloat(var)) : def;
  };
  difficulty_ = GetGameVarInt("Difficulty", stored("Difficulty", 1));
  // Difficulty is held to 0 to 3, so a stored 7 becomes 3 and a stored -1 becomes 0.
  if (difficulty_ < 0) difficulty_ = 0;
  if (difficulty_ > 3) difficulty_ = 3;
  fadeBodies_ = GetGameVarInt("FadeBodies", stored("FadeBodies", 0)) ? 1 : 0;
  move_.Init(client_);
  weapon_.Init(client_, &weaponHost_, GetEngineViewModelService());

  // A manager that already exists is kept, so running start-up twice does not replace it.
  // OnEngineTerm deletes it and clears the global, which lets a later start-up make a new one.
  if (!g_pClientSoundMgr) {
    g_pClientSoundMgr = new CClientSoundMgr();
    g_pClientSoundMgr->Init(client_, "Attributes\\ClientSnd.txt");
  }
  // A manager made here is remembered in g_ownMissionMgr, so that termination frees that one and
  // not one supplied by someone else. Failing to load the missions does not stop start-up: the
  // object is deleted and the rest goes on.
  if (!CMissionMgr::Instance()) {
    auto* missions = new CMissionMgr();
    if (missions->Init(client_, "Attributes\\Missions.txt")) {
      g_ownMissionMgr = missions;
    } else {
      if (client_) client_->PrintToConsole("CMissionMgr::Init failed - mission select disabled");
      delete missions;
    }
  }
  // The defaults are applied first so that loading the key bindings has the last word.
  ApplyDefaultKeyBindings();
  LoadKeyBindings();

  if (client_) {
    ObjectCreateStruct ocs;
    ocs.objectType = 5;
    ocs.scale = KRVector{1, 1, 1};
    ocs.flags = 0;
    ObjectHandle camera = 0;
    client_->CreateObject(&camera, &ocs);
    camera_ = camera;
    // Without a camera object the view set-up is skipped and start-up continues. Otherwise the
    // camera's rectangle covers the screen surface at the size it has now.
    if (camera_) {
      drev::compat::SetCameraFieldOfView(camera_, 1.5708f, 1.309f);
      uint32_t width = 0, height = 0;
      client_->GetSurfaceDims(client_->GetScreenSurface(), &width, &height);
      drev::compat::SetCameraRect(camera_, false, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
  }
  // An error return from here on leaves the camera and the managers in place; OnEngineTerm is what
  // releases them.
  if (!interface_.Init(client_)) return KR_ERROR;
  // The host goes in before Init so that it is already available to whatever Init does.
  sfx_.SetHost(&sfxHost_);
  if (!sfx_.Init(client_)) return KR_ERROR;
  interface_.SetCameraHandle(camera_);
  music_.Init(client_);
  return KR_OK;
}

void CGameClientShell::OnEngineTerm() {
  if (client_ && camera_) client_->RemoveObject(camera_);
  // Clearing the handle keeps a second termination from removing the same object again.
  camera_ = 0;
  // The interface is shut down while the sound manager still exists, since that is deleted on the
  // next line.
  interface_.Term();
  delete g_pClientSoundMgr;
  g_pClientSoundMgr = nullptr;
  if (g_ownMissionMgr) {
    g_ownMissionMgr->Term();
    delete g_ownMissionMgr;
    g_ownMissionMgr = nullptr;
  }
  environmentRefresh_ = 1;
  inWorld_ = false;
}

// ---- World entry and exit ----

void CGameClientShell::OnEnterWorld() {
  // Weapons and mods owned in the previous world are dropped here, so ownership has to be filled
  // in again after entry.
  interface_.PlayerStats().ClearOwnedWeapons();
  interface_.PlayerStats().ClearOwnedMods();
  inWorld_ = true;
  environmentRefresh_ = 1;
  playerState_ = PS_ALIVE;
  advancePending_ = 0;
  bossBar_ = 255;
  move_.OnEnterWorld();
  // music_ and the music service are separate, so both are told to stop. The service, or its Stop
  // function, may be absent.
  music_.Stop(1);
  if (const KRMusicServices* music = GetMusicServices(); music && music->Stop) music->Stop(0);
  // Input states from before the world was entered are cleared so that they do not carry over into
  // play.
  drev::compat::InputBindings::Instance().ClearStates();
}

void CGameClientShell::OnExitWorld() {
  flashlight_.TurnOff();
  // From here OnCommandOn ignores commands, and the eye height, pitch and gameplay queries answer
  // 0.
  inWorld_ = false;
  enteredNoticeSent_ = 0;
  playerState_ = PS_NONE;
  weapon_.Reset();
  sfx_.RemoveAll();
  interface_.OnExitWorld();
  move_.OnExitWorld();
}

// Applies the server's console variables in three steps: environment map, panning sky, then music.
// Music comes last because its early returns would otherwise skip the other two.
void CGameClientShell::UpdateWorldEnvironment() {
  if (!client_) return;
  const char* envMap = client_->GetServerConVarString("EnvironmentMap");
  char command[300];
  // A missing or empty name falls back to the chrome texture. A command longer than the buffer is
  // cut but still terminated.
  std::snprintf(command, sizeof command, "EnvMap %s", envMap && envMap[0] ? envMap : "Tex\\Chrome.dtx");
  client_->RunConsoleString(command);

  // The cast drops the fraction, so a PanSky of 0.5 counts as off.
  panSky_.on = static_cast<int32_t>(client_->GetServerConVarFloat("PanSky"));
  panSky_.xSpeed = client_->GetServerConVarFloat("PanSkyOffsetX");
  panSky_.zSpeed = client_->GetServerConVarFloat("PanSkyOffsetZ");
  panSky_.xScale = client_->GetServerConVarFloat("PanSkyScaleX");
  panSky_.zScale = client_->GetServerConVarFloat("PanSkyScaleZ");
  panSky_.xOffset = panSky_.zOffset = 0;
  // The call is made with null when panning is off, rather than left out, so the engine is told
  // about either state.
  client_->SetGlobalPanTexture(0, panSky_.on ? client_->GetServerConVarString("PanSkyTexture") : nullptr);

  if (!music_.IsInitialized()) return;
  const char* directory = client_->GetServerConVarString("MusicDirectory");
  const char* control = client_->GetServerConVarString("MusicControlFile");
  if (!directory || !control) return;
  // The names are cut to 63 and 31 characters to fit these buffers.
  char dir[64], file[32];
  std::snprintf(dir, sizeof dir, "%s", directory);
  std::snprintf(file, sizeof file, "%s", control);
  music_.LoadLevel(dir, file);
}

// ---- Slots ----

void CGameClientShell::OnCinematicCamera(uint32_t on) {
  // The latch is cleared only on the change from off to on; repeated "on" calls during one
  // cinematic leave it as it is.
  if (on && !cinematic_) interface_.ClearEscapeSkipLatch();
  cinematic_ = on;
}

void CGameClientShell::Draw() { interface_.Draw(); }

void CGameClientShell::OnCommandOn(int32_t command) {
  if (!inWorld_) return;
  // In the folders, commands are dropped unless the player is dead or dying: with PS_DYING the
  // activate command still gets through.
  if (interface_.GetGameState() == GS_FOLDER && playerState_ != PS_DEAD && playerState_ != PS_DYING) return;
  switch (command) {
    case kCommandActivate:
      Activate(0);
      break;
    case kCommandFlashlight:
      if (flashlight_.IsOn()) flashlight_.TurnOff();
      else flashlight_.TurnOn();
      break;
    case kCommandNextWeapon:
      if (client_) {
        // The order is fixed: start the message, write the body into it, then end it, which hands
        // it to the engine.
        IKRMessage* msg = client_->StartMessage(MID_PLAYER_ACTION);
        PlayerActionBody body;
        body.kind = PA_NEXT_WEAPON;
        WritePlayerAction(msg, body);
        EndMessage(msg, MID_PLAYER_ACTION);
      }
      break;
    default:
      break;
  }
}

// The commands handled above act on the press alone, so a release has nothing to undo.
void CGameClientShell::OnCommandOff(int32_t) {}

void CGameClientShell::OnKeyDown(int32_t key, int32_t repeat) { interface_.OnKeyDown(key, repeat); }
void CGameClientShell::OnKeyUp(int32_t key) { interface_.OnKeyUp(key); }
void CGameClientShell::OnChar(uint32_t character) { interface_.OnChar(character); }

// The mouse comes in 640 x 480 interface coordinates, the screen surface's.
void CGameClientShell::OnLButtonDown(float x, float y) {
  // The conversion turns not-a-number into 0 and caps values that are too large, where a plain
  // cast would be undefined.
  interface_.OnLButtonDown(ToIntSaturated(x, 0), ToIntSaturated(y, 0));
}
void CGameClientShell::OnLButtonUp(float x, float y) { interface_.OnLButtonUp(ToIntSaturated(x, 0), ToIntSaturated(y, 0)); }
void CGameClientShell::OnMouseMove(float x, float y) { interface_.OnMouseMove(ToIntSaturated(x, 0), ToIntSaturated(y, 0)); }
void CGameClientShell::OnMouseWheel(int32_t delta) { interface_.OnMouseWheel(delta); }

uint32_t CGameClientShell::IsInFolders() { return interface_.GetGameState() == GS_FOLDER ? 1 : 0; }
uint32_t CGameClientShell::IsLoadingScreenVisible() { return interface_.IsLoadingScreenVisible() ? 1 : 0; }
void CGameClientShell::HideLoadingScreen() { interface_.HideLoadingScreen(); }
uint32_t CGameClientShell::IsInterfaceVisible() { return interface_.IsVisible() ? 1 : 0; }

uint32_t CGameClientShell::GetIRColors(KRVector* lightScale, KRVector* modelColour) {
  // With the infrared view off, the caller's vectors are left untouched. Either pointer may be
  // null.
  if (!infrared_) return 0;
  if (lightScale) *lightScale = irLightScale_;
  if (modelColour) *modelColour = irModelColour_;
  return 1;
}

// The colours are copied when the view is enabled, so a later change in the interface shows only
// after another call.
void CGameClientShell::EnableIRView() {
  irLightScale_ = interface_.GetIRLightScale();
  irModelColour_ = interface_.GetIRModelColor();
  infrared_ = true;
}

// During a cinematic this and the pitch are 0, so the player's own stance and aim do not reach the
// caller.
float CGameClientShell::GetEyeHeightOffset() { return inWorld_ && !cinematic_ ? move_.GetEyeHeightOffset() : 0.0f; }
float CGameClientShell::GetPlayerPitch() { return inWorld_ && !cinematic_ ? pitch_ : 0.0f; }

uint32_t CGameClientShell::IsInGameplay() {
  return inWorld_ && !cinematic_ && interface_.GetGameState() == GS_PLAYING ? 1 : 0;
}

void CGameClientShell::SkipCinematic() { SendEmptyMessage(MID_SKIP_CINEMATIC); }

void CGameClientShell::OnSpecialEffectMessage(ObjectHandle object, IKRMessage* msg) { sfx_.HandleSFXMsg(object, msg); }
void CGameClientShell::OnObjectRemove(ObjectHandle object) { sfx_.OnObjectRemove(object); }

void CGameClientShell::SetWorldName(const char* name) {
  // The pointer comparison skips copying the buffer onto itself, and memmove copes with a name
  // that lies partly inside it. The length is capped one below the buffer size to leave room for
  // the terminator.
  if (name && name != worldName_) {
    const size_t n = strnlen(name, sizeof worldName_ - 1);
    std::memmove(worldName_, name, n);
    worldName_[n] = 0;
  }
  // This runs even for a null name, passing on the name already stored.
  drev::compat::SetContextStrings(worldName_, GetBuildVersionString());
}

uint32_t CGameClientShell::GetScreenTint(KRVector* colour) {
  const KRVector& t = damageFX_.GetTint();
  // Written as a negated "greater than" test so that a tint of not-a-number values counts as none,
  // just as black does.
  if (!(t.x > 0 || t.y > 0 || t.z > 0)) return 0;
  if (colour) *colour = t;
  return 1;
}

uint32_t CGameClientShell::OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) {
  if (!object || !info) return 0;
  // Touches on the player's movement object go to the movement code and those on other objects to
  // the effects; the result is 0 either way.
  if (object == move_.GetObject()) move_.OnTouchNotify(info, force);
  else sfx_.OnTouchNotify(object, info, force);
  return 0;
}

void CGameClientShell::OnModelKey(ObjectHandle object, ArgList* args) {
  if (object && args && args->argc > 0) sfx_.OnModelKey(object, args);
}

// The argument is ignored: the fixed seed makes std::rand repeat the same sequence after each
// call.
void CGameClientShell::SeedRandom(uint32_t) { std::srand(123); }

void CGameClientShell::SetHostInfo(int32_t value, const char* text, int32_t value2) {
  hostValue_ = value;
  hostValue2_ = value2;
  // The old text is freed before the new one is copied, so text must not point into hostText_. If
  // the allocation fails, hostText_ stays null.
  std::free(hostText_);
  hostText_ = nullptr;
  if (text) {
    const size_t n = std::strlen(text) + 1;
    hostText_ = static_cast<char*>(std::malloc(n));
    if (hostText_) std::memcpy(hostText_, text, n);
  }
}

void CGameClientShell::SetViewAngles(float pitch, float yaw) {
  pitch_ = pitch;
  yaw_ = yaw;
}

void CGameClientShell::SetMissionLevel(uint8_t mission, uint8_t level) {
  mission_ = mission;
  level_ = level;
}

void CGameClientShell::GetPlayerViewRotation(KRRotation* rotation) const {
  if (rotation) *rotation = viewRotation_;
}

// ---- Sending ----

namespace {
bool MessageTrace() {
  // The setting is read once, on first use, so changing it later has no effect on a running
  // process.
  static const bool on = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  return on;
}
}  // namespace

// The id and detail serve only the trace line, which is written before the message is handed over.
// A null message is ignored.
void CGameClientShell::EndMessage(IKRMessage* msg, uint8_t id, const char* detail) {
  if (!client_ || !msg) return;
  if (MessageTrace()) {
    std::fprintf(stderr, "[msg] client->server id=%u%s%s\n", static_cast<unsigned>(id), detail ? " " : "",
                 detail ? detail : "");
  }
  client_->EndMessage(msg, 0);
}

void CGameClientShell::SendEmptyMessage(uint8_t id) {
  if (!client_) return;
  // StartMessage's result needs no test here, because EndMessage returns at once on null.
  EndMessage(client_->StartMessage(id), id);
}
