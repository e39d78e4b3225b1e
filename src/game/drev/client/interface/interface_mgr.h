#pragma once
// InterfaceMgr: everything the game client shows in 2D and the client's game-state machine:
// the splash picture and logo movies, the menus (folder manager), the loading and failure
// screens, the HUD (crosshair, air bar, notices, vitals, mission timer, typed mission text,
// decision window, subtitles), the credits, and the VR reticle and tutorial signs. The client
// shell forwards its keys, mouse, messages, update and draw.
#include <cstdint>
#include <string>

#include "drev/shared/attach_bute_mgr.h"
#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/interface/credits.h"
#include "drev/client/interface/decision_window.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/hud_font.h"
#include "drev/client/hud_messages.h"
#include "hud_slots.h"
#include "ikr_client.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/shared/mission_data.h"
#include "drev/client/interface/player_stats.h"
#include "drev/client/subtitles.h"

class CSpecialFX;

enum GameState : int32_t {
  GS_NONE = 0,
  GS_PLAYING = 1,
  GS_LOADING = 2,
  GS_SPLASH = 3,
  GS_FOLDER = 7,
  GS_MOVIES = 11,
};

class CGameClientShell;

class InterfaceMgr {
 public:
  // The vitals drawn as text: health, armour and air (the mission timer is drawn apart).
  static constexpr int kVitalTexts = drev::compat::kVitalTimerImage;

  static constexpr int kMaxAttachments = 20;
  static constexpr int kLogoMovies = 4;

  explicit InterfaceMgr(CGameClientShell* shell);
  ~InterfaceMgr();
  InterfaceMgr(const InterfaceMgr&) = delete;
  InterfaceMgr& operator=(const InterfaceMgr&) = delete;

  // The manager of the running client, null outside Init .. Term.
  static InterfaceMgr* Get();

  bool Init(IKRClient* client);
  void Term();
  bool IsInitialized() const { return client_ != nullptr; }
  void Update();
  // 0 without an engine client.
  int Draw();
  // SDL scancodes; true when handled.
  bool OnKeyDown(int32_t scancode, int32_t repeat = 0);
  bool OnKeyUp(int32_t scancode);
  // Typed characters go to the current folder (the feedback form's text).
  bool OnChar(uint32_t character);
  // The folders' mouse (screen-surface coordinates).
  void OnLButtonDown(int32_t x, int32_t y);
  void OnLButtonUp(int32_t x, int32_t y);
  void OnMouseMove(int32_t x, int32_t y);
  void OnMouseWheel(int32_t delta);
  // Server messages the client shell passes on: 103 (player info), 127, 170 and 242.
  void OnMessage(uint8_t id, IKRMessage* msg);
  void OnExitWorld();

  int32_t GetGameState() const { return state_; }
  bool IsInFolders() const { return state_ == GS_FOLDER; }
  // Logs "[gstate] %d -> %d" when the state changes; always true.
  bool ChangeState(int32_t state);
  // The current folder id, 0 when none.
  int32_t GetCurrentFolder() const { return folders_.GetCurrentFolderID(); }
  // Game state 7 and that folder.
  void SwitchToFolder(int32_t folder);
  // Unless folder 48 is current: out of the world, game state 7, folder 48 with the message.
  // False when it was current already.
  bool ShowFailureScreen(uint32_t messageId);
  uint32_t GetFailureMessage() const { return failureMessage_; }
  // One line shown under the menus (a load that came to nothing says so) until the game
  // state leaves the menus.
  void ShowFolderNotice(const char* text);
  const char* GetFolderNotice() const { return folderNotice_; }
  static constexpr uint32_t kFolderNoticeColour = 0xff8c50;

  void ShowLoadingScreen(const char* image);
  void HideLoadingScreen();
  bool IsLoadingScreenVisible() const { return loadingScreen_; }
  const char* GetLoadingScreenImage() const { return loadingImage_; }
  // Anything the 2D layer draws is up: the loading screen, the folders, the subtitles, an open
  // decision, the mission text, the credits or a flat HUD piece in play (the crosshair flag
  // hides only the crosshair).
  bool IsVisible() const;
  // In play with the crosshair on, a shell, no cinematic camera and VR mode off.
  bool IsHUDVisible() const;

