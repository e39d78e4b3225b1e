/*
 * Keeps an object's weapons and ammunition counts on the server and answers the pickups offered to
 * it. Init or Load sizes two arrays from the weapon data and creates a weapon for each type that
 * has a record. A pickup message then passes through HandleMessage to one of three handlers, which
 * change counts, ownership or mods and answer the sender. Weapons are held by raw pointer and also
 * listed in a process-wide registry, which decides whether an inventory still has to delete one.
 * The weapon data must be loaded before Init, since without it neither array is made.
 */
#include "drev/server/weapons/weapons.h"

#include <algorithm>
#include <climits>
#include <new>

#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/weapons/hh_weapon_model.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/object_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/weapon_mgr.h"

// ---- LiveWeaponRegistry ----

LiveWeaponRegistry& LiveWeaponRegistry::Instance() {
  // Never destroyed: inventories still alive at process exit (the attachment banks delete
  // theirs then) look their weapons up here.
  static auto* registry = new LiveWeaponRegistry();
  return *registry;
}

// Null is skipped. There is no test for duplicates, so a weapon added twice is listed twice and
// needs two removals.
void LiveWeaponRegistry::Add(CWeapon* weapon) {
  if (weapon) weapons_.push_back(weapon);
}

// The result tells DeleteWeapons whether the weapon is still its to delete. Only addresses are
// compared and the pointer is not followed, so it may belong to a weapon that is already gone.
bool LiveWeaponRegistry::Remove(CWeapon* weapon) {
  auto it = std::find(weapons_.begin(), weapons_.end(), weapon);
  if (it == weapons_.end()) return false;
  weapons_.erase(it);  // the others keep their order
  return true;
}

bool LiveWeaponRegistry::Contains(const CWeapon* weapon) const {
  return std::find(weapons_.begin(), weapons_.end(), weapon) != weapons_.end();
}

// Searches the weapon order for the position that holds the id. A weapon at position 3 gets
// command 23; from position 235 on the sum is held at 255, which is also the answer for no
// command.
uint8_t GetWeaponCommandId(int32_t weaponId) {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!mgr || weaponId < 0 || weaponId >= mgr->GetNumWeapons()) return 255;
  for (int32_t i = 0; i < mgr->GetNumWeapons(); ++i) {
    if (mgr->GetWeaponOrder(i) == weaponId) return static_cast<uint8_t>(std::min(20 + i, 255));
  }
  return 255;
}

// ---- CWeapons ----

namespace {

const CWeaponMgr* Mgr() { return CWeaponMgr::Instance(); }

// Registers the variable once per process. The flag is set only when a server exists, so a call
// made too early leaves the work to a later one.
void RegisterNetWeaponsStay() {
  static bool done = false;
  IKRServer* s = g_pKRServer;
  if (done || !s) return;
  done = true;
  RegisterServerVar(s, "NetWeaponsStay", 0);
}

// Converts a float from a message to whole rounds, since casting a value outside the int range is
// undefined. The upper limit is really 2147483648 once stored as a float, hence the test with >=.
// 7.9 becomes 7 and -7.9 becomes -7.
int32_t TakeWholeRounds(float amount) {
  if (!(amount == amount)) return 0;  // NaN
  if (amount >= 2147483647.0f) return INT_MAX;
  if (amount <= -2147483648.0f) return INT_MIN;
  return static_cast<int32_t>(amount);
}

}  // namespace

CWeapons::~CWeapons() { DeleteWeapons(); }

// Both callers run DeleteWeapons first: replacing weapons_ here frees only the array of pointers,
// not the weapons behind them. The ammunition counts always start again from zero.
bool CWeapons::AllocateAndCreate() {
  const CWeaponMgr* mgr = Mgr();
  weaponCount_ = mgr ? mgr->GetNumWeapons() : 0;
  ammoCount_ = mgr ? mgr->GetNumAmmoTypes() : 0;
  ammo_.reset();
  if (weaponCount_ > 0) {
    // The trailing parentheses set every slot to null, which CreateWeapon takes to mean that the
    // slot is free. The nothrow form returns null on failure instead of throwing, so the test
    // below works.
    weapons_.reset(new (std::nothrow) CWeapon*[weaponCount_]());
    if (!weapons_) {
      weaponCount_ = 0;
      return false;
    }
  }
  if (ammoCount_ > 0) {
    ammo_.reset(new (std::nothrow) int32_t[ammoCount_]());
    if (!ammo_) {
      ammoCount_ = 0;
      // The weapon array stays when this allocation fails, but its slots are still null, so
      // GetWeapon finds nothing.
      return false;
    }
  }
  if (weapons_ && !weapons_[0]) {
    for (int32_t i = 0; i < weaponCount_; ++i) CreateWeapon(i, kDefaultAmmo);
  }
  return true;
}

