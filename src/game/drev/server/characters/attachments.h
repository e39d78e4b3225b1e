#pragma once
// The attachments aggregate of a character (or of the body it leaves): a fixed set of
// named positions (model sockets such as "RightHand" or "Driver"), each holding at most
// one attachment: a hand-held weapon with its own weapon inventory, a prop, or another
// object (an AI gunner, a driver). It reads the level properties that name each
// position's attachment, creates the attachments at the initial update, passes weapon,
// ammunition and mod messages on to the weapon attachments, and saves and loads itself
// with its owner.
//
// Every aggregate and attachment is made and destroyed through the bank of its class
// (CAttachments::Create / Destroy, CAttachment::Create / Destroy).
#include <cstdint>
#include <span>

#include "base_class.h"
#include "ikr_server.h"
#include "drev/server/weapons/weapons.h"

class CWeapon;

// ---- Attachments ----

class CAttachment {
 public:
  enum Type : int32_t { kProp = 0, kObject = 1, kWeapon = 100 };

  CAttachment() = default;
  CAttachment(const CAttachment&) = delete;
  CAttachment& operator=(const CAttachment&) = delete;
  // Removes the attached object from its owner and from the world.
  virtual ~CAttachment();
  // Binds owner, object and record id; the object gets user flag 0x10.
  virtual void Init(ObjectHandle owner, ObjectHandle object, int32_t recordId);
  // The create string used when the attachment is dropped as a free object ("" for none).
  virtual void GetSpawnString(char* buffer, size_t size) const;
  // True with the hit object when the ray from origin along direction hits the attachment.
  virtual bool HitTest(const KRVector& origin, const KRVector& direction, ObjectHandle* hit) { return false; }
  virtual void HandleObjectMessage(BaseClass* ownerObject, ObjectHandle sender, uint32_t id, IKRMessage* msg) {}
  virtual void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);
  virtual int32_t GetType() const = 0;

  // A new attachment of a saved type through its bank (0 prop, 1 object, 100 weapon);
  // null for any other type.
  static CAttachment* Create(int32_t type);
  // Deletes an attachment found in its bank; nothing for one that is not there.
  static void Destroy(CAttachment* attachment);

  ObjectHandle GetOwner() const { return owner_; }
  ObjectHandle GetObject() const { return object_; }
  int32_t GetRecordId() const { return recordId_; }
  void SetOwner(ObjectHandle owner) { owner_ = owner; }
  // The position's socket text (static), which the hit test looks up on the owner.
  void SetSocket(const char* socket) { socket_ = socket; }

 protected:
  const char* socket_ = nullptr;
  int32_t recordId_ = -1;  // the attachment record; -1 for weapons
  ObjectHandle owner_ = 0;
  ObjectHandle object_ = 0;
};

class CAttachmentProp : public CAttachment {
 public:
  int32_t GetType() const override { return kProp; }
};

class CAttachmentObject : public CAttachment {
 public:
  int32_t GetType() const override { return kObject; }
  // An attached AI is hit through a box around its socket on the owner.
  bool HitTest(const KRVector& origin, const KRVector& direction, ObjectHandle* hit) override;
};

class CAttachmentWeapon : public CAttachment {
 public:
  int32_t GetType() const override { return kWeapon; }
  void GetSpawnString(char* buffer, size_t size) const override;
  // Ammunition, weapon and mod pickups go to the inventory.
  void HandleObjectMessage(BaseClass* ownerObject, ObjectHandle sender, uint32_t id, IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  void Load(IKRMessage* msg) override;
  CWeapons& Weapons() { return weapons_; }
  const CWeapons& Weapons() const { return weapons_; }

 private:
  CWeapons weapons_;
};

// One named position of an aggregate.
struct CAttachmentPosition {
  const char* socket = nullptr;  // also the level property and the ATTACH/DETACH argument
  HSTRING name = nullptr;        // what to attach; null when none
  CAttachment* attachment = nullptr;

  void SetName(const char* text);
  void FreeName();
  // Removes a weapon attachment's model object and empties the position.
  void RemoveWeapon();
};

// ---- The aggregate ----

class CAttachments : public IAggregate {
 public:
  static constexpr int kMaxPositions = 16;
  enum Type : int32_t {
    kHuman = 100,
    kPlayer = 200,
    kAnimal = 300,
    kShark = 310,
    kVehicle = 400,
    kHelicopter = 410,
  };

