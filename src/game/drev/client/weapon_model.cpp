// WeaponModel: the current weapon and clip, the view model, the fire gate with its messages,
// the perturbation and the ammunition counter image.
#include "drev/client/weapon_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "drev/shared/game_helpers.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/client/hud_font.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/shared/model_bute_mgr.h"
#include "model_manager.h"
#include "drev/shared/weapon_mgr.h"

namespace {

constexpr const char* kSunglasses = "Sunglasses";
// The mission whose bare hands are the space suit's.
constexpr int32_t kSpaceMission = 19;
constexpr const char* kSpaceHandsModel = "guns\\models_pv\\SpaceChop_pv.abc";
constexpr uint32_t kEnvironmentMapFlag = 0x20;
// Gadget targets are looked for along query flags 7.
constexpr uint32_t kGadgetQueryFlags = 7;
constexpr uint32_t kCounterGadgetColour = 0x35D9FF, kCounterColour = 0xFFC020;

// Read once and kept, so a change of the setting takes effect only after a restart.
bool MessageTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  return on;
}

bool NameIs(const char* name, const char* wanted) { return name && drev::compat::CompareNoCase(name, wanted) == 0; }

const CWeaponMgr* Weapons() { return CWeaponMgr::Instance(); }

// Type 0 ammunition that does harm by touch: poison, sleeping and melee.
bool IsTouchAmmo(const AmmoRecord* ammo) {
  return ammo && ammo->eType == AMMO_TYPE_VECTOR &&
         (ammo->eInstDamageType == DT_POISON || ammo->eInstDamageType == DT_SLEEPING ||
          ammo->eInstDamageType == DT_MELEE);
}

// The bare hands the sunglasses are held in: the first weapon whose default ammunition is melee
// and which has a view model.
const WeaponRecord* BareHandsRecord() {
  const CWeaponMgr* weapons = Weapons();
  if (!weapons) return nullptr;
  for (int32_t id = 0; id < weapons->GetNumWeapons(); ++id) {
    const WeaponRecord* w = weapons->GetWeapon(id);
    if (!w || !w->szPVModel[0]) continue;
    const AmmoRecord* a = weapons->GetAmmo(w->nDefaultAmmoType);
    if (a && a->eInstDamageType == DT_MELEE) return w;
  }
  return nullptr;
}

// Null gives an empty string and longer text is cut to size - 1 characters. size must be at least
// 1 for the terminator.
void CopyCut(char* to, size_t size, const char* from) {
  const size_t n = from ? strnlen(from, size - 1) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = 0;
}

// Turns the model manager's result codes into plain true, false or null for WeaponModel. It
// borrows the manager and does not delete it.
class EngineViewModelService final : public ViewModelService {
 public:
  explicit EngineViewModelService(ModelManager* models) : models_(models) {}
  bool FindSocket(ObjectHandle object, const char* socket) override {
    uint64_t index = 0;
    return models_->FindSocket(object, socket, &index) == KR_OK;
  }
  AnimTracker* GetMainTracker(ObjectHandle object) override {
    AnimTracker* tracker = nullptr;
    return models_->GetMainTracker(object, &tracker) == KR_OK ? tracker : nullptr;
  }
  bool SeekToKeyCommand(AnimTracker* tracker, const char* word) override {
    return models_->SeekToKeyCommand(tracker, word) == KR_OK;
  }
  void ApplyPendingSeek(AnimTracker* tracker) override { models_->ApplyPendingSeek(tracker); }

  ModelManager* models_;
};

}  // namespace

ViewModelService* GetEngineViewModelService() {
  IKRClient* client = g_pKRClient;
  ModelManager* models = client ? client->GetModelManager() : nullptr;
  if (!models) return nullptr;
  static EngineViewModelService service(models);
  // The static is built only on the first call, so the pointer is refreshed here in case the
  // client's manager has changed since.
  service.models_ = models;
  return &service;
}

// Update pairs this with fireLatch_: these weapons fire once per press, the others keep firing
// while the trigger is held.
bool IsSingleShotWeapon(const WeaponRecord* weapon) {
  if (!weapon) return false;
  for (const char* name : {"P38", "Revolver", "Luger", "Contender"})
    if (NameIs(weapon->szName, name)) return true;
  return false;
}

// Reset removes the objects and the counter surface through client_, so a client set here must
// outlive the model.
WeaponModel::~WeaponModel() { Reset(); }

void WeaponModel::Init(IKRClient* client, WeaponModelHost* host, ViewModelService* models) {
  client_ = client;
  host_ = host;
  models_ = models;
}

// ---- Making a weapon current ----

bool WeaponModel::AmmoListHas(int32_t ammo) const {
  // False without a weapon as well, which ChangeAmmo relies on before it reads weapon_.
  if (!weapon_) return false;
  const int32_t n = std::min(weapon_->nNumAmmoTypes, WeaponRecord::kMaxAmmo);
  for (int32_t i = 0; i < n; ++i)
    if (weapon_->aAmmoTypes[i] == ammo) return true;
  return false;
}