bool CWeapons::Init(ObjectHandle owner, ObjectHandle handHeldModel) {
  // The owner is stored before the weapons are made because CreateWeapon passes it to each of
  // them.
  owner_ = owner;
  handHeldModel_ = handHeldModel;
  DeleteWeapons();
  const bool ok = AllocateAndCreate();
  RegisterNetWeaponsStay();
  return ok;
}

// Replaces 254 with the weapon's own default type. Other ids pass through unchecked, and 254
// itself comes back when the weapon has no record, so callers still have to look the result up.
int32_t CWeapons::ResolveAmmo(int32_t weaponId, int32_t ammoId) const {
  if (ammoId != kDefaultAmmo) return ammoId;
  const WeaponRecord* w = Mgr() ? Mgr()->GetWeapon(weaponId) : nullptr;
  return w ? w->nDefaultAmmoType : ammoId;
}

void CWeapons::CreateWeapon(int32_t weaponId, int32_t ammoId) {
  const CWeaponMgr* mgr = Mgr();
  // A filled slot is left alone, so creating the same weapon twice keeps the first object.
  if (!mgr || !mgr->GetWeapon(weaponId) || !weapons_ || weaponId >= weaponCount_ || weapons_[weaponId]) return;
  auto* weapon = new CWeapon();
  // The weapon must be listed, or DeleteWeapons would clear its slot without deleting it.
  LiveWeaponRegistry::Instance().Add(weapon);
  weapon->Init(this, owner_, weaponId, ResolveAmmo(weaponId, ammoId));
  weapons_[weaponId] = weapon;
}

void CWeapons::DeleteWeapons() {
  if (!weapons_) return;
  for (int32_t i = 0; i < weaponCount_; ++i) {
    CWeapon* weapon = weapons_[i];
    // The slot is emptied before the delete, so a lookup made while the weapon is being destroyed
    // gets null. The ammunition counts are not touched here.
    weapons_[i] = nullptr;
    // A weapon no longer listed was deleted elsewhere: never twice.
    if (weapon && LiveWeaponRegistry::Instance().Remove(weapon)) delete weapon;
  }
  weapons_.reset();
  weaponCount_ = 0;
}

CWeapon* CWeapons::GetWeapon(int32_t weaponId) const {
  return weapons_ && weaponId >= 0 && weaponId < weaponCount_ ? weapons_[weaponId] : nullptr;
}

CWeapon* CWeapons::GetCurrentWeapon() const {
  const CWeaponMgr* mgr = Mgr();
  if (!weapons_ || !mgr || !mgr->GetWeapon(currentWeapon_)) return nullptr;
  CWeapon* weapon = GetWeapon(currentWeapon_);
  return weapon && weapon->Have() ? weapon : nullptr;
}

IServerPlayer* CWeapons::ClientPlayer() const {
  if (!owner_ || !IsPlayer(owner_)) return nullptr;
  IServerPlayer* player = PlayerOfHandle(owner_);
  return player && player->client ? player : nullptr;
}

// Does nothing unless the owner is a player with a client, so callers can use it for an AI or a
// prop without checking first.
void CWeapons::SendPlayerInfo(uint8_t kind, uint8_t item, uint8_t subItem, float value, bool instantFlags) const {
  IKRServer* s = g_pKRServer;
  IServerPlayer* player = ClientPlayer();
  if (!s || !player) return;
  IKRMessage* msg = s->StartMessage(player->client, MID_PLAYER_INFO);
  WritePlayerInfo(msg, PlayerInfoBody{kind, item, subItem, value});
  if (instantFlags) {
    s->EndMessage2(msg, 2);
  } else {
    s->EndMessage(msg);
  }
}