  CAttachments(const CAttachments&) = delete;
  CAttachments& operator=(const CAttachments&) = delete;
  // Frees every position's name and attachment.
  ~CAttachments() override;
  uint32_t HandleEngineMessage(BaseClass* owner, uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;
  // Takes the characters attached here out of the character manager's lists.
  virtual void ReleaseAttachedCharacters();
  virtual bool HitTest(const KRVector& origin, const KRVector& direction, ObjectHandle* hit);
  // Sets the owner (when none is set) and creates every position's attachment.
  virtual void Init(ObjectHandle owner);
  // Moves every attached object to a new owner (the body that takes the aggregate over).
  virtual void ChangeOwner(ObjectHandle newOwner);
  virtual void Attach(const char* socket, const char* name);
  virtual void Detach(const char* socket);
  virtual int32_t GetType() const = 0;
  virtual void Update() {}
  virtual void CreateAttachment(CAttachmentPosition& position);
  virtual void HandleTriggerText(IKRMessage* msg);
  virtual void ReadProps();
  virtual void Save(IKRMessage* msg);
  // False (and a logged error) for a damaged record: the restore is refused and the
  // positions stay empty.
  virtual bool Load(IKRMessage* msg);
  // The owner and the position count (checked before the rest is read), then the kind
  // counts, walked by Save and Load; the positions follow.
  template <class V, class Rec>
  static void HeadFields(V& v, Rec& self, float& positions);
  template <class V, class Rec>
  static void CountFields(V& v, Rec& self);

  // A new aggregate of the type through its bank; null for any other type.
  static CAttachments* Create(int32_t type);
  static void Destroy(CAttachments* attachments);

  // The game objects of the object attachments and their positions, in position order.
  int32_t GetObjectAttachments(ObjectHandle* objects, CAttachmentPosition** positions, int32_t maximum);
  // The current weapon of each weapon attachment and its position.
  int32_t GetWeaponAttachments(CWeapon** weapons, CAttachmentPosition** positions, int32_t maximum);
  // 1000 of every ammunition and a full clip for every weapon attachment.
  void RefillWeapons();
  // The requirement records of the model and style, attached at their sockets.
  void AddRequirements(int32_t modelId, int32_t styleId);
  void RemoveNonWeapons();

  ObjectHandle GetOwner() const { return owner_; }
  int32_t GetPositionCount() const { return positionCount_; }
  CAttachmentPosition* GetPosition(int32_t i) const { return i >= 0 && i < kMaxPositions ? positions_[i] : nullptr; }
  // The first position whose socket matches (ASCII case ignored); null when none.
  CAttachmentPosition* FindPosition(const char* socket) const;
  int32_t GetWeaponCount() const { return weaponCount_; }
  int32_t GetObjectCount() const { return objectCount_; }
  int32_t GetPropCount() const { return propCount_; }
  bool LoadRefused() const { return loadRefused_; }

 protected:
  CAttachments() = default;
  void AddPosition(const char* socket);
  void EmptyPositions();

  ObjectHandle owner_ = 0;
  CAttachmentPosition* positions_[kMaxPositions] = {};
  int32_t positionCount_ = 0;
  int32_t weaponCount_ = 0;
  int32_t objectCount_ = 0;
  int32_t propCount_ = 0;
  bool loadRefused_ = false;

 private:
  CAttachmentPosition storage_[kMaxPositions];
};

class CHumanAttachments : public CAttachments {
 public:
  CHumanAttachments();
  int32_t GetType() const override { return kHuman; }
};

// The player's: the human positions with "Fisty Cuffs" in the right hand from the start,
// and the debug fills of its inventory.
class CPlayerAttachments : public CHumanAttachments {
 public:
  CPlayerAttachments();
  int32_t GetType() const override { return kPlayer; }
  // The "RightHand" weapon attachment's inventory; null when there is none.
  CWeapons* GetPlayerWeapons() const;
  void FillAmmo();
  void GiveAllMods();
  void GiveAllWeapons();
};

class CAnimalAttachments : public CAttachments {
 public:
  int32_t GetType() const override { return kAnimal; }
};

class CSharkAttachments : public CAnimalAttachments {
 public:
  CSharkAttachments();
  int32_t GetType() const override { return kShark; }
};

class CVehicleAttachments : public CAttachments {
 public:
  CVehicleAttachments();
  int32_t GetType() const override { return kVehicle; }
};

class CHelicopterAttachments : public CVehicleAttachments {
 public:
  CHelicopterAttachments();
  int32_t GetType() const override { return kHelicopter; }
};

// The position names of a kind in registration order, its base kind's first (none for the
// animal kind and for an unknown type); the kinds and the editor plug-ins share them.
std::span<const char* const> AttachmentPositionNames(int32_t type);

// Live instances in the banks, for tests and leak checks.
int32_t LiveAttachmentCount();
int32_t LiveAttachmentsAggregateCount();
