/*
 * Keeps the things a character or vehicle carries on its model sockets, from spawning to saving.
 * Socket names double as level properties: their text is read at precreate, and at the initial
 * update each text is looked up as a weapon first and as an attachment record second, then turned
 * into a world object tied to the owner. Messages, hit tests, owner changes and saves walk the
 * same position array and pass the work to whatever each position holds. Instances live in two
 * process-wide banks, so they must be made and freed through the Create and Destroy functions, not
 * with plain new and delete.
 */
#include "drev/server/characters/attachments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drev/shared/attach_bute_mgr.h"
#include "drev/server/characters/character.h"
#include "drev/server/characters/character_queries.h"
#include "drev/server/destructible.h"
#include "engine_services.h"
#include "drev/server/weapons/hh_weapon_model.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/model_bute_mgr.h"
#include "model_manager.h"
#include "drev/shared/name_compare.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/save_or_load.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// The live instances of one class.
template <class T>
class Bank {
 public:
  // U must derive from T, and T needs a virtual destructor, because Free deletes through the T
  // pointer.
  template <class U>
  U* Make() {
    auto* item = new U();
    live_.push_back(item);
    return item;
  }
  // Deletes the item when it is listed here.
  bool Free(T* item) {
    // The pointer is only compared, not followed, so one that was already freed or never listed
    // just gives false.
    auto it = std::find(live_.begin(), live_.end(), item);
    if (it == live_.end()) return false;
    // The entry leaves the list before the delete, so a destructor that calls back into the banks
    // cannot find a half-destroyed item. An aggregate's destructor does call back, to free its
    // attachments.
    live_.erase(it);
    delete item;
    return true;
  }
  // Reads back() afresh each round instead of iterating, since a destructor may change the lists
  // while this runs. Each Free shortens the list, so the loop ends.
  void FreeAll() {
    while (!live_.empty()) Free(live_.back());
  }
  int32_t Count() const { return static_cast<int32_t>(live_.size()); }

 private:
  std::vector<T*> live_;
};

// Both banks in one object, so that what is left at process exit is deleted in an order
// that works: aggregates first (they give their attachments back to the other bank).
struct Banks {
  // The vectors hold raw pointers and would delete nothing by themselves.
  ~Banks() {
    aggregates.FreeAll();
    attachments.FreeAll();
  }
  Bank<CAttachments> aggregates;
  Bank<CAttachment> attachments;
};
Banks& TheBanks() {
  // Built on first use, so the banks are ready no matter which caller comes first, and destroyed
  // at process exit.
  static Banks banks;
  return banks;
}
Bank<CAttachment>& AttachmentBank() { return TheBanks().attachments; }
Bank<CAttachments>& AggregateBank() { return TheBanks().aggregates; }

bool CineTrace() {
  // Looked up once per process. Only the tunable's presence counts, not its value, and a later
  // change has no effect until restart.
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

void CopyFile127(char* out, size_t size, const char* text) {
  // Cuts the text to 127 characters plus the terminator even when the buffer is larger: a 256-byte
  // buffer still gets at most 127. Null text gives an empty string.
  std::snprintf(out, std::min<size_t>(size, 128), "%s", text ? text : "");
}

void AddUserFlags(ObjectHandle h, uint32_t bits) {
  IKRServer* s = g_pKRServer;
  // Reads the flags back and ORs the new bits in, so flags set earlier survive.
  if (s && h) s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | bits);
}

// Cuts only the link between the two objects; the attached object itself stays in the world. Does
// nothing when the pair is not attached.
void DetachFromOwner(ObjectHandle owner, ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner || !object) return;
  void* token = nullptr;
  if (s->FindAttachment(owner, object, &token) == KR_OK) s->RemoveAttachment(token);
}

// Walks the object's aggregate chain and returns the first match; a null object gives null.
CDestructible* FindDestructible(BaseClass* object) {
  for (IAggregate* a = object ? object->FirstAggregate() : nullptr; a; a = a->next) {
    if (auto* d = dynamic_cast<CDestructible*>(a)) return d;
  }
  return nullptr;
}

const KRVector kZero{};
const KRRotation kIdentity{};

}  // namespace

int32_t LiveAttachmentCount() { return AttachmentBank().Count(); }
int32_t LiveAttachmentsAggregateCount() { return AggregateBank().Count(); }

// ---- CAttachment ----