void CWeapons::SendPickedUp(BaseClass* ownerObject, ObjectHandle sender) const {
  IKRServer* s = g_pKRServer;
  if (!s || !sender) return;
  IKRMessage* msg = s->StartMessageToObject(ownerObject, sender, MID_PICKEDUP);
  WritePickedUp(msg, -1.0f);
  s->EndMessage(msg);
}

// Marks the weapon as owned, adds the rounds and fits the mods built into it. A negative amount
// leaves the count as it is. The current weapon does not change here: a client with empty hands is
// only asked to switch.
void CWeapons::ObtainWeapon(int32_t weaponId, int32_t ammoId, int32_t amount, bool notifyClient) {
  const CWeaponMgr* mgr = Mgr();
  const WeaponRecord* record = mgr ? mgr->GetWeapon(weaponId) : nullptr;
  if (!weapons_ || !record) return;
  ammoId = ResolveAmmo(weaponId, ammoId);
  CWeapon* weapon = GetWeapon(weaponId);
  if (!weapon) return;
  weapon->SetHave(true);
  const AmmoRecord* ammo = mgr->GetAmmo(ammoId);
  if (amount >= 0 && ammo && ammo_ && ammoId < ammoCount_) {
    const int32_t max = ammo->GetMaxAmount();
    // Summed in 64 bits so that two large amounts cannot wrap. Offering 30 rounds with 90 held and
    // a maximum of 100 gives 120, stored as 100.
    int64_t count = static_cast<int64_t>(amount) + ammo_[ammoId];
    if (count > INT_MAX) count = max;  // an overflowing sum becomes the maximum
    ammo_[ammoId] = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, max)));
  }
  for (int32_t i = 0; i < record->nNumModTypes; ++i) {
    // Only integrated mods are fitted here; the others arrive through AddMod or a mod pickup.
    const ModRecord* mod = mgr->GetMod(record->aModTypes[i]);
    if (mod && mod->bIntegrated) weapon->AttachMod(mod->nId);
  }
  // Instant-hit rounds: their shot is made as the weapon is had (an AI armed at the level's
  // load), not at the first shot in play.
  if (ammo && ammo->eType == 0) GetProjectileServices()->PrepareHitScan(*this);
  if (!notifyClient) return;
  if (IServerPlayer* player = ClientPlayer()) {
    SendPlayerInfo(IC_WEAPON_AMMO, static_cast<uint8_t>(weaponId), static_cast<uint8_t>(ammoId),
                   static_cast<float>(GetAmmoCount(ammoId)), false);
    if (currentWeapon_ < 0) player->SendWeaponChange(GetWeaponCommandId(weaponId), 0, -1.0f);
  }
}

bool CWeapons::ChangeWeapon(int32_t weaponId) {
  const CWeaponMgr* mgr = Mgr();
  const WeaponRecord* record = mgr ? mgr->GetWeapon(weaponId) : nullptr;
  CWeapon* weapon = record ? GetWeapon(weaponId) : nullptr;
  const bool valid = weapon && weapon->Have();
  drev::compat::GameLog(0, "[F178] CWeapons::ChangeWeapon(%d) cur=%d valid=%d hhModel=%d", weaponId, currentWeapon_,
                        valid ? 1 : 0, handHeldModel_ ? 1 : 0);
  // Tested before ownership, so asking for the current weapon succeeds without running Select
  // again, even when RemoveAll has since taken it.
  if (weaponId == currentWeapon_) return true;
  if (!valid) return false;
  currentWeapon_ = weaponId;
  IKRServer* s = g_pKRServer;
  // Only a character whose object still exists has its hand-held model updated. The cast gives
  // null when the handle names nothing or an object of another class, and the weapon is then
  // selected without a model.
  if (s && IsCharacter(owner_) && s->HandleToObject(owner_)) {
    if (auto* model = dynamic_cast<CHHWeaponModel*>(s->HandleToObject(handHeldModel_))) model->SetWeapon(weapon, record);
  }
  weapon->Select();
  return true;
}