// -1 means the count is unknown and is not the same as 0: callers treat an unknown count as no
// limit, and 0 as nothing left.
int32_t WeaponModel::OwnedCount(int32_t ammo) const { return host_ ? host_->GetOwnedAmmoCount(ammo) : -1; }

// Ammunition outside the weapon's list is replaced by its default. The clip argument counts only
// when the weapon has no record; otherwise the clip is worked out from the weapon and the owned
// count.
void WeaponModel::Create(IKRClient* client, int32_t weapon, int32_t ammo, int32_t clip) {
  if (client) client_ = client;
  const CWeaponMgr* weapons = Weapons();
  weaponId_ = weapon;
  ammoId_ = ammo;
  reloadOwed_ = false;
  weapon_ = weapons ? weapons->GetWeapon(weapon) : nullptr;
  if (weapon_ && !AmmoListHas(ammoId_)) ammoId_ = weapon_->nDefaultAmmoType;
  ammo_ = weapons ? weapons->GetAmmo(ammoId_) : nullptr;
  if (weapon_) {
    clip_ = weapon_->nShotsPerClip;
    const int32_t owned = OwnedCount(ammoId_);
    // With 8 shots per clip, 5 owned gives a clip of 5, 30 owned gives 8, and an unknown count
    // leaves 8.
    if (!weapon_->bInfiniteAmmo && owned >= 0 && weapon_->nShotsPerClip >= owned) clip_ = owned;
  } else {
    clip_ = clip;
  }
  pendingClip_ = clip_;
  nextFireTime_ = 0;
  // The fire delay of the weapon before does not hold back the first shot of this one.
  shotSent_ = false;
  fireLatch_ = false;
  state_ = kIdle;
  drev::compat::GameLog(0, "[F178] WeaponModel::Create weapon=%d ammo=%d clip=%d delay=%u wData=%p aData=%p", weaponId_,
                        ammoId_, clip_, weapon_ ? static_cast<unsigned>(weapon_->nFireDelay) : 0u,
                        static_cast<const void*>(weapon_), static_cast<const void*>(ammo_));
  // Comes after state_ was set to idle, because the select animation may move it on to kSelecting.
  CreatePVModel();
  if (host_) UpdateSunglassMode();
}

bool WeaponModel::IsSunglasses() const { return weapon_ && NameIs(weapon_->szName, kSunglasses); }

void WeaponModel::UpdateSunglassMode() {
  // -1 turns the mode off: it stays for ammunition that is no gadget and for gadgets not listed
  // below.
  int32_t mode = -1;
  if (ammo_ && ammo_->eType == AMMO_TYPE_GADGET) {
    switch (ammo_->eInstDamageType) {
      case DT_GADGET_CAMERA: mode = 0; break;
      case DT_GADGET_MINE_DETECTOR: mode = 1; break;
      case DT_GADGET_INFRA_RED: mode = 2; break;
      default: break;
    }
  }
  if (host_) host_->SetSunglassMode(mode);
}

// ---- The view model ----

ObjectHandle WeaponModel::CreateModelObject(const char* file, const char* skin0, const char* skin1) {
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = FLAG_VISIBLE;
  CopyCut(ocs.fileName, sizeof ocs.fileName, file);
  CopyCut(ocs.skinNames[0], sizeof ocs.skinNames[0], skin0);
  CopyCut(ocs.skinNames[1], sizeof ocs.skinNames[1], skin1);
  ObjectHandle handle = 0;
  client_->CreateObject(&handle, &ocs);
  return handle;
}

// Flags are written only when the visible bit really changes; the other bits are kept and a handle
// of 0 is ignored.
void WeaponModel::SetObjectVisible(ObjectHandle object, bool show) {
  if (!object || !client_) return;
  const uint32_t flags = client_->GetObjectFlags(object);
  const uint32_t wanted = show ? flags | FLAG_VISIBLE : flags & ~static_cast<uint32_t>(FLAG_VISIBLE);
  if (wanted != flags) client_->SetObjectFlags(object, wanted);
}