CAttachment* CAttachment::Create(int32_t type) {
  // CAttachments::Save writes these type numbers into the record and Load passes them back here,
  // so renumbering the enum would make existing saves unreadable.
  switch (type) {
    case kProp: return AttachmentBank().Make<CAttachmentProp>();
    case kObject: return AttachmentBank().Make<CAttachmentObject>();
    case kWeapon: return AttachmentBank().Make<CAttachmentWeapon>();
    default: return nullptr;
  }
}

// The caller's pointer is left as it was, so whoever holds it must clear it afterwards.
void CAttachment::Destroy(CAttachment* attachment) {
  if (attachment) AttachmentBank().Free(attachment);
}

// An attachment that never got its handles from Init or Load is deleted without touching the
// world. C++ destroys the derived part first, so a weapon attachment's inventory is already gone
// when this body runs.
CAttachment::~CAttachment() {
  IKRServer* s = g_pKRServer;
  if (!s || !owner_ || !object_) return;
  DetachFromOwner(owner_, object_);
  s->RemoveObject(object_);
}

// Also used by ChangeOwner to rebind a live attachment. It only overwrites the handles, so any
// link to the former owner must be cut before the call.
void CAttachment::Init(ObjectHandle owner, ObjectHandle object, int32_t recordId) {
  owner_ = owner;
  object_ = object;
  recordId_ = recordId;
  AddUserFlags(object, 0x10);
}

void CAttachment::GetSpawnString(char* buffer, size_t size) const {
  if (!buffer || !size) return;
  const CAttachButeMgr* mgr = CAttachButeMgr::Instance();
  // With no record manager the string keeps its shape with empty names: "Prop Filename ; Skin ;
  // Gravity 0".
  std::snprintf(buffer, size, "Prop Filename %s; Skin %s; Gravity 0", mgr ? mgr->GetAttachmentModel(recordId_) : "",
                mgr ? mgr->GetAttachmentSkin(recordId_) : "");
}

// One field list serves both writer and reader, so the two cannot drift apart. The order object,
// owner, record id is the saved layout; changing it breaks existing saves.
template <class V, class Rec>
void CAttachment::SaveFields(V& v, Rec& self) {
  v.obj(self.object_);
  v.obj(self.owner_);
  v.floatCount(self.recordId_, -1);
}

void CAttachment::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAttachment::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// Tests a world-aligned box centred on the owner's socket, not on the object's own position, and
// ignores the socket's rotation. Only a damageable AI can be hit, and hit is written only on
// success.
bool CAttachmentObject::HitTest(const KRVector& origin, const KRVector& direction, ObjectHandle* hit) {
  IKRServer* s = g_pKRServer;
  ModelManager* models = s ? s->GetModelManager() : nullptr;
  // The socket text comes from SetSocket, not from Init, so an attachment that was never given one
  // cannot be hit.
  if (!models || !object_ || !owner_ || !IsAI(object_) || !socket_) return false;
  uint64_t socket = 0;
  if (models->FindSocket(owner_, socket_, &socket) != KR_OK) return false;
  KRVector at;
  KRRotation rot;
  if (models->GetSocketTransform(owner_, socket, &at, &rot) != KR_OK) return false;
  KRVector dims;
  s->GetObjectDims(object_, &dims);
  // The dimensions act as half sizes. A socket at (100, 0, 50) with dims (16, 16, 40) gives a box
  // from (84, -16, 10) to (116, 16, 90).
  const KRVector lo{at.x - dims.x, at.y - dims.y, at.z - dims.z};
  const KRVector hi{at.x + dims.x, at.y + dims.y, at.z + dims.z};
  // The ray becomes a segment of 2000 times the direction's length, so a unit direction reaches
  // 2000 units.
  const KRVector end{origin.x + direction.x * 2000.0f, origin.y + direction.y * 2000.0f,
                     origin.z + direction.z * 2000.0f};
  if (!IntersectSegmentBox(origin, end, lo, hi, nullptr) || !AICanTakeDamage(object_)) return false;
  // The hit points only feed the console line; an object without a destructible prints 0 and still
  // counts as hit.
  const CDestructible* damage = FindDestructible(s->HandleToObject(object_));
  s->PrintToConsole("dam: %f -> %f", static_cast<double>(s->GetTime()),
                    static_cast<double>(damage ? damage->GetHitPoints() : 0.0f));
  if (hit) *hit = object_;
  return true;
}