void CWeapons::DeselectWeapon() {
  if (CWeapon* weapon = GetWeapon(currentWeapon_)) weapon->Deselect();
  // -1 is what ObtainWeapon and AutoSelect read as empty hands.
  currentWeapon_ = -1;
}

// Takes no more than there is room for and returns that amount, which the pickup handlers compare
// with the offer. With 90 held, a maximum of 100 and 30 offered, the room is 10, so the count
// becomes 100 and 10 is returned. For -20 with 5 held the count stops at 0 and the return value is
// still -20.
int32_t CWeapons::AddAmmo(int32_t ammoId, int32_t amount) {
  const AmmoRecord* ammo = Mgr() ? Mgr()->GetAmmo(ammoId) : nullptr;
  if (!ammo || !ammo_ || ammoId < 0 || ammoId >= ammoCount_) return 0;
  const int32_t max = ammo->GetMaxAmount();
  const int64_t room = static_cast<int64_t>(max) - ammo_[ammoId];
  const int64_t taken = std::min<int64_t>(amount, room);
  const int64_t count = ammo_[ammoId] + taken;
  ammo_[ammoId] = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, max)));
  return static_cast<int32_t>(taken);
}

// True means only that the ammunition has a record; without a slot for the id nothing is stored.
bool CWeapons::SetAmmo(int32_t ammoId, int32_t amount) {
  const AmmoRecord* ammo = Mgr() ? Mgr()->GetAmmo(ammoId) : nullptr;
  if (!ammo) return false;
  if (!ammo_ || ammoId < 0 || ammoId >= ammoCount_) return true;
  const int32_t max = ammo->GetMaxAmount();
  ammo_[ammoId] = amount < 0 ? max : std::max(0, std::min(amount, max));
  return true;
}

int32_t CWeapons::GetAmmoCount(int32_t ammoId) const {
  if (!ammo_ || ammoId < 0 || ammoId >= ammoCount_ || !Mgr() || !Mgr()->GetAmmo(ammoId)) return 0;
  return ammo_[ammoId];
}

void CWeapons::DecrementAmmo(int32_t ammoId) {
  if (!ammo_ || ammoId < 0 || ammoId >= ammoCount_) return;
  if (ammo_[ammoId] > 0) --ammo_[ammoId];
}

// The mod is fitted whether or not the weapon is owned, so it is already in place when the weapon
// is obtained later.
void CWeapons::AddMod(int32_t weaponId, int32_t modId, bool notifyClient) {
  const CWeaponMgr* mgr = Mgr();
  CWeapon* weapon = mgr && mgr->GetWeapon(weaponId) ? GetWeapon(weaponId) : nullptr;
  if (!weapon) return;
  weapon->AttachMod(modId);
  if (notifyClient) SendPlayerInfo(IC_MOD, static_cast<uint8_t>(weaponId), static_cast<uint8_t>(modId), 0.0f, false);
}

// The weapon objects stay in their slots, so obtaining one again only has to mark it as owned.
void CWeapons::RemoveAll() {
  for (int32_t i = 0; weapons_ && i < weaponCount_; ++i) {
    if (weapons_[i]) weapons_[i]->SetHave(false);
  }
  for (int32_t i = 0; ammo_ && i < ammoCount_; ++i) ammo_[i] = 0;
}

uint32_t CWeapons::HandleMessage(BaseClass* ownerObject, ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  switch (messageId) {
    case MID_AMMO: HandleAmmoPickup(ownerObject, sender, msg); break;
    case MID_WEAPON: HandleWeaponPickup(ownerObject, sender, msg); break;
    case MID_MOD: HandleModPickup(ownerObject, sender, msg); break;
    default: break;
  }
  return 0;
}

