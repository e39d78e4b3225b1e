/*
 * Runs the client's game-state machine and the 2D interface around it. Init publishes the instance
 * and enters the splash state, or the menus when there is no splash picture; from there Update and
 * the key handler move it through the logo movies to the main folder. Every transition after that
 * goes through ChangeState, which handles music, menu background and folder exit, and callers that
 * open a menu pick the folder only after that call. Messages feed the player's stats, and the HUD
 * text images are then rebuilt from them. Term gives back the surfaces while the engine client is
 * still set, since deleting one needs it.
 */
#include "drev/client/interface/interface_mgr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "drev/client/interface/folders/menu_folders.h"
#include "ikr_stream.h"
#include "music_services.h"
#include "drev/shared/sound_mgr.h"
#include "drev/client/sfx/special_fx.h"
#include "drev/client/weapon_model.h"

namespace {

// Init stores the instance here and Term takes it out. The acquire load in Get pairs with the
// release store in Init, which comes first there, so code called later during Init can already
// find the manager.
std::atomic<InterfaceMgr*> g_interface{nullptr};

enum : int32_t { kScanReturn = 40, kScanEscape = 41, kScanDown = 81, kScanUp = 82 };

// The order is the playing order, and the index is what PlayIntroMovie takes. An entry must exist
// for each of the kLogoMovies slots: a shorter list would leave null pointers, which the path
// building cannot append.
constexpr const char* kLogoMovieFiles[InterfaceMgr::kLogoMovies] = {"Studio.bik", "Publisher.bik", "Engine.bik",
                                                                "Title.bik"};

// Term does not unregister the command, so the manager is looked up on each call and nothing is
// printed when there is none.
void PrintObjectivesProgram(int, char**) {
  if (InterfaceMgr* mgr = InterfaceMgr::Get()) mgr->PlayerStats().PrintObjectives();
}

}  // namespace

InterfaceMgr::InterfaceMgr(CGameClientShell* shell) : shell_(shell) { stats_.SetShell(shell); }

InterfaceMgr::~InterfaceMgr() {
  if (client_) Term();
}

InterfaceMgr* InterfaceMgr::Get() { return g_interface.load(std::memory_order_acquire); }

bool InterfaceMgr::InWorld() const { return shell_ && shell_->IsInWorld(); }
bool InterfaceMgr::CinematicLive() const { return shell_ && shell_->IsCinematicLive(); }

// Zeroes the caller's handle through the reference, so a second call on the same handle does
// nothing. Without a client the handle is only dropped.
void InterfaceMgr::DeleteSurface(SurfaceHandle& surface) {
  if (surface && client_) client_->DeleteSurface(surface);
  surface = 0;
}

const char* InterfaceMgr::LogoMovieName(int32_t index) {
  return index >= 0 && index < kLogoMovies ? kLogoMovieFiles[index] : nullptr;
}

// A null client is accepted: the resource and folder setup is skipped, no splash can be made, and
// the state goes straight to the main folder. The result is true in either case.
bool InterfaceMgr::Init(IKRClient* client) {
  g_interface.store(this, std::memory_order_release);
  client_ = client;
  if (client) {
    layout_.Init(client, "Attributes\\Layout.txt");
    res_.Init(client);
    attach_.Init(client, "Attributes\\Attachments.txt");
    InstallMenuFolders();
    folders_.Init(client);
    // The callback captures this. The folder manager is a member, so it cannot outlive the object
    // it calls.
    folders_.SetSoundPlayer([this](int32_t kind) { PlayInterfaceSound(kind); });
    drev::compat::RegisterConsoleProgram("Objectives", &PrintObjectivesProgram);
  }
  subtitles_.Init();
  // Set directly instead of through ChangeState. Term leaves state_ as it was, so on a second Init
  // a leftover GS_FOLDER would make the ChangeState below return early and skip the music and
  // background.
  state_ = GS_NONE;
  attachmentCount_ = 0;
  camera_ = 0;
  splash_ = client ? client->CreateSurfaceFromBitmap("Menu\\Art\\splash.pcx") : 0;
  splashUpdates_ = 0;
  if (!splash_) {
    ChangeState(GS_FOLDER);
    folders_.SetCurrentFolder(FOLDER_MAIN);
  } else {
    ChangeState(GS_SPLASH);
  }
  return true;
}