void CAttachmentWeapon::GetSpawnString(char* buffer, size_t size) const {
  if (!buffer || !size) return;
  // Emptied up front so that each early return below leaves "", which means there is nothing to
  // drop. Melee weapons take that way out.
  buffer[0] = 0;
  const CWeapon* weapon = weapons_.GetCurrentWeapon();
  const WeaponRecord* w = weapon ? weapon->GetWeaponRecord() : nullptr;
  const AmmoRecord* a = weapon ? weapon->GetAmmoRecord() : nullptr;
  if (!w || !a || a->eInstDamageType == DT_MELEE) return;
  std::snprintf(buffer, size, "WeaponItem Gravity 0;AmmoAmount %d;WeaponType %s;AmmoType %s;IsLevelPowerup 0",
                a->nSpawnedAmount, w->szName, a->szName);
}

void CAttachmentWeapon::HandleObjectMessage(BaseClass* ownerObject, ObjectHandle sender, uint32_t id,
                                            IKRMessage* msg) {
  weapons_.HandleMessage(ownerObject, sender, id, msg);
}

// The base fields come first and the inventory second, and Load must read them in the same order.
void CAttachmentWeapon::Save(IKRMessage* msg) {
  CAttachment::Save(msg);
  weapons_.Save(msg, 0);
}

void CAttachmentWeapon::Load(IKRMessage* msg) {
  CAttachment::Load(msg);
  weapons_.Load(msg, 0);
  CWeapon* current = weapons_.GetCurrentWeapon();
  if (!current) {
    drev::compat::GameLog(2, "CAttachmentWeapon::Load: restored holster has no current weapon (KI-173)");
    return;
  }
  // Selecting again shows the model; the clip as saved stays (selecting refills it).
  const int32_t clip = current->GetClip();
  // The id is taken before DeselectWeapon, which ends the current selection. SetClip below uses
  // the pointer fetched before the reselect, so it counts on the inventory keeping the same
  // CWeapon for this id.
  const int32_t id = weapons_.GetCurrentWeaponId();
  weapons_.DeselectWeapon();
  weapons_.ChangeWeapon(id);
  current->SetClip(clip);
}

// ---- CAttachmentPosition ----

void CAttachmentPosition::SetName(const char* text) {
  // The old name is freed first, so text must not point into it. Null text leaves the position
  // without a name, and CreateAttachment then skips it.
  FreeName();
  if (g_pKRServer && text) name = g_pKRServer->CreateString(text);
}

void CAttachmentPosition::FreeName() {
  if (name && g_pKRServer) g_pKRServer->FreeString(name);
  name = nullptr;
}

// The name stays, so a later CreateAttachment on this position would build the weapon again from
// it.
void CAttachmentPosition::RemoveWeapon() {
  if (!attachment || attachment->GetType() != CAttachment::kWeapon) return;
  if (g_pKRServer && attachment->GetObject()) g_pKRServer->RemoveObject(attachment->GetObject());
  CAttachment::Destroy(attachment);
  attachment = nullptr;
}

// ---- CAttachments ----

CAttachments* CAttachments::Create(int32_t type) {
  Bank<CAttachments>& bank = AggregateBank();
  switch (type) {
    case kHuman: return bank.Make<CHumanAttachments>();
    case kPlayer: return bank.Make<CPlayerAttachments>();
    case kAnimal: return bank.Make<CAnimalAttachments>();
    case kShark: return bank.Make<CSharkAttachments>();
    case kVehicle: return bank.Make<CVehicleAttachments>();
    case kHelicopter: return bank.Make<CHelicopterAttachments>();
    default: return nullptr;
  }
}

void CAttachments::Destroy(CAttachments* attachments) {
  if (attachments) AggregateBank().Free(attachments);
}

CAttachments::~CAttachments() {
  // Walks the storage and not positions_, because Load sets the pointers beyond the saved count to
  // null. Destroying an attachment also takes its object out of the world.
  for (CAttachmentPosition& p : storage_) {
    p.FreeName();
    CAttachment::Destroy(p.attachment);
    p.attachment = nullptr;
  }
}

// Keeps the pointer and not a copy, so the socket text must outlive the aggregate; the
// constructors pass string literals. A position beyond the sixteenth is dropped silently.
void CAttachments::AddPosition(const char* socket) {
  if (positionCount_ >= kMaxPositions) return;
  CAttachmentPosition& p = storage_[positionCount_];
  p.socket = socket;
  positions_[positionCount_++] = &p;
}