void WeaponModel::CreatePVModel() {
  if (!client_ || !weapon_) return;
  // The old model, its mods and the counter surface go first, since viewModel_ is overwritten
  // below and nothing else here holds the old handle.
  RemovePVModel();
  const bool vr = drev::compat::IsVrModeActive();
  // For the sunglasses the model, skin and view offset come from the bare hands' record, while the
  // name key, grip info and environment flag still come from weapon_.
  const WeaponRecord* source = IsSunglasses() ? BareHandsRecord() : weapon_;
  if (!source || !source->szPVModel[0]) return;
  int32_t style = host_ ? host_->GetPlayerModelStyle() : 0;
  std::string hands;
  if (const CModelButeMgr* models = CModelButeMgr::Instance()) hands = models->GetHandsSkinFile(style);
  const char* model = source->szPVModel;
  std::string skin0 = source->szPVSkin;
  // The skin name "Hands" is a marker, matched with its case, for the skin of the player's model
  // style. Only such models are swapped for the space suit's hands; the second skin is the hands
  // skin in either case.
  if (std::strcmp(source->szPVSkin, "Hands") == 0) {
    skin0 = hands;
    if (host_ && host_->GetMissionIndex() == kSpaceMission) model = kSpaceHandsModel;
  }
  viewModel_ = CreateModelObject(model, skin0.c_str(), hands.c_str());
  // Must be set before the Select animation below, because PlayAnimation reads it to decide
  // whether the animation may drive the state.
  displayOnly_ = !vr;
  if (!viewModel_) {
    drev::compat::GameLog(1, "[F178] PV model '%s' failed to create", source->szPVModel);
    return;
  }
  const uint32_t flags = client_->GetObjectFlags(viewModel_);
  client_->SetObjectFlags(viewModel_, weapon_->bEnvironmentMap ? flags | kEnvironmentMapFlag
                                                               : flags & ~kEnvironmentMapFlag);
  drev::compat::SetWeaponModelObject(viewModel_);
  const KRVector& place = source->vPos;
  // An offset of exactly (0, 0, 0) counts as none given, and the bridge gets null.
  const bool placed = place.x != 0 || place.y != 0 || place.z != 0;
  drev::compat::SetWeaponViewOffset(placed ? &place : nullptr);
  // visible_ outlives the single model, so a weapon that comes up while hidden starts hidden.
  if (!visible_) {
    SetObjectVisible(viewModel_, false);
    for (ObjectHandle mod : mods_) SetObjectVisible(mod, false);
  }
  drev::compat::SetWeaponNameKey(weapon_->szName);
  drev::compat::SetWeaponGripInfo(true, weapon_->nAniType, weapon_->bGadget != 0);
  // The state changes only when the animation plays and counts. A display-only model shows it too,
  // but the weapon stays idle and ready.
  if (PlayAnimation(RemapAnimation("Select"), false)) state_ = kSelecting;
  if (displayOnly_) {
    drev::compat::GameLog(0, "[weapon] flat view weapon '%s' up (skins '%s' + '%s')", model, skin0.c_str(),
                          hands.c_str());
    return;
  }
  drev::compat::GameLog(0, "[F178] PV model '%s' up (skins '%s' + '%s')", model, skin0.c_str(), hands.c_str());
  MountMods();
}

// Takes the mods off first, then clears what the bridge was told about the weapon, and only then
// removes the object. It can be called with nothing up.
void WeaponModel::RemovePVModel() {
  RemoveMods();
  if (viewModel_) {
    drev::compat::SetWeaponModelObject(0);
    drev::compat::SetWeaponViewOffset(nullptr);
    drev::compat::SetWeaponNameKey("");
    drev::compat::SetWeaponGripInfo(false, 255, false);
    drev::compat::HideAmmoCounter();
    if (client_) client_->RemoveObject(viewModel_);
    viewModel_ = 0;
  }
  displayOnly_ = false;
  showIdleAfter_ = false;
  // The flat HUD shows the counter without a view model too: the image goes with its surface.
  if (counterSurface_) drev::compat::HideAmmoCounter();
  if (counterSurface_ && client_) client_->DeleteSurface(counterSurface_);
  counterSurface_ = 0;
  // An emptied key matches no drawn text, so the next DrawAmmoCounter builds a new image.
  counterKey_[0] = 0;
}

// Swaps an animation name for the one the current ammunition prescribes, using the first of its
// idle and fire lists. Names not tested here and empty entries come back unchanged, as do all
// names for the sunglasses, which show the bare hands' model.
const char* WeaponModel::RemapAnimation(const char* name) const {
  const WeaponAnisRecord* set = ammo_ ? ammo_->pAniOverride : nullptr;
  if (IsSunglasses() || !set || !name) return name;
  const char* mapped = nullptr;
  if (NameIs(name, "Select")) mapped = set->szSelectAni;
  else if (NameIs(name, "Deselect")) mapped = set->szDeselectAni;
  else if (NameIs(name, "Reload")) mapped = set->szReloadAni;
  else if (NameIs(name, "Idle_0")) mapped = set->szIdleAnis[0];
  else if (NameIs(name, "Fire")) mapped = set->szFireAnis[0];
  return mapped && mapped[0] ? mapped : name;
}

// True means the animation plays and the caller may wait for its end. False covers a missing model
// or animation name and also the display-only model, where it does play but nobody waits for it.
bool WeaponModel::PlayAnimation(const char* name, bool looping) {
  if (!viewModel_ || !client_ || !name) return false;
  const uint32_t index = client_->GetAnimIndex(viewModel_, name);
  if (index == 0xFFFFFFFFu) return false;
  client_->SetModelLooping(viewModel_, looping ? 1 : 0);
  // Two shots in a row ask for the animation that is already set, so that one is restarted instead
  // of set again.
  if (client_->GetModelAnimation(viewModel_) == index) client_->ResetModelAnimation(viewModel_);
  else client_->SetModelAnimation(viewModel_, index);
  // The display-only model plays for show: the callers' states keep the course they take
  // without a view model.
  if (displayOnly_) {
    // A one-shot animation asks Update to follow it with the idle loop; the loop itself clears the
    // mark.
    showIdleAfter_ = !looping;
    return false;
  }
  return true;
}