// Teardown order matters: published images are withdrawn before their surfaces are deleted, the
// managers are closed next, and client_ is cleared only after that because DeleteSurface needs it.
void InterfaceMgr::Term() {
  subtitles_.Clear();
  subtitles_.ReleasePanel();
  drev::compat::PublishMessageList(0, 0, 0, 0);
  DeleteSurface(messageImage_);
  messageCounter_ = UINT32_MAX;
  for (int i = 0; i < 3; ++i) {
    drev::compat::PublishVitalImage(i, 0, 0, 0, 0, nullptr);
    DeleteSurface(vitalSurface_[i]);
    vitalText_[i][0] = 0;
  }
  StopMissionTimer();
  ClearMissionText();
  DeleteSurface(missionPanel_);
  credits_.Term();
  DeleteSurface(creditsPanel_);
  decision_.Close();
  DeleteSurface(splash_);
  DeleteSurface(loadingBackground_);
  for (SurfaceHandle& label : labels_) DeleteSurface(label);
  signKey_ = 0;
  std::fill(std::begin(attachments_), std::end(attachments_), nullptr);
  attachmentCount_ = 0;
  camera_ = 0;
  menuBackground_.Term();
  folders_.Term();
  stats_.Term();
  layout_.Term();
  attach_.Term();
  res_.Term();
  client_ = nullptr;
  // Clears the global only if it still points here, so a manager whose Init ran later stays
  // published. A local copy is needed because a failed exchange overwrites its expected value.
  InterfaceMgr* self = this;
  g_interface.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// ---- States ----

bool InterfaceMgr::ChangeState(int32_t state) {
  // Asking for the current state does nothing at all: no log, no music, no folder exit. That is
  // why moving from one folder to another keeps the folder notice.
  if (state == state_) return true;
  const int32_t old = state_;
  drev::compat::GameLog(0, "[gstate] %d -> %d", old, state);
  state_ = state;
  const bool inWorld = InWorld();
  const KRMusicServices* music = GetMusicServices();
  // Menu music starts only outside a world, so opening the menu during play does not ask for it.
  // The service table and its entries may each be null, hence the checks.
  if (state == GS_FOLDER && !inWorld && music && music->PlayIntensity) music->PlayIntensity(1);
  if (state == GS_FOLDER) SetBackgroundVisible(true);
  if (state == GS_PLAYING && !inWorld && music && music->Stop) music->Stop(0);
  // The only place that leaves the folders, so every exit from the menus must come through here to
  // close the folder, hide the background and drop the notice.
  if (old == GS_FOLDER && state != GS_FOLDER) {
    folders_.ExitFolders();
    SetBackgroundVisible(false);
    folderNotice_[0] = 0;
  }
  return true;
}

void InterfaceMgr::ShowFolderNotice(const char* text) {
  std::snprintf(folderNotice_, sizeof folderNotice_, "%s", text ? text : "");
}

void InterfaceMgr::SwitchToFolder(int32_t folder) {
  ChangeState(GS_FOLDER);
  folders_.SetCurrentFolder(folder);
}

// When the failure folder is already up, the first message id is kept and the new one is ignored.
bool InterfaceMgr::ShowFailureScreen(uint32_t messageId) {
  if (state_ == GS_FOLDER && folders_.GetCurrentFolderID() == FOLDER_FAILURE) return false;
  // Must come before SwitchToFolder: ChangeState asks InWorld, and would not start the menu music
  // while the shell still counted as in the world.
  if (shell_) shell_->SetInWorld(false);
  failureMessage_ = messageId;
  SwitchToFolder(FOLDER_FAILURE);
  return true;
}

bool InterfaceMgr::PlayIntroMovie(int32_t index) {
  if (index < 0 || index >= kLogoMovies) return false;
  const std::string path = drev::compat::GetDataDirectory() + "/Movies/" + kLogoMovieFiles[index];
  // PlayVideo returns 0 on success, which is turned into true here.
  return drev::compat::PlayVideo(path.c_str(), 0) == 0;
}

// Plays the next movie, or opens the main folder when the list is done or a movie fails to start.
// After the last one movieIndex_ goes from 3 to 4, which fails the bound of 4. A failed movie ends
// the whole sequence; the ones after it are not tried.
void InterfaceMgr::NextIntroMovie() {
  ++movieIndex_;
  if (movieIndex_ < kLogoMovies && PlayIntroMovie(movieIndex_)) return;
  ChangeState(GS_FOLDER);
  folders_.SetCurrentFolder(FOLDER_MAIN);
}

// Called repeatedly to advance the timed states. Subtitles are updated in whatever state the game
// is in, while the rest depends on state_.
void InterfaceMgr::Update() {
  if (client_) subtitles_.Update(client_->GetTime());
  if (state_ == GS_SPLASH) {
    ++splashUpdates_;
    // Done once per instance: each logo file is opened and its stream released at once, without
    // reading from it here. A file that cannot be opened is passed over.
    if (!moviesWarmed_ && client_) {
      moviesWarmed_ = true;
      for (int32_t i = 0; i < kLogoMovies; ++i) {
        const std::string path = drev::compat::GetDataDirectory() + "/Movies/" + kLogoMovieFiles[i];
        IKRStream* stream = nullptr;
        if (static_cast<IKRCSBase*>(client_)->OpenFile(path.c_str(), &stream) == KR_OK && stream) stream->Release();
      }
    }
    // The first update in the splash state ends here, so the splash surface lives until the second
    // one.
    if (splashUpdates_ < 2) return;
    DeleteSurface(splash_);
    if (client_) {
      const SurfaceHandle screen = client_->GetScreenSurface();
      // These dimensions stand if GetSurfaceDims writes nothing.
      uint32_t w = 640, h = 480;
      client_->GetSurfaceDims(screen, &w, &h);
      const KRRect all{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
      client_->FillRect(screen, &all, 0);
    }
    movieIndex_ = 0;
    const char* skip = drev::compat::GameTunable("VORLEN_SKIP_INTRO");
    // Only a value that parses as 1 skips the movies; "0" or "yes" (which atoi reads as 0) still
    // plays them. If the first movie cannot start, control falls through to the folder below.
    if (!(skip && std::atoi(skip) == 1) && PlayIntroMovie(0)) {
      ChangeState(GS_MOVIES);
      return;
    }
    // Takes effect only when the movies were skipped or did not start, because NextIntroMovie
    // opens FOLDER_MAIN itself. Text that is not a number gives folder 0.
    const char* debugFolder = drev::compat::GameTunable("VORLEN_DBG_FOLDER");
    const int32_t folder = debugFolder ? std::atoi(debugFolder) : FOLDER_MAIN;
    ChangeState(GS_FOLDER);
    folders_.SetCurrentFolder(folder);
    return;
  }
  if (state_ == GS_FOLDER) {
    folders_.UpdateFolderFX();
    return;
  }
  if (state_ == GS_MOVIES) {
    // Polled on each update; the first one that finds the video finished moves on.
    if (drev::compat::IsVideoPlaying()) return;
    NextIntroMovie();
  }
}

// ---- Input ----

bool InterfaceMgr::OnKeyDown(int32_t key, int32_t repeat) {
  // An open decision gets the keys first, whatever the state. Only Return, Escape and, with at
  // least one choice, Up and Down are consumed; other keys go on to the checks below.
  if (decision_.IsOpen()) {
    const int32_t count = decision_.Count();
    if (key == kScanReturn) {
      if (client_) {
        if (IKRMessage* msg = client_->StartMessage(MID_DECISION_CHOSEN)) {
          // The choice goes out counted from 1, so the first row (Selected 0) is sent as 1,
          // followed by its id.
          client_->WriteMsgU8(msg, static_cast<uint8_t>(decision_.Selected() + 1));
          client_->WriteMsgU32(msg, decision_.ChoiceId(decision_.Selected()));
          client_->EndMessage(msg, 0);
        }
      }
      // The window closes even if no message could be started, so the player is not held in it.
      decision_.Close();
      return true;
    }
    if (key == kScanEscape) {
      if (client_) {
        if (IKRMessage* msg = client_->StartMessage(MID_DECISION_CLOSED)) client_->EndMessage(msg, 0);
      }
      decision_.Close();
      return true;
    }
    if (key == kScanDown && count > 0) {
      // Wraps at the ends. With 3 choices, Down from 2 gives 3 % 3 = 0, and Up from 0 gives (0 + 3
      // - 1) % 3 = 2. Adding count keeps the Up case from going negative, and the count check
      // avoids a division by zero.
      decision_.SetSelected((decision_.Selected() + 1) % count);
      return true;
    }
    if (key == kScanUp && count > 0) {
      decision_.SetSelected((decision_.Selected() + count - 1) % count);
      return true;
    }
  }
  // Any key here leaves for the main folder at once, so the logo movies are not played either.
  if (state_ == GS_SPLASH) {
    DeleteSurface(splash_);
    ChangeState(GS_FOLDER);
    folders_.SetCurrentFolder(FOLDER_MAIN);
    return true;
  }
  // A key skips only the current movie. It is stopped before NextIntroMovie starts another one or
  // opens the menu.
  if (state_ == GS_MOVIES) {
    drev::compat::StopVideo();
    NextIntroMovie();
    return true;
  }
  if (key == kScanEscape) {
    if (state_ == GS_LOADING) {
      if (shell_) shell_->SkipCinematic();
      return true;
    }
    if (credits_.IsRunning() && credits_.Mode() == CCredits::kIntro) {
      credits_.Term();
      return true;
    }
    if (state_ == GS_PLAYING && InWorld()) {
      // The first Escape during a live cinematic asks the shell to skip it and sets the latch.
      // With the latch set, the next Escape opens the menu even if the cinematic is still running,
      // and clears the latch again. InWorld being true already means shell_ is not null.
      if (CinematicLive() && !escapeSkip_) {
        escapeSkip_ = true;
        shell_->SkipCinematic();
      } else {
        escapeSkip_ = false;
        ChangeState(GS_FOLDER);
        folders_.SetCurrentFolder(FOLDER_MAIN);
      }
      return true;
    }
  }
  if (state_ == GS_FOLDER) {
    folders_.HandleKeyDown(key, repeat);
    // Folder keys count as handled whether or not the folder used them.
    return true;
  }
  return false;
}

bool InterfaceMgr::OnChar(uint32_t character) {
  // Typed text is held back while a decision is open, although some key presses still reach the
  // folder through OnKeyDown.
  if (state_ != GS_FOLDER || decision_.IsOpen()) return false;
  return folders_.OnChar(character);
}

bool InterfaceMgr::OnKeyUp(int32_t key) {
  if (state_ != GS_FOLDER) return false;
  folders_.OnKeyUp(key);
  return true;
}

void InterfaceMgr::OnLButtonDown(int32_t x, int32_t y) {
  // Mouse events go to the current folder itself, not through the folder manager, and are dropped
  // outside the menus or when no folder is current. The three handlers below follow the same rule.
  if (CBaseFolder* f = state_ == GS_FOLDER ? folders_.GetCurrentFolder() : nullptr) f->OnLButtonDown(x, y);
}
void InterfaceMgr::OnLButtonUp(int32_t x, int32_t y) {
  if (CBaseFolder* f = state_ == GS_FOLDER ? folders_.GetCurrentFolder() : nullptr) f->OnLButtonUp(x, y);
}
void InterfaceMgr::OnMouseMove(int32_t x, int32_t y) {
  if (CBaseFolder* f = state_ == GS_FOLDER ? folders_.GetCurrentFolder() : nullptr) f->OnMouseMove(x, y);
}
void InterfaceMgr::OnMouseWheel(int32_t delta) {
  if (CBaseFolder* f = state_ == GS_FOLDER ? folders_.GetCurrentFolder() : nullptr) f->OnMouseWheel(delta);
}

// ---- Messages ----

void InterfaceMgr::HudNotice(const char* text) {
  // Without a client the notice is stamped with time 0. The image is rebuilt right away so that it
  // matches the list.
  messages_.AddMessage(text, client_ ? client_->GetTime() : 0.0f);
  UpdateMessageImage();
}

void InterfaceMgr::OnMessage(uint8_t id, IKRMessage* msg) {
  // The handlers rely on this check: the intelligence case in OnPlayerInfo uses client_ without
  // testing it.
  if (!client_ || !msg) return;
  switch (id) {
    case MID_PLAYER_INFO: OnPlayerInfo(msg); break;
    case MID_CREDITS: {
      const uint8_t command = ReadByteBody(msg);
      if (command == 0) credits_.Term();
      else if (command == 1) credits_.Start(CCredits::kCredits, false);
      else if (command == 2) credits_.Start(CCredits::kIntro, false);
      break;
    }
    case MID_GEAR_ACQUIRED: stats_.UnlockGear(ReadByteBody(msg)); break;
    case MID_DISPLAY_TIMER: {
      DisplayTimerBody body;
      ReadDisplayTimer(msg, &body);
      StartMissionTimer(body.secondsLeft, body.paused != 0);
      break;
    }
    default: break;
  }
}

// One message carries many kinds of change, and the meaning of item, subItem and value depends on
// kind. For ammunition subItem is the type and value the new total, not the amount gained; for
// objectives item is the action.
void InterfaceMgr::OnPlayerInfo(IKRMessage* msg) {
  const PlayerInfoBody info = ReadPlayerInfo(msg);
  // Read once, on the first message, so changing the setting later has no effect in the same
  // process.
  static const bool trace = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "[msg] 103 decoded: kind %u a=%u b=%u value=%.1f\n", static_cast<unsigned>(info.kind),
                 static_cast<unsigned>(info.item), static_cast<unsigned>(info.subItem), static_cast<double>(info.value));
  }
  char text[96];
  // The ammunition's new count stored; the rise named as "Picked up %d %s". `always` (a pickup
  // for certain): a count not known before rises from 0, and one that did not rise still names
  // the ammunition.
  const auto ammoNotice = [&](bool always) {
    // A negative count means not known yet. Going from 30 to 50 shows "Picked up 20" and the name,
    // while a drop from 50 to 30 is stored silently when always is false. The old count must be
    // read before SetAmmoCount replaces it.
    int32_t before = stats_.GetAmmoCount(info.subItem);
    if (always && before < 0) before = 0;
    const int32_t count = ToIntSaturated(info.value, 0);
    stats_.SetAmmoCount(info.subItem, count);
    const char* name = GetAmmoDisplayName(info.subItem);
    if (!name || !name[0]) name = "ammo";
    if (before >= 0 && count > before) {
      std::snprintf(text, sizeof text, "Picked up %d %s",
                    static_cast<int32_t>(int64_t{count} - before > INT32_MAX ? INT32_MAX : count - before), name);
      HudNotice(text);
    } else if (always) {
      std::snprintf(text, sizeof text, "Picked up %s", name);
      HudNotice(text);
    }
  };
  switch (info.kind) {
    case IC_AMMO:
      ammoNotice(false);
      break;
    case IC_WEAPON:
    case IC_WEAPON_AMMO: {
      // Weapon 255 is ammunition alone (an ammunition box, or a weapon pickup's top-up of its
      // default ammunition): the notice names the ammunition, not "a weapon".
      if (info.item == kAmmoAloneWeapon) {
        ammoNotice(true);
        break;
      }
      // The ammunition that comes with a weapon is stored without a notice of its own. The
      // ownership flag is set only for an index within kMaxItems, but the notice is shown either
      // way.
      stats_.SetAmmoCount(info.subItem, ToIntSaturated(info.value, 0));
      if (info.item < CPlayerStats::kMaxItems) stats_.SetWeaponOwned(info.item, true);
      const char* name = GetWeaponDisplayName(info.item);
      std::snprintf(text, sizeof text, "Picked up %s", name && name[0] ? name : "a weapon");
      HudNotice(text);
      break;
    }
    case IC_HEALTH:
    case IC_MAX_HEALTH:
    case IC_ARMOR:
    case IC_MAX_ARMOR: {
      using namespace drev::compat;
      const int index = info.kind == IC_HEALTH       ? kStatHealth
                        : info.kind == IC_MAX_HEALTH ? kStatMaxHealth
                        : info.kind == IC_ARMOR      ? kStatArmour
                                                     : kStatMaxArmour;
      vitals_[index] = info.value;
      drev::compat::SetPlayerStat(index, info.value);
      UpdateVitals();
      break;
    }
    case IC_AIR:
      // Air is kept in the stats, not in vitals_, so it does not pass through the index mapping
      // above.
      stats_.SetAir(info.value);
      UpdateVitals();
      break;
    case IC_OBJECTIVE: {
      stats_.UpdateObjective(info.item, static_cast<uint32_t>(ToIntSaturated(info.value, 0)));
      static constexpr const char* kNotices[] = {"Objective added", "Objective removed", "Objective completed"};
      // The action doubles as the index: 0 added, 1 removed, 2 completed. Any higher value still
      // reaches UpdateObjective but shows no notice.
      if (info.item <= 2) HudNotice(kNotices[info.item]);
      break;
    }
    case IC_MOD:
      if (info.subItem < CPlayerStats::kMaxItems) stats_.SetModOwned(info.subItem, true);
      if (shell_) shell_->GetWeaponModel().MountMods();
      HudNotice("Picked up a weapon mod");
      break;
    case IC_FADE_SCREEN:
      // Only a nonzero subItem ends the level; a plain fade does nothing here.
      if (info.subItem != 0 && shell_) {
        drev::compat::GameLog(0, "[f449-fade-exit] IC_FADE_SCREEN exit=1 -> advance");
        shell_->AdvanceToNextMissionLevel();
      }
      break;
    case IC_RESET_INVENTORY: stats_.ResetInventory(info.item != 0); break;
    case IC_MISSION_TEXT:
      // The value is a string id; zero or less takes the current text away.
      if (info.value > 0) StartMissionText(ToIntSaturated(info.value, 0));
      else ClearMissionText();
      break;
    case IC_MISSION_FAILED: ShowFailureScreen(static_cast<uint32_t>(ToIntSaturated(info.value, 0))); break;
    case IC_INTEL: {
      HudNotice("Intelligence item acquired:");
      // An id below 1 leaves just the heading line.
      if (info.value >= 1) {
        HSTRING h = client_->LoadString(ToIntSaturated(info.value, 0));
        const char* t = h ? static_cast<IKRCSBase*>(client_)->GetStringData(h) : nullptr;
        if (t && t[0]) {
          messages_.AddWrappedMessage(t, 48, client_->GetTime());
          UpdateMessageImage();
        }
        // The text pointer comes from this handle, so the handle is freed only after the message
        // has been added.
        if (h) static_cast<IKRCSBase*>(client_)->FreeString(h);
      }
      break;
    }
    default: break;
  }
}