CAttachmentPosition* CAttachments::FindPosition(const char* socket) const {
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    // Entries can be null after a Load that restored fewer positions than the constructor added.
    if (p && SameNoCase(p->socket, socket)) return p;
  }
  return nullptr;
}

uint32_t CAttachments::HandleEngineMessage(BaseClass* owner, uint32_t messageId, void* data, float argument) {
  switch (messageId) {
    case MID_PRECREATE:
      // Names must be read here, before the initial update turns them into objects.
      if (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP) ReadProps();
      break;
    case MID_INITIALUPDATE:
      // A restored aggregate gets its attachments from Load. Creating from names here as well
      // would bring back things detached before the save, since Detach keeps the position's name.
      if (argument != PRECREATE_SAVEGAME && owner) Init(owner->GetHandle());
      break;
    case MID_LOADOBJECT:
    case MID_SAVEOBJECT: SaveOrLoad(*this, messageId, data, argument, &CAttachments::Save, &CAttachments::Load); break;
    default: break;
  }
  return 1;
}

// Each filled position sees the message, but only CAttachmentWeapon overrides the handler, so
// props and objects ignore it.
uint32_t CAttachments::HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t messageId,
                                           IKRMessage* msg) {
  if (messageId == MID_TRIGGER) HandleTriggerText(msg);
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (p && p->attachment) p->attachment->HandleObjectMessage(owner, sender, messageId, msg);
  }
  return 1;
}

void CAttachments::HandleTriggerText(IKRMessage* msg) {
  // The two words of the text's address; nothing here acts on trigger text.
  if (!msg) return;
  msg->ReadU32();
  msg->ReadU32();
}

void CAttachments::ReadProps() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    GenericProp prop;
    // The socket name is the property name: the text of "LeftHand" says what goes in the left
    // hand. Empty or missing text keeps the name already set, which is how the player's "Fisty
    // Cuffs" survives unless the level overrides it.
    if (p && p->socket && s->GetPropGeneric(p->socket, &prop) == KR_OK && prop.text[0]) p->SetName(prop.text);
  }
}

void CAttachments::Init(ObjectHandle owner) {
  if (!owner) return;
  // The first owner stays; later calls only fill positions that are still empty. CreateAttachment
  // works from owner_, not from this parameter.
  if (!owner_) owner_ = owner;
  for (int32_t i = 0; i < positionCount_; ++i) {
    if (positions_[i]) CreateAttachment(*positions_[i]);
  }
}