void WeaponModel::SetVisible(bool show) {
  visible_ = show;
  SetObjectVisible(viewModel_, show);
  for (ObjectHandle mod : mods_) SetObjectVisible(mod, show);
}

// The model goes while client_ and its handles are still there. visible_ and the perturbation are
// kept for the next weapon.
void WeaponModel::Reset() {
  RemovePVModel();
  weaponId_ = ammoId_ = -1;
  weapon_ = nullptr;
  ammo_ = nullptr;
  state_ = kIdle;
  clip_ = 0;
  reloadOwed_ = false;
}

// ---- Ammunition and reloading ----

void WeaponModel::ChangeAmmo(int32_t ammo, int32_t) {
  if (!AmmoListHas(ammo)) return;
  ammoId_ = ammo;
  // The owed reload was counted for the ammunition just left, so it must not fill the clip with
  // that number.
  reloadOwed_ = false;
  const CWeaponMgr* weapons = Weapons();
  ammo_ = weapons ? weapons->GetAmmo(ammo) : nullptr;
  UpdateSunglassMode();
  if (state_ != kReloading) {
    const int32_t s = weapon_->nShotsPerClip;
    const int32_t n = OwnedCount(ammo);
    // Refills a clip that is not full when the count is unknown or differs from what is loaded.
    // With 8 per clip and 3 loaded, 5 owned gives 5 and 20 owned gives 8. A running reload is left
    // to finish.
    if (clip_ != s && (n != clip_ || n == -1) && n != 0 && s > 0) {
      int32_t fill = s;
      if (!weapon_->bInfiniteAmmo && n != -1) fill = std::min(fill, n);
      clip_ = pendingClip_ = fill;
    }
  }
  if (IsSunglasses()) return;
  if (PlayAnimation(RemapAnimation("Select"), false)) state_ = kSelecting;
}

// A count of 0 or more is taken as the owned amount, a negative one asks the host. That amount is
// returned whether or not anything was loaded; without a weapon the argument comes back as it is.
int32_t WeaponModel::Reload(bool play, int32_t count, bool force) {
  if (!weapon_) return count;
  const int32_t s = weapon_->nShotsPerClip;
  const int32_t n = count >= 0 ? count : OwnedCount(ammoId_);
  // Without force there is nothing to do while a reload runs, when the clip is full or when it
  // already holds all that is owned.
  if (!force && (state_ == kReloading || clip_ == s || clip_ == n)) return n;
  if (n == 0 || s <= 0) return n;
  pendingClip_ = s;
  if (!weapon_->bInfiniteAmmo && n >= 0) pendingClip_ = std::min(s, n);
  if (play) {
    PlayWeaponSound(weapon_, position_, WSND_RELOAD1, true);
    // With an animation that counts, the clip stays as it is until Update sees the end and copies
    // pendingClip_. Otherwise, as for the flat view, the clip is filled at once below.
    if (PlayAnimation(RemapAnimation("Reload"), false)) {
      state_ = kReloading;
      return n;
    }
  }
  clip_ = pendingClip_;
  return n;
}

// ---- The step ----

bool WeaponModel::LogLimited(float* last) {
  // Lets a message through at most once a second. Each caller passes its own time, so one message
  // does not mute another.
  const float now = client_ ? client_->GetTime() : 0.0f;
  if (now - *last < 1.0f) return false;
  *last = now;
  return true;
}

// One step in a fixed order: the pose is stored for the sounds and shots below, finished
// animations end their state, an owed reload starts, and firing comes last. A reload begun in this
// step can thereby block the shot of the same step.
int32_t WeaponModel::Update(const KRVector& position, const KRRotation& rotation, bool fire, int32_t alternate) {
  position_ = position;
  rotation_ = rotation;
  UpdateScope();
  UpdatePerturb();

  if (weapon_ && ammo_) {
    if (ammo_->eInstDamageType == DT_MELEE) {
      drev::compat::HideAmmoCounter();
    } else {
      const int32_t owned = OwnedCount(ammoId_);
      const bool gadget = ammo_->eType == AMMO_TYPE_GADGET;
      // The owned count includes the loaded shots: 20 owned with 8 in the clip shows as 8/12.
      // Gadgets and unknown counts pass -1, which shows the clip alone.
      const int32_t reserve = gadget || owned < 0 ? -1 : std::max(0, owned - clip_);
      DrawAmmoCounter(clip_, reserve, gadget, ammo_->szSmallIcon);
    }
  }

  // A dry fire lasts one step: the Update that caused it returns kDryFire, and the next one starts
  // from idle.
  if (state_ == kDryFire) state_ = kIdle;
  if (showIdleAfter_ && viewModel_ && client_ && client_->IsModelAnimDone(viewModel_))
    PlayAnimation(RemapAnimation("Idle_0"), true);
  if (state_ == kFiring || state_ == kReloading || state_ == kSelecting) {
    // With no model to time the state, it ends at the next step, and a reload still gets its
    // shots.
    if (!RulesModel()) {
      if (state_ == kReloading) clip_ = pendingClip_;
      state_ = kIdle;
    } else if (client_ && client_->IsModelAnimDone(viewModel_)) {
      if (state_ == kReloading) clip_ = pendingClip_;
      PlayAnimation(RemapAnimation("Idle_0"), true);
      state_ = kIdle;
    }
  }

  if (reloadOwed_ && state_ == kIdle) {
    reloadOwed_ = false;
    // Waiting for idle lets the fire animation of the last shot finish. An owed count of 0 has
    // nothing to load; -1 makes Reload ask the host again.
    if (owedCount_ != 0) Reload(true, owedCount_, false);
  }

  if (!fire) {
    // Letting go of the trigger is what readies a single-shot weapon for its next shot.
    fireLatch_ = false;
  } else if (weapon_ && ammo_ && client_ && !(IsSingleShotWeapon(weapon_) && fireLatch_)) {
    Fire(alternate == 1);
  }
  return state_;
}