// Stops what belongs to the world being left. An open decision is closed without sending either of
// its messages, and the notices and vitals are left alone.
void InterfaceMgr::OnExitWorld() {
  StopMissionTimer();
  credits_.Term();
  ClearMissionText();
  subtitles_.Clear();
  decision_.Close();
}

// ---- Loading screen, mission data, small services ----

void InterfaceMgr::ShowLoadingScreen(const char* image) {
  // The name is stored even without a client. The stored copy is cut at 63 characters, while the
  // surface is made from the full path.
  std::snprintf(loadingImage_, sizeof loadingImage_, "%s", image ? image : "");
  if (!client_) return;
  DeleteSurface(loadingBackground_);
  if (image && image[0]) loadingBackground_ = client_->CreateSurfaceFromBitmap(image);
  // Set even when there is no picture or it failed to load, so the loading screen counts as
  // visible without a background.
  loadingScreen_ = true;
}

void InterfaceMgr::HideLoadingScreen() {
  loadingScreen_ = false;
  DeleteSurface(loadingBackground_);
}

bool InterfaceMgr::IsHUDVisible() const {
  return state_ == GS_PLAYING && stats_.IsCrosshairOn() && shell_ && !CinematicLive() &&
         !drev::compat::IsVrModeActive();
}

bool InterfaceMgr::IsVisible() const {
  return loadingScreen_ || state_ == GS_FOLDER || subtitles_.IsActive() || decision_.IsOpen() || missionActive_ ||
         credits_.IsRunning() || FlatHudPieces().Any();
}