void CAttachments::CreateAttachment(CAttachmentPosition& position) {
  IKRServer* s = g_pKRServer;
  if (!s || position.attachment || !position.name) return;
  const char* name = s->GetStringData(position.name);
  if (!name || !name[0] || SameNoCase(name, "<none>")) return;

  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  std::string weaponName = name;
  std::string ammoName;
  // The name may carry an ammunition name after a comma: "Gun,Shells" gives weapon "Gun" and ammo
  // "Shells". Nothing is trimmed, so a space after the comma would become part of the ammo name.
  if (const size_t comma = weaponName.find(','); comma != std::string::npos) {
    ammoName = weaponName.substr(comma + 1);
    weaponName.resize(comma);
  }
  const WeaponRecord* weapon = weapons ? weapons->GetWeaponByName(weaponName.c_str()) : nullptr;
  const int32_t weaponId = weapon ? weapon->nId : 255;
  const AmmoRecord* ammo = weapons && !ammoName.empty() ? weapons->GetAmmoByName(ammoName.c_str()) : nullptr;
  // 255 stands for no ammunition. An absent or unknown ammo name falls back to the weapon's
  // default type, provided the manager knows that type.
  int32_t ammoId = 255;
  if (ammo) {
    ammoId = ammo->nId;
  } else if (weapon && weapons->GetAmmo(weapon->nDefaultAmmoType)) {
    ammoId = weapon->nDefaultAmmoType;
  }
  if (CineTrace()) {
    std::fprintf(stderr, "[att-create] pos=%s name='%s' weaponID=%d ammoID=%d\n",
                 position.socket ? position.socket : "", name, weaponId, ammoId);
  }

  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = 0x200401;
  ocs.scale = KRVector{1, 1, 1};
  ocs.rotation = KRRotation{};
  s->GetObjectPos(owner_, &ocs.pos);
  const char* socket = position.socket ? position.socket : "";

  if (weapon) {
    const ServerClassRecord* cls = s->GetClass("CHHWeaponModel");
    CopyFile127(ocs.fileName, sizeof ocs.fileName, weapon->szHHModel);
    CopyFile127(ocs.skinNames[0], sizeof ocs.skinNames[0], weapon->szHHSkin);
    // A weapon with nothing to show is created invisible rather than skipped, because its
    // inventory is bound to the model object below.
    if (!weapon->szHHModel[0] || std::strcmp(weapon->szName, "Sunglasses") == 0) ocs.flags &= ~FLAG_VISIBLE;
    BaseClass* model = cls ? s->CreateObject(cls, &ocs) : nullptr;
    if (!model) return;
    const ObjectHandle modelHandle = model->GetHandle();
    void* token = nullptr;
    s->CreateAttachment(owner_, modelHandle, socket, &kZero, &kIdentity, &token);
    // The cast holds because Create makes a CAttachmentWeapon for kWeapon.
    auto* attachment = static_cast<CAttachmentWeapon*>(CAttachment::Create(CAttachment::kWeapon));
    attachment->Init(owner_, modelHandle, -1);
    attachment->SetSocket(socket);
    CWeapons& inventory = attachment->Weapons();
    // The order matters: the inventory is bound to owner and model, then given the weapon, then
    // told to select it. Only then is there a current weapon whose ammunition can be set.
    inventory.Init(owner_, modelHandle);
    inventory.ObtainWeapon(weaponId, CWeapons::kDefaultAmmo, -1, false);
    inventory.ChangeWeapon(weaponId);
    if (CWeapon* current = inventory.GetCurrentWeapon()) current->SetAmmoId(ammoId);
    // Adds to the 0x10 that Init set, so the model ends up with both bits, 0x12.
    AddUserFlags(modelHandle, 0x2);
    position.attachment = attachment;
    ++weaponCount_;
    return;
  }

  const CAttachButeMgr* records = CAttachButeMgr::Instance();
  // Uses the full name, comma included, since the split above applies to weapons only. A missing
  // manager gives -1 and is reported like an unmatched name.
  const int32_t record = records ? records->FindAttachment(name) : -1;
  if (record < 0) {
    s->PrintToConsole("Unmatched attable name %s (Line %d of %s)", name, __LINE__, __FILE__);
    return;
  }
  const int32_t type = records->GetAttachmentType(record);
  // Weapons are recognised by name above, so a record may only describe a prop or an object.
  if (type != CAttachment::kProp && type != CAttachment::kObject) {
    s->PrintToConsole("Illegal attachment type encountered on attachment #%d", record);
    return;
  }
  const char* className = type == CAttachment::kProp ? "Prop" : records->GetAttachmentClass(record);
  if (!className || !className[0]) return;
  const ServerClassRecord* cls = s->GetClass(className);
  CopyFile127(ocs.fileName, sizeof ocs.fileName, records->GetAttachmentModel(record));
  CopyFile127(ocs.skinNames[0], sizeof ocs.skinNames[0], records->GetAttachmentSkin(record));
  BaseClass* object = cls ? s->CreateObjectProps(cls, &ocs, records->GetAttachmentProperties(record)) : nullptr;
  if (!object) return;
  const ObjectHandle objectHandle = object->GetHandle();
  KRRotation offset{};
  // A prop keeps the rotation it was created with as its offset from the socket, and its
  // destructible is told never to destroy it. Other objects are attached with a default offset.
  if (type == CAttachment::kProp) {
    if (CDestructible* damage = FindDestructible(object)) damage->SetNeverDestroy(true);
    s->GetObjectRotation(objectHandle, &offset);
  }
  void* token = nullptr;
  s->CreateAttachment(owner_, objectHandle, socket, &kZero, &offset, &token);
  // The type was checked above, so Create cannot return null here.
  CAttachment* attachment = CAttachment::Create(type);
  attachment->Init(owner_, objectHandle, record);
  attachment->SetSocket(socket);
  position.attachment = attachment;
  if (type == CAttachment::kProp) {
    ++propCount_;
  } else {
    ++objectCount_;
  }
}

void CAttachments::Attach(const char* socket, const char* name) {
  CAttachmentPosition* p = FindPosition(socket);
  // An occupied position keeps both its attachment and its name; Detach it first to replace what
  // it holds. CreateAttachment reads owner_, so Init must have run before.
  if (!p || p->attachment) return;
  p->SetName(name);
  CreateAttachment(*p);
}