// Takes what fits from every entry and then gives one of three answers. When no known type was cut
// short, the pickup is told it was picked up; when some rounds were taken but not all, it gets the
// remainder back; when nothing fitted, it gets no reply and stays. With room for 10 of 30 offered
// rounds, 20 go back.
void CWeapons::HandleAmmoPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // On the stack (about 4 KB): a pickup allocates nothing for its bodies.
  AmmoPickupBody offer;
  ReadAmmoPickup(msg, &offer);
  const CWeaponMgr* mgr = Mgr();
  int32_t takenAmounts[255] = {};
  bool anyTaken = false;
  bool partial = false;
  AmmoPickupBody leftover;
  leftover.count = offer.count;
  for (int i = 0; i < offer.count; ++i) {
    const AmmoPickupBody::Entry& e = offer.entries[i];
    const int32_t amount = TakeWholeRounds(e.amount);
    int32_t taken = 0;
    const bool known = ammo_ && mgr && mgr->GetAmmo(e.ammoId);
    // An entry without an ammunition record takes nothing, but does not mark the offer as partial
    // either, so it alone does not keep the pickup in the world.
    if (known) {
      taken = AddAmmo(e.ammoId, amount);
      if (taken != 0) anyTaken = true;
      if (taken < amount) partial = true;
    }
    takenAmounts[i] = taken;
    leftover.entries[i].ammoId = e.ammoId;
    leftover.entries[i].amount = static_cast<float>(static_cast<int64_t>(amount) - taken);
  }
  if (!partial) {
    SendPickedUp(ownerObject, sender);
  } else if (anyTaken && sender) {
    IKRMessage* reply = s->StartMessageToObject(ownerObject, sender, MID_AMMO);
    WriteAmmoPickup(reply, leftover);
    s->EndMessage(reply);
  }
  if (!anyTaken) return;
  // The client is told after all entries are applied, so a type listed twice is reported both
  // times with its final count.
  for (int i = 0; i < offer.count; ++i) {
    if (takenAmounts[i] == 0) continue;
    const uint8_t id = offer.entries[i].ammoId;
    SendPlayerInfo(IC_WEAPON, kAmmoAloneWeapon, id, static_cast<float>(GetAmmoCount(id)), true);
  }
}

void CWeapons::HandleWeaponPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg) {
  WeaponPickupBody offer;
  ReadWeaponPickup(msg, &offer);
  const int32_t amount = TakeWholeRounds(offer.amount);
  const CWeaponMgr* mgr = Mgr();
  if (!mgr) return;
  const WeaponRecord* record = mgr->GetWeapon(offer.weaponId);
  // Top up the default ammunition of a weapon offered with another.
  const int32_t defaultAmmo = record ? record->nDefaultAmmoType : kNone;
  const AmmoRecord* defaultRecord = mgr->GetAmmo(defaultAmmo);
  // Only an empty default count is topped up. This comes before the ownership test, so these
  // rounds are given even if the offered ones are then refused.
  if (defaultAmmo != offer.ammoId && ammo_ && defaultRecord && GetAmmoCount(defaultAmmo) == 0) {
    if (AddAmmo(defaultAmmo, defaultRecord->nSelectionAmount) != 0) {
      SendPlayerInfo(IC_WEAPON, kAmmoAloneWeapon, static_cast<uint8_t>(defaultAmmo),
                     static_cast<float>(GetAmmoCount(defaultAmmo)), false);
    }
  }
  if (!record) return;
  CWeapon* weapon = GetWeapon(offer.weaponId);
  // Read before ObtainWeapon marks the weapon as owned, because AutoSelect needs to know the
  // earlier state.
  const bool alreadyOwned = weapon && weapon->Have();
  if (alreadyOwned) {
    if (AddAmmo(offer.ammoId, amount) == 0) return;  // the pickup stays
  } else {
    // Notification is off because the client gets its own message and the selection below.
    ObtainWeapon(offer.weaponId, offer.ammoId, amount, false);
  }
  SendPickedUp(ownerObject, sender);
  if (!IsPlayer(owner_) || !PlayerOfHandle(owner_)) return;
  SendPlayerInfo(IC_WEAPON, offer.weaponId, offer.ammoId, static_cast<float>(GetAmmoCount(offer.ammoId)), false);
  AutoSelect(offer.weaponId, offer.ammoId, alreadyOwned);
}