InterfaceMgr::FlatPieces InterfaceMgr::FlatHudPieces() const {
  FlatPieces p;
  if (state_ != GS_PLAYING || drev::compat::IsVrModeActive()) return p;
  p.crosshair = stats_.IsCrosshairOn() && shell_ && !CinematicLive();
  // The bar appears only once air has fallen below full, which is 1.0.
  p.airBar = stats_.GetAir() < 1.0f;
  p.messageImage = messages_.Count() > 0;
  // The shell writes the progress of the hold into the same struct while answering whether the
  // ring is shown.
  p.ring = shell_ && shell_->GetAmmoSwitchHold(&p.ringProgress);
  return p;
}

bool InterfaceMgr::SendMissionData(uint8_t applyNow) {
  if (!client_ || missionData_.GetNumWeapons() <= 0) return false;
  IKRMessage* msg = client_->StartMessage(MID_MISSION_DATA);
  if (!msg) return false;
  missionData_.WriteToMessage(client_, msg);
  // The flag follows the mission data in the message, so the reader has to take them in this
  // order.
  client_->WriteMsgU8(msg, applyNow);
  client_->EndMessage(msg, 0);
  return true;
}

bool InterfaceMgr::InitDecision(uint32_t promptId, const char* ids) { return decision_.Init(client_, promptId, ids); }