void CAttachments::Detach(const char* socket) {
  IKRServer* s = g_pKRServer;
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || !SameNoCase(p->socket, socket)) continue;
    // The type must be read while the attachment still exists, so the counts go down before
    // Destroy.
    switch (p->attachment->GetType()) {
      case CAttachment::kWeapon: --weaponCount_; break;
      case CAttachment::kObject: --objectCount_; break;
      case CAttachment::kProp: --propCount_; break;
      default: break;
    }
    if (s && p->attachment->GetObject()) s->RemoveObject(p->attachment->GetObject());
    CAttachment::Destroy(p->attachment);
    p->attachment = nullptr;
  }
}

void CAttachments::ReleaseAttachedCharacters() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || p->attachment->GetType() != CAttachment::kObject) continue;
    // An attached object that is not a character fails the cast and is passed over. The attachment
    // itself stays in its position.
    if (auto* character = dynamic_cast<CCharacter*>(s->HandleToObject(p->attachment->GetObject()))) {
      CharacterMgrRemove(character);
    }
  }
}

bool CAttachments::HitTest(const KRVector& origin, const KRVector& direction, ObjectHandle* hit) {
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    // The first hit in position order wins, not the nearest one along the ray.
    if (p && p->attachment && p->attachment->HitTest(origin, direction, hit)) return true;
  }
  return false;
}

void CAttachments::ChangeOwner(ObjectHandle newOwner) {
  IKRServer* s = g_pKRServer;
  const ObjectHandle oldOwner = owner_;
  // Does nothing before the first Init, when there is no old owner to move from.
  if (!s || !newOwner || !oldOwner) return;
  owner_ = newOwner;
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p) break;
    CAttachment* a = p->attachment;
    if (!a || !a->GetObject()) continue;
    // The old link is cut before the new one is made, so the object is not tied to two owners.
    DetachFromOwner(oldOwner, a->GetObject());
    void* token = nullptr;
    s->CreateAttachment(newOwner, a->GetObject(), p->socket ? p->socket : "", &kZero, &kIdentity, &token);
    // Passing the attachment's own object and record id back changes only the owner; the socket
    // text is not touched.
    a->Init(newOwner, a->GetObject(), a->GetRecordId());
  }
}

// Either array may be null when the caller does not need it. Returns the number of entries, at
// most maximum.
int32_t CAttachments::GetObjectAttachments(ObjectHandle* objects, CAttachmentPosition** positions, int32_t maximum) {
  int32_t n = 0;
  for (int32_t i = 0; i < positionCount_ && n < maximum; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || p->attachment->GetType() != CAttachment::kObject) continue;
    if (objects) objects[n] = p->attachment->GetObject();
    if (positions) positions[n] = p;
    ++n;
  }
  return n;
}

int32_t CAttachments::GetWeaponAttachments(CWeapon** weapons, CAttachmentPosition** positions, int32_t maximum) {
  IKRServer* s = g_pKRServer;
  int32_t n = 0;
  for (int32_t i = 0; i < positionCount_ && n < maximum; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || p->attachment->GetType() != CAttachment::kWeapon) continue;
    // The weapon the hand-held model shows.
    auto* model = s ? dynamic_cast<CHHWeaponModel*>(s->HandleToObject(p->attachment->GetObject())) : nullptr;
    // An entry can be null when the model object is gone or is of another class. It still counts,
    // so weapons and positions stay paired by index.
    if (weapons) weapons[n] = model ? model->GetWeapon() : nullptr;
    if (positions) positions[n] = p;
    ++n;
  }
  return n;
}

void CAttachments::RefillWeapons() {
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || p->attachment->GetType() != CAttachment::kWeapon) continue;
    // The type check above is what makes this cast valid.
    CWeapons& inventory = static_cast<CAttachmentWeapon*>(p->attachment)->Weapons();
    for (int32_t a = 0; a < inventory.AmmoCount(); ++a) inventory.AddAmmo(a, 1000);
    if (CWeapon* current = inventory.GetCurrentWeapon()) current->ReloadClip(0, -1);
  }
}