// Asks the client to switch when its hands are empty, or when the weapon is new and has a higher
// command number than the current one. Holding 22, a new weapon numbered 24 is selected and one
// numbered 21 is not. The server's current weapon changes only in ChangeWeapon.
void CWeapons::AutoSelect(int32_t weaponId, int32_t ammoId, bool alreadyOwned) const {
  IServerPlayer* player = PlayerOfHandle(owner_);
  if (!player) return;
  const bool hasCurrent = currentWeapon_ >= 0;
  const uint8_t cur = GetWeaponCommandId(currentWeapon_);
  const uint8_t next = GetWeaponCommandId(weaponId);
  if (hasCurrent && (alreadyOwned || cur >= next)) return;
  player->SendWeaponChange(next, 1, static_cast<float>(ammoId));
}

void CWeapons::HandleModPickup(BaseClass* ownerObject, ObjectHandle sender, IKRMessage* msg) {
  const uint8_t modId = ReadModPickup(msg);
  const CWeaponMgr* mgr = Mgr();
  const ModRecord* mod = mgr ? mgr->GetMod(modId) : nullptr;
  if (!mod) return;
  const int32_t weaponId = mgr->GetWeaponIdForMod(mod);
  CWeapon* weapon = GetWeapon(weaponId);
  if (weapon && weapon->HasMod(modId)) return;  // already fitted: the pickup stays
  // When there is no weapon to take the mod, nothing is fitted, yet the pickup is still answered
  // as taken.
  if (weapon && mgr->GetWeapon(weaponId)) weapon->AttachMod(modId);
  SendPickedUp(ownerObject, sender);
}

// One walk serves both saving and loading, so the two cannot differ in order. Adding or moving a
// field here changes the saved layout.
template <class V, class Rec>
void CWeapons::SaveFields(V& v, Rec& self) {
  v.obj(self.owner_);
  v.obj(self.handHeldModel_);
  v.floatCount(self.currentWeapon_, -1);
}

// Writes the own fields, then for each weapon slot a presence byte and the weapon's record, then a
// count byte and the ammunition as floats. The number of weapons is not written, so Load relies on
// the weapon data having as many types. The ammunition count is held to 255 to fit its byte.
void CWeapons::Save(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  for (int32_t i = 0; weapons_ && i < weaponCount_; ++i) {
    CWeapon* weapon = weapons_[i];
    w.U8(weapon ? 1 : 0);
    if (weapon) weapon->Save(msg);
  }
  const int32_t n = ammo_ ? std::min(ammoCount_, 255) : 0;
  w.U8(static_cast<uint8_t>(n));
  for (int32_t i = 0; i < n; ++i) w.Float(static_cast<float>(ammo_[i]));
}

void CWeapons::Load(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  // The weapons are made again for the owner read (nothing there touches the current one).
  SaveFields(r, *this);
  DeleteWeapons();
  AllocateAndCreate();
  RegisterNetWeaponsStay();
  for (int32_t i = 0; weapons_ && i < weaponCount_; ++i) {
    if (!r.U8()) continue;
    if (!weapons_[i]) CreateWeapon(i, kDefaultAmmo);
    CWeapon* weapon = weapons_[i];
    if (!weapon) {
      // No record for the slot any more: read the saved weapon into a scratch one.
      CWeapon scratch;
      scratch.Load(msg);
      continue;
    }
    weapon->SetInventory(this);
    weapon->Load(msg);
  }
  // A save made with other attribute data (or a damaged one) may hold more counts than
  // there are ammunition types: every float is read, the first ones kept and clamped.
  const int32_t n = r.U8();
  // A difference is only logged; loading goes on with the counts that have a slot.
  if (n != (ammo_ ? ammoCount_ : 0)) {
    drev::compat::GameLog(1, "[weapons] saved inventory holds %d ammunition counts, the weapon data %d types", n,
                          ammo_ ? ammoCount_ : 0);
  }
  const CWeaponMgr* mgr = Mgr();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t count = r.FloatCount(0);
    if (!ammo_ || i >= ammoCount_) continue;
    const AmmoRecord* ammo = mgr ? mgr->GetAmmo(i) : nullptr;
    // A type without a record gets a maximum of 0, so its saved count is dropped. A saved 150 with
    // a maximum of 100 is kept as 100.
    const int32_t max = ammo ? ammo->GetMaxAmount() : 0;
    ammo_[i] = std::max(0, std::min(count, max));
  }
}