void WeaponModel::Fire(bool alternate) {
  if (drev::compat::IsVrModeActive() && IsTouchAmmo(ammo_)) return;  // swung, not fired
  if (state_ == kReloading || state_ == kSelecting) {
    if (LogLimited(&blockedStateLog_))
      drev::compat::GameLog(0, "[F178] fire blocked by state=%d (weapon %d)", state_, weaponId_);
    return;
  }
  const float now = client_->GetTime();
  // This gate is set by Fire and by DryFire, so it also spaces the empty clicks. The one below
  // counts from the last message sent, which includes throws and melee strikes.
  if (now < nextFireTime_) return;
  // The server refuses a shot whose time, in the whole milliseconds the message carries, is
  // less than the fire delay after the last one's: the gate counts in those too, and the shot
  // carries the time it was let through at (not a later reading, after its sound and
  // animation started).
  const uint32_t nowMs = TimeInMs(now);
  const auto delayMs = static_cast<uint32_t>(std::max<int32_t>(0, weapon_->nFireDelay));
  // With a delay of 100 and a last shot stamped 1000, a time of 1099 still waits and 1100 passes.
  if (shotSent_ && nowMs - lastShotMs_ < delayMs) return;
  const int32_t owned = OwnedCount(ammoId_);
  // 0 lets the shot go, 1 is an empty clip with shots still owned or an unknown count, and 2 means
  // nothing is left. Only 2 clicks and tells the host; 1 just waits.
  const int32_t check = weapon_->bInfiniteAmmo || clip_ > 0 ? 0 : (owned == 0 ? 2 : 1);
  if (check == 1) {
    if (LogLimited(&blockedClipLog_))
      drev::compat::GameLog(0, "[F178] fire blocked: clip empty (weapon %d ammo %d)", weaponId_, ammoId_);
    return;
  }
  if (check == 2) {
    DryFire();
    return;
  }

  fireLatch_ = true;
  nextFireTime_ = now + static_cast<float>(weapon_->nFireDelay) / 1000.0f;
  if (!weapon_->bInfiniteAmmo) --clip_;
  // The server refills a player's clip in the shot that empties it; what that shot leaves
  // (an unknown count stays unknown) is what its clip can still fire.
  if (!weapon_->bInfiniteAmmo && weapon_->nShotsPerClip > 0 && clip_ <= 0) {
    reloadOwed_ = true;
    // If 9 were owned when the clip's last shot left, 8 are owed to the reload. The count is taken
    // now, from the value read before the shot.
    owedCount_ = owned < 0 ? -1 : owned - 1;
  }
  // A silenced shot plays sound kind 9, which falls back to the fire sound when it plays nothing.
  PlayWeaponSound(weapon_, position_, HasSilencer() ? WSND_ALT_FIRE : WSND_FIRE, true);
  // The sunglasses have no fire animation to wait for, so their state goes straight back to idle
  // at the end.
  const bool sunglasses = IsSunglasses();
  if (!sunglasses) PlayAnimation(RemapAnimation("Fire"), false);

  // The shot leaves from the muzzle when a model gives one, else from the weapon's position. That
  // position also goes along separately as the view position.
  const KRVector from = RulesModel() ? ObjectLocalToWorld(viewModel_, weapon_->vMuzzlePos) : position_;
  KRVector right, up, forward;
  client_->GetRotationAxes(rotation_, right, up, forward);
  ObjectHandle target = 0;
  if (ammo_->eType == AMMO_TYPE_GADGET) {
    // The search starts from the weapon's position, not the muzzle. A shot without a target is
    // still sent, with 0.
    target = FindGadgetTarget(position_, forward, true);
    if (ammo_->eInstDamageType == DT_GADGET_ZIPCORD && target && host_ && !host_->IsOnZipCord())
      host_->StartZipCord(target);
  }
  // The perturbation from 0 to 1 is packed into one byte, cut down to a whole number: 0.5 becomes
  // 127. The clamp keeps the cast in range.
  const float spread = std::clamp(GetPerturb(), 0.0f, 1.0f) * 255.0f;
  SendFire(from, position_, forward, alternate ? 1 : 0, static_cast<uint8_t>(spread), ammo_->eType, target, 0.0f,
           ammoId_, nowMs);
  state_ = sunglasses ? kIdle : kFiring;
}

