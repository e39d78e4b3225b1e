#pragma once
// WeaponModel: the client side of the weapon the player holds. It keeps the current weapon and
// ammunition with the shots left in the clip, runs the fire gate (fire delay, single-shot
// weapons, reload and select states), sends the fire messages to the server (which fires the
// real weapon), tracks the aiming perturbation from movement and turning and, in VR, shows the
// player-view model with its mods, the ammunition counter on the gun and the gadget targets.
// Flat play shows the same view model for display only: it animates and hides as in VR, but the
// game's rules (fire position, animation-bound states) keep their no-view-model course.
// Its extras (weapon_extras.cpp): mounted mods, the scope lens, the sunglasses zoom, VR throws
// and melee strikes, and the display names of weapons and ammunition.
//
// The shell is reached through WeaponModelHost; without one the weapon model works on its own
// ("no shell": owned counts -1, no mods, no sunglass mode, perturbation published as it is).
#include <cstdint>

#include "ikr_client.h"

struct AmmoRecord;
struct WeaponRecord;
struct AnimTracker;
class IHudFont;

// What the weapon model asks of the client shell and the pieces it owns (the player
// statistics, the interface, the movement).
class WeaponModelHost {
 public:
  virtual ~WeaponModelHost() = default;
  // The owned count of an ammunition, -1 when the player statistics do not know it.
  virtual int32_t GetOwnedAmmoCount(int32_t ammo) = 0;
  // The player statistics' owned-mod flag (ids 0..63).
  virtual bool IsModOwned(int32_t mod) = 0;
  // The current weapon ran dry: the shell picks other ammunition or another weapon.
  virtual void OnWeaponEmpty() = 0;
  // The interface's sunglasses view mode (-1 none, 0 camera, 1 mine detector, 2 infrared).
  virtual void SetSunglassMode(int32_t mode) = 0;
  virtual bool IsCrosshairDynamic() = 0;
  // The reload hold's progress toward an ammunition switch; whether another ammunition exists.
  virtual bool GetAmmoSwitchHold(float* progress) = 0;
  // The HUD font; null while there is none.
  virtual IHudFont* GetHudFont() = 0;
  // The shell's second pitch and yaw (radians).
  virtual void GetViewAngles(float* pitch, float* yaw) = 0;
  // The movement: speed over the run speed, the run command, the zip-cord pull.
  virtual float GetSpeedFraction() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsOnZipCord() = 0;
  virtual void StartZipCord(ObjectHandle target) = 0;
  // The model style of the player's character effect (0 without one).
  virtual int32_t GetPlayerModelStyle() = 0;
  // The index of the mission being played.
  virtual int32_t GetMissionIndex() = 0;
  virtual bool IsInWorld() = 0;
  // Player states of message 105 (2 dead, 3 dying).
  virtual int32_t GetPlayerState() = 0;
  virtual bool IsCinematicLive() = 0;
};

// The model service calls the view model needs (the engine's ModelManager in the program).
class ViewModelService {
 public:
  virtual ~ViewModelService() = default;
  virtual bool FindSocket(ObjectHandle object, const char* socket) = 0;
  // The object's main animation tracker, null when there is none.
  virtual AnimTracker* GetMainTracker(ObjectHandle object) = 0;
  // A key of the current animation whose command starts with the word (followed by the end or
  // a blank) becomes the pending seek; false when there is none.
  virtual bool SeekToKeyCommand(AnimTracker* tracker, const char* word) = 0;
  // The animation jumps to the pending seek, which is cleared.
  virtual void ApplyPendingSeek(AnimTracker* tracker) = 0;
};
// The service over the engine's ModelManager (null: none).
ViewModelService* GetEngineViewModelService();

class WeaponModel {
 public:
  enum State : int32_t {
    kIdle = 0,
    kThrowWindup = 2,
    kFiring = 3,
    kReloading = 5,
    kDryFire = 6,
    kSelecting = 7,
  };
  static constexpr float kDryFireInterval = 0.35f;
  static constexpr float kScopeLensStrong = 7.0f, kScopeLensPlain = 20.0f;
  static constexpr float kMeleeProbeLength = 96.0f;
  static constexpr float kMeleeSwingSpeed = 2.8f;
  static constexpr float kThrowSpeedMin = 60.0f, kThrowSpeedMax = 2000.0f;