void CAttachments::AddRequirements(int32_t modelId, int32_t styleId) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  const CAttachButeMgr* records = CAttachButeMgr::Instance();
  if (!models || !records) return;
  // At most 32 requirement records are taken. Attach skips filled positions, so a requirement does
  // not replace what is already there, and of two for one socket the first that yields an
  // attachment wins.
  int32_t found[32];
  const int32_t n = records->GetRequirementsForModel(models->GetModelName(modelId), models->GetStyleName(styleId),
                                                     found, 32);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t attachment = records->GetRequirementAttachment(found[i]);
    if (attachment < 0) continue;
    Attach(records->GetRequirementSocket(found[i]), records->GetAttachmentName(attachment));
  }
}

void CAttachments::RemoveNonWeapons() {
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    if (!p || !p->attachment || p->attachment->GetType() == CAttachment::kWeapon) continue;
    CAttachment::Destroy(p->attachment);
    p->attachment = nullptr;
  }
  weaponCount_ = 1;
  objectCount_ = 0;
  propCount_ = 0;
}

// The position count goes through a separate float so that Load can check the raw value before it
// becomes an integer.
template <class V, class Rec>
void CAttachments::HeadFields(V& v, Rec& self, float& positions) {
  v.obj(self.owner_);
  v.f32(positions);
}

template <class V, class Rec>
void CAttachments::CountFields(V& v, Rec& self) {
  v.floatCount(self.weaponCount_);
  v.floatCount(self.objectCount_);
  v.floatCount(self.propCount_);
}

void CAttachments::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!msg || !s) return;
  LevelSaveWriter w(msg);
  float positions = static_cast<float>(positionCount_);
  HeadFields(w, *this, positions);
  CountFields(w, *this);
  for (int32_t i = 0; i < positionCount_; ++i) {
    CAttachmentPosition* p = positions_[i];
    CAttachment* a = p ? p->attachment : nullptr;
    // Empty positions are written too, as a 0 byte and their name, because Load matches positions
    // by index. A filled one writes 1, its type, its own fields and then the name.
    w.U8(a ? 1 : 0);
    if (a) {
      w.U32(static_cast<uint32_t>(a->GetType()));
      a->Save(msg);
    }
    w.String(p ? p->name : nullptr);
  }
}

// Sockets and position pointers stay, so Load can fill the same slots again.
void CAttachments::EmptyPositions() {
  for (CAttachmentPosition& p : storage_) {
    p.FreeName();
    CAttachment::Destroy(p.attachment);
    p.attachment = nullptr;
  }
}

bool CAttachments::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!msg || !s) return false;
  LevelSaveReader r(msg);
  float savedPositions = 0;
  HeadFields(r, *this, savedPositions);
  // A position count outside 0..16 (or not a number) would index past the positions.
  if (!(savedPositions >= 0.0f && savedPositions <= static_cast<float>(kMaxPositions))) {
    drev::compat::GameLog(2, "[attachments] saved position count %g is outside 0..%d: restore refused",
                          static_cast<double>(savedPositions), kMaxPositions);
    loadRefused_ = true;
    return false;
  }
  // The check above makes this cast well defined; a fraction is dropped, so 2.5 becomes 2.
  const auto count = static_cast<int32_t>(savedPositions);
  CountFields(r, *this);
  // Runs only after the count has passed its check, so a bad count does not cost the existing
  // attachments.
  EmptyPositions();
  for (int32_t i = 0; i < count; ++i) {
    // An earlier Load may have set this pointer to null; slot i always uses storage i.
    if (!positions_[i]) positions_[i] = &storage_[i];
    CAttachmentPosition& p = *positions_[i];
    if (r.U8()) {
      const int32_t type = r.I32();
      p.attachment = CAttachment::Create(type);
      // The length of an attachment's data depends on its type, so after an unknown type the rest
      // of the record cannot be located.
      if (!p.attachment) {
        drev::compat::GameLog(2, "[attachments] saved attachment type %d is unknown: restore refused", type);
        loadRefused_ = true;
        return false;
      }
      // Socket names are not saved; the attachment takes the one its position got from the
      // constructor.
      p.attachment->SetSocket(p.socket);
      p.attachment->Load(msg);
    }
    p.name = r.String();
  }
  // The saved count replaces the constructor's: with 11 positions and a saved count of 8, entries
  // 8 to 15 become null.
  for (int32_t i = count; i < kMaxPositions; ++i) positions_[i] = nullptr;
  positionCount_ = count;
  // One check after all the reads covers the whole record instead of testing each read. Nothing
  // here clears loadRefused_ once it is set.
  if (r.PastEnd()) {
    drev::compat::GameLog(2, "[attachments] saved record is cut short: restore refused");
    loadRefused_ = true;
    return false;
  }
  return true;
}