// Answers a trigger pull with nothing left: it plays the click, tells the server and lets the host
// react. kDryFireInterval keeps a held trigger from repeating this every step.
void WeaponModel::DryFire() {
  fireLatch_ = true;
  state_ = kDryFire;
  nextFireTime_ = client_->GetTime() + kDryFireInterval;
  // A weapon without such a sound stays silent here, but the message is sent all the same.
  if (weapon_->szDryFireSound[0]) PlayWeaponSound(weapon_, position_, WSND_DRY_FIRE, true);
  WeaponSoundBody body;
  body.soundKind = WSND_DRY_FIRE;
  body.weaponId = static_cast<uint8_t>(weaponId_);
  int32_t clientId = 0;
  client_->GetLocalClientID(&clientId);
  body.clientId = static_cast<uint8_t>(clientId);
  body.position = position_;
  IKRMessage* msg = client_->StartMessage(MID_WEAPON_SOUND);
  if (msg) {
    WriteWeaponSound(msg, body);
    if (MessageTrace()) std::fprintf(stderr, "[msg] client->server id=%u (dry fire, weapon %d)\n", MID_WEAPON_SOUND, weaponId_);
    client_->EndMessage(msg, 0);
  }
  if (host_) host_->OnWeaponEmpty();
}

// The one way out for shots, throws and melee strikes. timeMs must be the time the caller's action
// happened, because the next shot's delay is counted from it.
void WeaponModel::SendFire(const KRVector& from, const KRVector& view, const KRVector& direction, uint8_t alternate,
                           uint8_t spread, int32_t ammoType, ObjectHandle target, float throwSpeed, int32_t ammoId,
                           uint32_t timeMs) {
  if (!client_) return;
  WeaponFireBody body;
  body.firePosition = from;
  body.viewPosition = view;
  body.direction = direction;
  body.randomSeed = static_cast<uint8_t>(GetRandom(2, 255));
  // Weapon and ammunition ids travel as single bytes, so only ids from 0 to 255 arrive unchanged.
  body.weaponId = static_cast<uint8_t>(weaponId_);
  body.ammoId = static_cast<uint8_t>(ammoId);
  body.alternate = alternate;
  body.spread = spread;
  body.timeMs = timeMs;
  // The server times the next shot of this weapon from this one, whatever sent it (a shot, a
  // throw or a melee strike).
  shotSent_ = true;
  // Stamped before the message is started, so the delay runs even when no message can be made.
  lastShotMs_ = timeMs;
  body.gadgetTarget = target;
  body.throwSpeed = throwSpeed;
  IKRMessage* msg = client_->StartMessage(MID_WEAPON_FIRE);
  if (!msg) return;
  WriteWeaponFire(msg, body, ammoType);
  if (MessageTrace())
    std::fprintf(stderr, "[msg] client->server id=%u (fire, weapon %d ammo %d)\n", MID_WEAPON_FIRE, weaponId_, ammoId);
  client_->EndMessage(msg, 0);
}

// ---- Gadget targets ----

ObjectHandle WeaponModel::FindGadgetTarget(const KRVector& position, const KRVector& direction, bool log) {
  // Casts a segment over the weapon's range and returns the object hit if its user flags carry the
  // bit this gadget needs, else 0. Ammunition that is not listed below returns before the cast.
  if (!client_ || !weapon_ || !ammo_) return 0;
  const int32_t type = ammo_->eInstDamageType;
  uint32_t need = 0;
  switch (type) {
    case DT_GADGET_CAMERA_DISABLER: need = 0x2000; break;
    case DT_GADGET_CODE_DECIPHERER: need = 0x4000; break;
    case DT_GADGET_LOCK_PICK: need = 0x8000; break;
    case DT_GADGET_WELDER: need = 0x10000; break;
    case DT_GADGET_LIGHTER: need = 0x80000; break;
    case DT_GADGET_CAMERA: need = 0x20000; break;
    case DT_GADGET_ZIPCORD: need = 0x40000; break;
    default: return 0;
  }
  const float range = static_cast<float>(weapon_->nRange);
  IntersectQuery query;
  query.from = position;
  query.to = {position.x + direction.x * range, position.y + direction.y * range, position.z + direction.z * range};
  query.flags = kGadgetQueryFlags;
  IntersectInfo info;
  const bool hit = client_->IntersectSegment(&query, &info) != 0;
  uint32_t flags = 0;
  bool match = false;
  if (hit && info.object) {
    client_->GetObjectUserFlags(info.object, &flags);
    // Bit 0x1000 sends the object down the character branch, where only the lighter can match.
    if (flags & 0x1000) {
      // A character's hit box: the lighter lights a character that faces the player.
      if (type == DT_GADGET_LIGHTER) {
        KRRotation rotation;
        client_->GetObjectRotation(info.object, &rotation);
        KRVector right, up, forward;
        client_->GetRotationAxes(rotation, right, up, forward);
        // Points from the spot that was hit back to the player, to be compared with the
        // character's own forward direction.
        KRVector to{position.x - info.point.x, position.y - info.point.y, position.z - info.point.z};
        const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        float dot = 0;
        if (length > 0) dot = (forward.x * to.x + forward.y * to.y + forward.z * to.z) / length;
        // 0.5 is the cosine of 60 degrees, so the player must stand within 60 degrees of where the
        // character faces. A distance of zero leaves dot at 0 and does not match.
        match = dot > 0.5f;
        if (log) drev::compat::GameLog(0, "[F490] lighter-on-character front-facing=%d dot=%.2f", match ? 1 : 0, dot);
      }
    } else {
      match = (flags & need) != 0;
      if (match && type == DT_GADGET_CAMERA) {
        const float reach = zoomLevel_ == 0 ? 100.0f : (zoomLevel_ == 1 ? 700.0f : 1000000.0f);
        KRVector at;
        client_->GetObjectPos(info.object, &at);
        const float dx = at.x - position.x, dy = at.y - position.y, dz = at.z - position.z;
        // Compares squares and so needs no root. At zoom level 0 an object offset by (60, 0, 80)
        // gives 10000 against 100 squared and just matches. The distance goes to the object's
        // position, not the point hit.
        match = dx * dx + dy * dy + dz * dz <= reach * reach;
      }
    }
  }
  if (log) {
    drev::compat::GameLog(0, "[F490] gadget fire dt=%d needFlag=0x%X range=%d hit=%d flags=0x%X match=%d", type, need,
                          weapon_->nRange, hit ? 1 : 0, flags, match ? 1 : 0);
  }
  return match ? info.object : 0;
}