  // Message 185 from the mission data when it holds any weapons; false otherwise.
  bool SendMissionData(uint8_t applyNow);
  void SetCameraHandle(ObjectHandle camera) { camera_ = camera; }
  ObjectHandle GetCameraHandle() const { return camera_; }
  void ClearEscapeSkipLatch() { escapeSkip_ = false; }
  // Message 25: false when the window cannot show the decision (the shell then answers 50).
  bool InitDecision(uint32_t promptId, const char* ids);

  // Sunglass view mode (-1 none, 0 camera, 1 mine detector, 2 infrared).
  void SetSunglassMode(int32_t mode);
  int32_t GetSunglassMode() const { return sunglassMode_; }
  bool IsCrosshairDynamic() { return stats_.IsCrosshairDynamic(); }
  // The small interface font for the HUD helpers; null without fonts.
  IHudFont* GetHudFont();
  KRVector GetIRLightScale() const;
  KRVector GetIRModelColor() const;

  // 1 selection moved, 2 a control changed, 3 page turn or back.
  void PlayInterfaceSound(int32_t kind);
  void AddInterfaceAttachment(CSpecialFX* effect, int32_t kind);
  int32_t RemoveInterfaceAttachment(CSpecialFX* effect);
  int32_t AttachmentCount() const { return attachmentCount_; }

  // ---- HUD text panels ----
  void UpdateMessageImage();
  void UpdateVitals();
  void UpdateMissionTimer();
  void StartMissionTimer(float seconds, bool paused);
  void StopMissionTimer();
  void StartMissionText(int32_t stringId);
  void ClearMissionText();
  void DrawMissionText(SurfaceHandle screen);
  void KillTypeSound();
  const char* MissionText() const { return missionText_; }
  bool IsMissionTextActive() const { return missionActive_; }
  float Vital(int i) const { return vitals_[i]; }
  const char* VitalText(int i) const { return vitalText_[i]; }
  SurfaceHandle VitalSurface(int i) const { return vitalSurface_[i]; }
  int32_t VitalVersion(int i) const { return vitalVersion_[i]; }
  SurfaceHandle MessageImage() const { return messageImage_; }
  bool IsTimerActive() const { return timerActive_; }
  int32_t TimerShown() const { return timerShown_; }
  int32_t TimerVersion() const { return timerVersion_; }
  SurfaceHandle TimerSurface() const { return timerSurface_; }

  // The headset's reticle and the training levels' signs (nothing outside VR mode).
  void UpdateVrAim();
  void UpdateTutorialSigns();
  uint32_t SignKey() const { return signKey_; }

  // Credits' VR panel.
  void RenderCreditsPanel(CGameFont* font, const CCreditPage& page, float alpha, const float placement[3]);
  void HideCreditsPanel();

  CPlayerStats& PlayerStats() { return stats_; }
  CMissionData& MissionData() { return missionData_; }
  HUDMessageList& Messages() { return messages_; }
  CSubtitles& Subtitles() { return subtitles_; }
  CDecisionWindow& Decision() { return decision_; }
  CCredits& Credits() { return credits_; }
  CFolderMgr& Folders() { return folders_; }
  CLayoutMgr& Layout() { return layout_; }
  CInterfaceResMgr& Resources() { return res_; }
  CGameClientShell* Shell() const { return shell_; }
  IKRClient* Client() const { return client_; }

  // Logo movie i (0..3) in video slot 0: true when it started.
  bool PlayIntroMovie(int32_t index);
  void NextIntroMovie();
  static const char* LogoMovieName(int32_t index);

 private:
  // The flat HUD pieces the draw shows this frame (none in VR mode).
  struct FlatPieces {
    bool crosshair = false, airBar = false, messageImage = false, ring = false;
    float ringProgress = 0;
    bool Any() const { return crosshair || airBar || messageImage || ring; }
  };
  FlatPieces FlatHudPieces() const;
  bool InWorld() const;
  bool CinematicLive() const;
  void DeleteSurface(SurfaceHandle& surface);
  void HudNotice(const char* text);
  void OnPlayerInfo(IKRMessage* msg);
  void DrawLoadingScreen();
  void DrawFolderNotice(SurfaceHandle screen);
  void PlaceMenuBackground();
  void SetBackgroundVisible(bool visible);
  void DrawSplash();
  void RenderMissionTextPanel(CGameFont* font, int32_t shown, float alpha);
  void PublishMissionTextPanel();