void InterfaceMgr::SetSunglassMode(int32_t mode) {
  if (mode == sunglassMode_) return;
  if (shell_) {
    // Only steps into or out of mode 2 touch the infrared view: 0 to 2 enables it, 2 to 1 disables
    // it, -1 to 0 does neither. Both cannot happen in one call, since equal modes returned above.
    if (sunglassMode_ == 2) shell_->DisableIRView();
    if (mode == 2) shell_->EnableIRView();
  }
  drev::compat::GameLog(0, "[F1276] sunglass mode %d -> %d (IR now %d)", sunglassMode_, mode, mode == 2 ? 1 : 0);
  sunglassMode_ = mode;
}

IHudFont* InterfaceMgr::GetHudFont() { return res_.GetSmallFont(); }

KRVector InterfaceMgr::GetIRLightScale() const {
  // The layout file is used only while this instance's layout is the process-wide one; otherwise
  // fixed values apply. The light scale fallback is divided down to 0..1 (224 / 255 is about
  // 0.88), whereas the model colour fallback below is not.
  if (CLayoutMgr::Get() == &layout_) return layout_.GetIRLightScale();
  return {224.0f / 255.0f, 32.0f / 255.0f, 32.0f / 255.0f};
}

KRVector InterfaceMgr::GetIRModelColor() const {
  if (CLayoutMgr::Get() == &layout_) return layout_.GetIRModelColor();
  return {96.0f, 32.0f, 0.0f};
}