// ---- Perturbation ----

void WeaponModel::InitPerturbConsoleVars() {
  // Without a client the ready mark stays unset, and UpdatePerturb tries again on its next step.
  if (!client_) return;
  perturbVarsReady_ = true;
  // The layout file's values; all 0 while no layout is loaded.
  const CLayoutMgr* layout = CLayoutMgr::Get();
  const struct {
    const char* name;
    float value;
  } vars[] = {{"FastTurnRate", 2.3f},
              {"PerturbRotationEffect", layout ? layout->GetPerturbRotationEffect() : 0.0f},
              {"PerturbIncreaseSpeed", layout ? layout->GetPerturbIncreaseSpeed() : 0.0f},
              {"PerturbDecreaseSpeed", layout ? layout->GetPerturbDecreaseSpeed() : 0.0f},
              {"PerturbWalkPercent", layout ? layout->GetPerturbWalkPercent() : 0.0f}};
  for (const auto& v : vars) ClientVarMadeByConsole(client_, v.name, v.value);
}

// Moves perturb_ towards a target made from movement and turning, rising and falling at separate
// speeds. The variables are read by name on each step, so a changed value works at once.
void WeaponModel::UpdatePerturb() {
  if (!perturbVarsReady_) InitPerturbConsoleVars();
  auto var = [this](const char* name) { return client_ ? client_->GetVarValueFloat(client_->GetConsoleVar(name)) : 0.0f; };
  float pitch = 0, yaw = 0;
  if (host_) host_->GetViewAngles(&pitch, &yaw);
  float turning = 0;
  if (!drev::compat::GetVrGunTurnAngle(&turning)) turning = std::fabs(pitch - lastPitch_) + std::fabs(yaw - lastYaw_);
  // Kept up to date even when the tracked gun supplies the angle, so falling back to the view
  // angles does not see one large jump.
  lastPitch_ = pitch;
  lastYaw_ = yaw;
  if (weapon_ && weapon_->nMaxPerturb == 0) {
    perturb_ = 0;
  } else {
    const float frameTime = client_ ? client_->GetFrameTime() : 0.0f;
    float move = host_ ? std::min(1.0f, host_->GetSpeedFraction()) : 0.0f;
    if (!host_ || !host_->IsRunning()) move *= var("PerturbWalkPercent");
    // The added 2 keeps the divisor above zero at a frame time of 0. With a rate of 2.3 and a
    // frame of 0.1 s the divisor is 2.23, so a turn of 0.1 at an effect of 10 gives about 0.45.
    const float turn = std::min(1.0f, turning * var("PerturbRotationEffect") / (frameTime * var("FastTurnRate") + 2.0f));
    const float target = std::max(move, turn);
    // Going from 0.2 towards 0.8 at a speed of 3 over 0.1 s gives 0.5; min and max stop the value
    // at the target instead of passing it.
    if (target > perturb_) perturb_ = std::min(target, perturb_ + var("PerturbIncreaseSpeed") * frameTime);
    else perturb_ = std::max(target, perturb_ - var("PerturbDecreaseSpeed") * frameTime);
    // Not-a-number would pass through the clamp and stay in perturb_ for all later steps, so it is
    // reset first.
    if (!std::isfinite(perturb_)) perturb_ = 0;
    perturb_ = std::clamp(perturb_, 0.0f, 1.0f);
  }
  // A fixed crosshair is shown 0, but perturb_ itself goes on and still sets the spread of shots.
  drev::compat::SetWeaponPerturb(!host_ || host_->IsCrosshairDynamic() ? GetPerturb() : 0.0f);
}