  WeaponModel() = default;
  ~WeaponModel();
  WeaponModel(const WeaponModel&) = delete;
  WeaponModel& operator=(const WeaponModel&) = delete;

  // The shell, the engine client and the model service (each may be null).
  void Init(IKRClient* client, WeaponModelHost* host, ViewModelService* models);
  void SetModelService(ViewModelService* models) { models_ = models; }

  // The weapon (and its ammunition) becomes current; the clip argument counts only for a
  // weapon without a record.
  void Create(IKRClient* client, int32_t weapon, int32_t ammo, int32_t clip = 0);
  // Another ammunition of the current weapon's list (the switch flag is not used).
  void ChangeAmmo(int32_t ammo, int32_t switchFlag);
  // Fills the clip from the owned count (or count when it is 0 or more); the count used.
  int32_t Reload(bool play = true, int32_t count = -1, bool force = false);
  // One client step in play: the state afterwards.
  int32_t Update(const KRVector& position, const KRRotation& rotation, bool fire, int32_t alternate);
  void SetVisible(bool show);
  // No weapon: the view model goes, both ids -1.
  void Reset();

  bool IsSunglasses() const;
  // The first object hit along the direction (times the weapon's range) that the current
  // gadget acts on; 0 when none.
  ObjectHandle FindGadgetTarget(const KRVector& position, const KRVector& direction, bool log);
  // The aiming spread for the crosshair, lowered by a supporting second hand in VR.
  float GetPerturb() const;

  // The view model, rebuilt from the current weapon: a rule-bearing one in VR, a display-only
  // one in flat play.
  void CreatePVModel();
  void RemovePVModel();
  // The animation's name in the current ammunition's animation set.
  const char* RemapAnimation(const char* name) const;
  bool PlayAnimation(const char* name, bool looping);

  // ---- Extras (weapon_extras.cpp) ----
  void MountMods();
  void RemoveMods();
  bool HasSilencer() const;
  void UpdateScope();
  // The per-step extras before the weapon's own update: sunglasses zoom, VR throw, melee.
  void UpdateExtras();
  bool IsThrowHeld() const { return throwHeld_; }
  int32_t GetSunglassesZoomLevel() const { return zoomLevel_; }

  // ---- State ----
  int32_t GetWeaponId() const { return weaponId_; }
  int32_t GetAmmoId() const { return ammoId_; }
  const WeaponRecord* GetWeaponRecord() const { return weapon_; }
  const AmmoRecord* GetAmmoRecord() const { return ammo_; }
  // A weapon is current.
  bool IsUp() const { return weaponId_ >= 0; }
  int32_t GetState() const { return state_; }
  int32_t GetClip() const { return clip_; }
  int32_t GetPendingClip() const { return pendingClip_; }
  float GetRawPerturb() const { return perturb_; }
  bool IsVisible() const { return visible_; }
  float GetNextFireTime() const { return nextFireTime_; }
  // The view model's object (0 while there is none) and the mod models by type.
  ObjectHandle GetModelObject() const { return viewModel_; }
  // The view model is flat play's: drawn and animated, never consulted by the rules.
  bool IsDisplayOnlyModel() const { return viewModel_ != 0 && displayOnly_; }
  ObjectHandle GetModObject(int type) const { return type >= 0 && type < 3 ? mods_[type] : 0; }
  SurfaceHandle GetAmmoCounterSurface() const { return counterSurface_; }
  const char* GetAmmoCounterKey() const { return counterKey_; }
  int32_t GetAmmoCounterVersion() const { return counterVersion_; }

  // The owned mod of a type on the current weapon: the first owned id of its list whose
  // record has that type; -1 when none.
  int32_t FindOwnedMod(int32_t type) const;