// A kind other than 1, 2 or 3 has no file and stays silent, as does an empty name or a missing
// sound manager.
void InterfaceMgr::PlayInterfaceSound(int32_t kind) {
  const char* file = kind == 1 ? res_.GetSelectChangeSound() : kind == 2 ? res_.GetSelectSound()
                     : kind == 3 ? res_.GetPageTurnSound()
                                 : nullptr;
  if (!file || !file[0] || !g_pClientSoundMgr) return;
  PlaySoundInfo info;
  info.flags = 0;
  std::snprintf(info.fileName, sizeof info.fileName, "%s", file);
  info.priority = 2;
  info.volume = 100;
  info.pitch = 1.0f;
  g_pClientSoundMgr->PlaySound(&info);
}

void InterfaceMgr::SetBackgroundVisible(bool visible) {
  const ObjectHandle object = menuBackground_.GetObject();
  if (!object || !client_) return;
  const uint32_t flags = client_->GetObjectFlags(object);
  // Changes just the lowest flag bit and keeps the others as the engine reports them.
  client_->SetObjectFlags(object, visible ? flags | 0x1u : flags & ~0x1u);
}

void InterfaceMgr::PlaceMenuBackground() {
  // Does nothing until a camera is known, and nothing once the sprite exists, so repeated calls
  // create a single background.
  if (!camera_ || menuBackground_.GetObject() || !client_) return;
  KRVector pos;
  KRRotation rot;
  client_->GetObjectPos(camera_, &pos);
  client_->GetObjectRotation(camera_, &rot);
  KRVector right, up, forward;
  client_->GetMathInterface()->GetRotationAxes(rot, right, up, forward);
  // The sprite sits along the camera's forward axis, at a distance that grows with the horizontal
  // scale: 200 units at scale 1, 400 at scale 2.
  const float ahead = 200.0f * res_.GetXScale();
  pos = KRVector{pos.x + forward.x * ahead, pos.y + forward.y * ahead, pos.z + forward.z * ahead};
  char sprite[128] = {};
  if (CLayoutMgr::Get() == &layout_) layout_.GetBackSprite(sprite, sizeof sprite);
  if (!sprite[0]) return;
  const float s = CLayoutMgr::Get() == &layout_ ? layout_.GetBackSpriteScale() : 1.0f;
  BSCREATESTRUCT cs;
  cs.rRot = rot;
  cs.vPos = pos;
  // Width and height keep a 4:3 ratio: a layout scale of 1 gives 0.8 by 0.6, a scale of 2 gives
  // 1.6 by 1.2. Initial and final values are equal, so size, colour and alpha do not change over
  // the sprite's life.
  cs.vInitialScale = KRVector{0.8f * s, 0.6f * s, s};
  cs.vFinalScale = cs.vInitialScale;
  cs.vInitialColor = cs.vFinalColor = KRVector{-1, -1, -1};
  cs.fLifeTime = 1000000.0f;
  cs.fInitialAlpha = cs.fFinalAlpha = 1;
  cs.fMinRotateVel = cs.fMaxRotateVel = 1;
  std::snprintf(cs.szFile, sizeof cs.szFile, "%s", sprite);
  cs.dwFlags = 641;
  cs.nType = 3;
  if (menuBackground_.Init(&cs)) menuBackground_.CreateObject(client_);
}