  CGameClientShell* shell_;
  IKRClient* client_ = nullptr;
  int32_t state_ = GS_NONE;
  int32_t sunglassMode_ = -1;
  uint32_t failureMessage_ = 0;
  char folderNotice_[128] = {};
  bool escapeSkip_ = false;
  ObjectHandle camera_ = 0;
  CLayoutMgr layout_;
  CInterfaceResMgr res_;
  // The attachment records the menu characters' dressing reads (the process-wide one while
  // no other instance holds the file).
  CAttachButeMgr attach_;
  CFolderMgr folders_;
  CPlayerStats stats_;
  CMissionData missionData_;
  HUDMessageList messages_;
  CSubtitles subtitles_;
  CDecisionWindow decision_;
  CCredits credits_;
  CSpecialFX* attachments_[kMaxAttachments] = {};
  CBaseScaleFX menuBackground_;
  int32_t attachmentCount_ = 0;
  SurfaceHandle splash_ = 0;
  int32_t splashUpdates_ = 0;
  bool moviesWarmed_ = false;
  int32_t movieIndex_ = 0;
  SurfaceHandle loadingBackground_ = 0;
  bool loadingScreen_ = false;
  char loadingImage_[64] = {};

  // HUD notice image.
  SurfaceHandle messageImage_ = 0;
  int32_t messageWidth_ = 0, messageHeight_ = 0;
  uint32_t messageCounter_ = UINT32_MAX;
  // Vitals: the player's values by drev::compat::PlayerStat; the text images by
  // drev::compat::VitalImage.
  float vitals_[drev::compat::kPlayerStats] = {};
  SurfaceHandle vitalSurface_[kVitalTexts] = {};
  int32_t vitalWidth_[kVitalTexts] = {}, vitalHeight_[kVitalTexts] = {}, vitalVersion_[kVitalTexts] = {};
  char vitalText_[kVitalTexts][8] = {};
  bool lowHealth_ = false;
  // Mission timer.
  float timerDuration_ = 0, timerStart_ = 0;
  bool timerPaused_ = false, timerActive_ = false;
  int32_t timerShown_ = -1, timerVersion_ = 0;
  SurfaceHandle timerSurface_ = 0;
  int32_t timerWidth_ = 0, timerHeight_ = 0;
  // Mission text.
  char missionText_[1024] = {};
  bool missionActive_ = false;
  float missionStart_ = 0, missionTypingEnd_ = 0, letterDelay_ = 0.05f, fadeDelay_ = 1, fadeTime_ = 2;
  int32_t missionX_ = 0, missionY_ = 0;
  uintptr_t typeSound_ = 0;
  SurfaceHandle missionPanel_ = 0;
  int32_t missionPanelWidth_ = 0, missionPanelHeight_ = 0, missionPanelVersion_ = 0;
  int32_t missionCachedShown_ = -1, missionCachedAlpha_ = -1;
  // Tutorial sign labels.
  uint32_t signKey_ = 0;
  SurfaceHandle labels_[8] = {};
  int32_t labelVersion_ = 0;
  // Credits' VR panel.
  SurfaceHandle creditsPanel_ = 0;
  int32_t creditsWidth_ = 0, creditsHeight_ = 0, creditsVersion_ = 0;
  uint32_t creditsKey_ = 0;
  float creditsPlacement_[3] = {};
};

// The 32 commands the player may rebind, each with its default key (an SDL scancode; 1, 2
// and 3 the left, right and middle mouse buttons), its name string id and its group (the
// page of the key binding screen).
struct KeyBindingEntry {
  int32_t nameId;
  int32_t command;
  int32_t stringId;
  int32_t group;
  int32_t key;
};
inline constexpr int kKeyBindingCount = 32;
extern const KeyBindingEntry kKeyBindings[kKeyBindingCount];
void ApplyDefaultKeyBindings();
void LoadKeyBindings();
void SaveAllKeyBindings();
void SaveKeyBinding(int32_t command);
// "[ unassigned ]", "Left Mouse", "Right Mouse", "Middle Mouse" or SDL's name ("?" when none).
std::string GetBindingKeyName(int32_t key);
// Whether a file system entry exists there ('\' read as '/').
bool PathExists(const char* path);