 private:
  void UpdateSunglassMode();
  void UpdatePerturb();
  void InitPerturbConsoleVars();
  void DrawAmmoCounter(int32_t clip, int32_t reserve, bool gadget, const char* label);
  void HideCounter();
  int32_t OwnedCount(int32_t ammo) const;
  void Fire(bool alternate);
  void DryFire();
  void SendFire(const KRVector& from, const KRVector& view, const KRVector& direction, uint8_t alternate,
                uint8_t spread, int32_t ammoType, ObjectHandle target, float throwSpeed, int32_t ammoId,
                uint32_t timeMs);
  // A time of the client's clock in the whole milliseconds a fire message carries.
  static uint32_t TimeInMs(float seconds) { return static_cast<uint32_t>(seconds * 1000.0f); }
  bool LogLimited(float* last);
  bool AmmoListHas(int32_t ammo) const;
  void SetObjectVisible(ObjectHandle object, bool show);
  ObjectHandle CreateModelObject(const char* file, const char* skin0, const char* skin1);
  // The view model the rules consult: VR's, none in flat play.
  ObjectHandle RulesModel() const { return displayOnly_ ? 0 : viewModel_; }
  // Extras.
  void UpdateSunglassesZoom();
  void UpdateThrow();
  void UpdateMeleeStrike();
  void StartThrowWindup();
  void ReleaseThrow();
  void ThrowWeapon();
  int32_t MeleeAmmoId();

  IKRClient* client_ = nullptr;
  WeaponModelHost* host_ = nullptr;
  ViewModelService* models_ = nullptr;

  ObjectHandle viewModel_ = 0;
  // Flat play's view model: its animations are for show (the states do not wait on them) and
  // the rules take the view position for the muzzle.
  bool displayOnly_ = false;
  // A one-off animation shows on the display-only model: the idle loop follows when it ends.
  bool showIdleAfter_ = false;
  ObjectHandle mods_[3] = {0, 0, 0};
  int32_t weaponId_ = -1, ammoId_ = -1;
  const WeaponRecord* weapon_ = nullptr;
  const AmmoRecord* ammo_ = nullptr;
  int32_t state_ = kIdle;
  int32_t clip_ = 0, pendingClip_ = 0;
  // The shot that emptied the clip left the server reloading it: the client's clip follows
  // with the count that shot left once its fire state is over.
  bool reloadOwed_ = false;
  int32_t owedCount_ = -1;
  float perturb_ = 0;
  float lastPitch_ = 0, lastYaw_ = 0;
  bool visible_ = true;
  KRVector position_;
  KRRotation rotation_;
  float nextFireTime_ = 0;
  // The time the last shot's message carried (while shotSent_).
  uint32_t lastShotMs_ = 0;
  bool shotSent_ = false;
  bool fireLatch_ = false;
  // The ammunition counter image.
  SurfaceHandle counterSurface_ = 0;
  int32_t counterWidth_ = 0, counterHeight_ = 0;
  char counterKey_[48] = {};
  int32_t counterVersion_ = 0;
  // Once-a-second logs of blocked fire.
  float blockedStateLog_ = -1e9f, blockedClipLog_ = -1e9f;
  bool perturbVarsReady_ = false;

  // Extras' state (one player).
  bool throwHeld_ = false;
  int32_t zoomLevel_ = 0;
  bool activateWasOn_ = false;
  int32_t meleeAmmo_ = -2;  // -2 not looked up yet, -1 none named "Melee"
};

// The shell's weapon model's extras (nothing without a shell).
void UpdateWeaponExtras();
bool IsThrowHeld();
int32_t GetSunglassesZoomLevel();

// Display names for the interface: the string of the record's NameId, else its Name, else "".
// The text stays valid until the next call of the same function.
const char* GetAmmoDisplayName(int32_t ammo);
const char* GetWeaponDisplayName(uint8_t weapon);

// Weapons that fire once per trigger pull ("P38", "Revolver", "Luger", "Contender").
bool IsSingleShotWeapon(const WeaponRecord* weapon);