void InterfaceMgr::AddInterfaceAttachment(CSpecialFX* effect, int32_t kind) {
  // When the list is full the effect is neither recorded nor animated, and the caller is not told.
  // The list holds plain pointers and does not own them, so an effect should be removed before it
  // is destroyed.
  if (!effect || attachmentCount_ >= kMaxAttachments) return;
  attachments_[attachmentCount_++] = effect;
  const ObjectHandle object = effect->GetObject();
  static constexpr const char* kAnimations[] = {"Interface", "World", "Hand"};
  if (!object || !client_ || kind < 0 || kind > 2) return;
  // An index of -1 means the model has no such animation at this point; the name is then left with
  // the object as a pending one.
  const uint32_t anim = client_->GetAnimIndex(object, kAnimations[kind]);
  if (anim != static_cast<uint32_t>(-1)) client_->SetModelAnimation(object, anim);
  else drev::compat::SetPendingAnimationName(object, kAnimations[kind]);
}

int32_t InterfaceMgr::RemoveInterfaceAttachment(CSpecialFX* effect) {
  for (int32_t i = 0; i < attachmentCount_; ++i) {
    if (attachments_[i] != effect) continue;
    // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
    // Only the first match goes if an effect was added twice, and an unknown effect leaves the
    // count unchanged.
    attachments_[i] = attachments_[attachmentCount_ - 1];
    attachments_[--attachmentCount_] = nullptr;
    break;
  }
  return attachmentCount_;
}