float WeaponModel::GetPerturb() const {
  float blend = 0;
  bool supported = false;
  if (!drev::compat::GetVrTwoHandGrip(&blend, &supported) || !supported) return perturb_;
  const float a = std::clamp(GetGameVarFloat("vr_gun_2h_support_accuracy", 0.5f), 0.0f, 1.0f);
  blend = std::clamp(blend, 0.0f, 1.0f);
  // At an accuracy of 0.5, a full two-hand blend of 1 halves the perturbation, a blend of 0.5
  // leaves 75 percent and a blend of 0 changes nothing.
  return perturb_ * ((a - 1.0f) * blend + 1.0f);
}

// ---- The ammunition counter ----

void WeaponModel::HideCounter() { drev::compat::HideAmmoCounter(); }

// Draws the counter into a surface only when its text or ring changes, and publishes that surface
// on every successful call. A negative reserve shows the clip alone.
void WeaponModel::DrawAmmoCounter(int32_t clip, int32_t reserve, bool gadget, const char* label) {
  if (!client_) return;
  char text[24];
  if (reserve < 0) std::snprintf(text, sizeof text, "%d", clip);
  else std::snprintf(text, sizeof text, "%d/%d", clip, reserve);
  float progress = 0;
  int32_t segments = -1;
  const char* button = "";
  if (host_ && host_->GetAmmoSwitchHold(&progress)) {
    // Rounding to sixteenths limits how often a running hold forces a new image: 0.5 gives 8 and
    // 0.97 gives 16. -1 means no ring at all.
    segments = std::clamp(static_cast<int32_t>(progress * 16.0f + 0.5f), 0, 16);
    button = GetPrimaryButtonName();
  }
  char key[sizeof counterKey_];
  // The label is left out because it is not drawn into the image; it goes to the bridge with each
  // publish.
  std::snprintf(key, sizeof key, "%s|%d|%s", text, segments, button);
  if (!counterSurface_ || std::strcmp(key, counterKey_) != 0) {
    IHudFont* font = host_ ? host_->GetHudFont() : nullptr;
    int32_t textWidth = 0, textHeight = 0;
    if (font) font->GetTextExtent(text, &textWidth, &textHeight);
    // Without a font or a measurable text the counter is hidden, and the old surface and key stay.
    // A later call whose key differs tries again.
    if (!font || textWidth <= 0 || textHeight <= 0) {
      HideCounter();
      return;
    }
    const int32_t height = textHeight + 3;
    int32_t width = textWidth + 3, ring = 0;
    if (segments >= 0) {
      // For text of 40 by 12 the surface is 59 by 15 and the ring 13 wide, centred at (52, 7).
      ring = height <= 4 ? 2 : textHeight + 1;
      width = textWidth + ring + 6;
    }
    if (counterSurface_) client_->DeleteSurface(counterSurface_);
    counterSurface_ = client_->CreateSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (!counterSurface_) {
      counterKey_[0] = 0;
      HideCounter();
      return;
    }
    counterWidth_ = width;
    counterHeight_ = height;
    // The same text in colour 0, one pixel right and down, lies under the coloured one as a
    // shadow; it must be drawn first.
    font->DrawString(counterSurface_, 1, 1, text, 0, IHudFont::kLeft);
    font->DrawString(counterSurface_, 0, 0, text, gadget ? kCounterGadgetColour : kCounterColour, IHudFont::kLeft);
    if (segments >= 0)
      DrawProgressRing(counterSurface_, width - ring / 2 - 1, height / 2, ring, progress, button, font);
    std::memcpy(counterKey_, key, sizeof counterKey_);
    // Goes up with each redraw and stays the same when an unchanged image is published again.
    ++counterVersion_;
  }
  drev::compat::PublishAmmoCounter(counterSurface_, counterWidth_, counterHeight_, counterVersion_, label);
}

// ---- The shell's weapon model ----

namespace {

// The record's NameId string when it has text, else its Name, copied into the buffer.
template <typename Record>
const char* DisplayName(const Record* record, char (&buffer)[64]) {
  buffer[0] = 0;
  if (!record) return buffer;
  if (IKRClient* client = g_pKRClient; client && record->nNameId > 0) {
    if (HSTRING s = client->LoadString(record->nNameId)) {
      const char* text = client->GetStringData(s);
      const bool usable = text && text[0];
      // The text is copied out before the string is freed, since it belongs to that string. An
      // empty text still frees it and falls through to the record's own name.
      if (usable) CopyCut(buffer, sizeof buffer, text);
      client->FreeString(s);
      if (usable) return buffer;
    }
  }
  CopyCut(buffer, sizeof buffer, record->szName);
  return buffer;
}

}  // namespace

const char* GetAmmoDisplayName(int32_t ammo) {
  // The result points into this buffer and changes with the next call. GetWeaponDisplayName has a
  // buffer of its own, so one name of each can be used together.
  static char buffer[64];
  const CWeaponMgr* weapons = Weapons();
  return DisplayName(weapons ? weapons->GetAmmo(ammo) : nullptr, buffer);
}

const char* GetWeaponDisplayName(uint8_t weapon) {
  static char buffer[64];
  const CWeaponMgr* weapons = Weapons();
  return DisplayName(weapons ? weapons->GetWeapon(weapon) : nullptr, buffer);
}