// ---- The kinds ----

namespace {
// Saves identify positions by index and not by name, so reordering or inserting entries would move
// saved attachments to other sockets. A kind can have at most 16.
const char* const kHumanSockets[] = {"RightHand", "LeftHand",  "Head",     "Eyes",      "Nose",      "Chin",
                                     "Back",      "RightFoot", "LeftFoot", "Snowmobile", "Motorcycle"};
const char* const kHelicopterSockets[] = {"Driver",    "FrontBelly", "RearBelly", "RightGunner",
                                          "LeftSkid",  "RightSkid",  "TopRotor",  "BackRotor"};
const char* const kSharkSockets[] = {"Mouth"};
const char* const kVehicleSockets[] = {"Driver"};
}  // namespace

std::span<const char* const> AttachmentPositionNames(int32_t type) {
  // The spans view static arrays, so callers may keep them for the life of the program.
  switch (type) {
    case CAttachments::kHuman:
    case CAttachments::kPlayer: return kHumanSockets;
    case CAttachments::kShark: return kSharkSockets;
    case CAttachments::kVehicle: return kVehicleSockets;
    case CAttachments::kHelicopter: return kHelicopterSockets;
    default: return {};
  }
}

CHumanAttachments::CHumanAttachments() {
  for (const char* socket : kHumanSockets) AddPosition(socket);
}

CPlayerAttachments::CPlayerAttachments() {
  // Runs after the human constructor has added the positions. This sets only the name; the weapon
  // itself appears at Init, and a "RightHand" level property can replace it first.
  if (CAttachmentPosition* hand = FindPosition("RightHand")) hand->SetName("Fisty Cuffs");
}

CWeapons* CPlayerAttachments::GetPlayerWeapons() const {
  CAttachmentPosition* hand = FindPosition("RightHand");
  if (!hand || !hand->attachment || hand->attachment->GetType() != CAttachment::kWeapon) return nullptr;
  // The pointer leads into the attachment, so it goes stale when the right hand is detached or a
  // Load replaces its contents.
  return &static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
}

void CPlayerAttachments::FillAmmo() {
  CWeapons* weapons = GetPlayerWeapons();
  // There is no inventory until Init has created the right-hand weapon, so this and the other
  // fills do nothing before then.
  if (!weapons) return;
  for (int32_t a = 0; a < weapons->AmmoCount(); ++a) weapons->SetAmmo(a, -1);
}

void CPlayerAttachments::GiveAllMods() {
  CWeapons* weapons = GetPlayerWeapons();
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!weapons || !mgr) return;
  for (int32_t w = 0; w < mgr->GetNumWeapons(); ++w) {
    const WeaponRecord* record = mgr->GetWeapon(w);
    // A weapon index without a record is skipped by the null test in the loop condition.
    for (int32_t m = 0; record && m < record->nNumModTypes; ++m) weapons->AddMod(w, record->aModTypes[m], false);
  }
}

void CPlayerAttachments::GiveAllWeapons() {
  CWeapons* weapons = GetPlayerWeapons();
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!weapons || !mgr) return;
  FillAmmo();
  const int32_t first = 20 + mgr->GetFirstPlayerWeapon();
  const int32_t last = first + mgr->GetLastPlayerWeapon();
  // The loop index is used directly as the weapon id, so ids are taken to run from 0 without gaps.
  for (int32_t w = 0; w < mgr->GetNumWeapons(); ++w) {
    const int32_t command = GetWeaponCommandId(w);
    if (command == 255 || command < first || command > last) continue;
    weapons->ObtainWeapon(w, CWeapons::kDefaultAmmo, 10000, false);
  }
}

CSharkAttachments::CSharkAttachments() {
  // The animal base adds no positions, so "Mouth" is position 0.
  for (const char* socket : kSharkSockets) AddPosition(socket);
}

CVehicleAttachments::CVehicleAttachments() {
  for (const char* socket : kVehicleSockets) AddPosition(socket);
}

// The vehicle base has added "Driver" already.
CHelicopterAttachments::CHelicopterAttachments() {
  // Adds 7 of the 8 names. A second "Driver" would be out of FindPosition's reach, as that returns
  // the first match, while Detach would empty both.
  for (const char* socket : std::span(kHelicopterSockets).subspan(1)) AddPosition(socket);
}
