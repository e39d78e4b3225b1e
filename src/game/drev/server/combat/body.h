#pragma once
// Body: what a dead character leaves. It takes over the character's model, pose, colour,
// dimensions, attachments, held weapon and stuck projectiles; a body state (body_states.h)
// plays the death behaviour the character chose; it can still be shot (it twitches) and
// decayed, gives what it carries to the player that touches it, makes noise when it
// lands, is listed in the character manager for the AI senses, and is removed when it
// fades out or leaves the world.
#include <cstdint>

#include "drev/server/character_mgr.h"
#include "model_manager.h"
#include "drev/server/objects/props.h"

class CAttachments;
class CBodyState;
class CCharacter;

enum BodyStateKind : int32_t {
  BODY_NORMAL = 0,
  BODY_CHAIR = 1,
  BODY_LEDGE = 2,
  BODY_LASER = 3,
  BODY_EXPLODE = 4,
  BODY_UNDERWATER = 6,
  BODY_STAIRS = 7,
  BODY_DECAY = 9,
  BODY_CRUSH = 10,
  BODY_POISON = 11,
  BODY_ACID = 12,
  BODY_ARROW = 13,
  BODY_FADE = 14,
};

struct BodySetupInfo {
  CCharacter* character = nullptr;
  int32_t kind = BODY_NORMAL;
  float lifetime = -1.0f;
};

class Body : public Prop {
 public:
  static constexpr int kMaxStuck = 32;

  Body();
  ~Body() override;

  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;
  void HandleTriggerMsg(ObjectHandle sender, const char* text) override;

  void Setup(const BodySetupInfo& info);
  // Releases the current state to its pool and takes one of the kind (none for kinds
  // without a class); Restore instead of Init when restoring.
  void SetState(int32_t kind, bool restoring = false);
  void FaceDirection(const KRVector& direction);
  // Hangs the object on the skeleton node (255: the default node); removes it when that
  // fails or 32 objects are stuck already.
  void AttachToNode(ObjectHandle object, const KRRotation& rotation, int32_t node);
  void DropAttachment(ObjectHandle object);
  void DropAttachments();
  void Remove();
  bool IsSettled() const;
  void SetLinkedObject(ObjectHandle object);
  // The AI that checks this body (none: 0).
  ObjectHandle LinkedObject() const { return linked_; }

  // ---- State read by the states, the hit box and the senses ----
  int32_t Skeleton() const { return skeleton_; }
  int32_t ModelId() const { return modelId_; }
  CAttachments* Attachments() const { return attachments_; }
  void SetLastHitNode(int32_t node) { lastHitNode_ = node; }
  int32_t LastHitNode() const { return lastHitNode_; }
  int32_t StateKind() const { return stateKind_; }
  int32_t PreviousStateKind() const { return previousKind_; }
  CBodyState* State() const { return state_; }
  float DeathTime() const { return deathTime_; }
  float Lifetime() const { return lifetime_; }
  const KRVector& DeathImpulse() const { return deathImpulse_; }
  ObjectHandle HitBox() const { return hitBox_; }
  ObjectHandle WeaponItem() const { return weaponItem_; }
  int32_t StuckCount() const { return stuckCount_; }
  ObjectHandle Stuck(int i) const { return i >= 0 && i < kMaxStuck ? stuck_[i] : 0; }
  BodyDeathRecord& DeathRecord() { return record_; }
  bool Listed() const { return listed_; }
  void SetDeathTime(float t) { deathTime_ = t; }
  // Hit twitches played so far.
  int32_t Twitches() const { return twitches_; }

 protected:
  // The body's record comes before the Prop's and the aggregates': loading it first makes
  // the attachments aggregate that then reads its own contents.
  void OnSave(IKRMessage* msg, uint32_t flags) override { Save(msg); Prop::OnSave(msg, flags); }
  void OnLoad(IKRMessage* msg, uint32_t flags) override { Load(msg); Prop::OnLoad(msg, flags); }

 private:
  void Update();
  void Save(IKRMessage* msg);
  void Load(IKRMessage* msg);
  // The fields before the state's record (kind: the state's kind) and those after the
  // attachments' kind, walked by Save and Load.
  template <class V, class Rec>
  static void HeadFields(V& v, Rec& self, int32_t& kind);
  template <class V, class Rec>
  static void TailFields(V& v, Rec& self);
  void HandleNoiseKey(const char* key);
  void GrowHitBox();
  void Unlist();
  void List();

  CAttachments* attachments_ = nullptr;
  int32_t subclassFlag_ = 0;
  int32_t modelId_ = 255;
  int32_t skeleton_ = 255;
  int32_t defaultNode_ = 255;
  int32_t style_ = 255;
  int32_t restartDeathClock_ = 1;
  float deathTime_ = 0;
  float lifetime_ = -1.0f;
  KRVector spare_;
  KRVector deathImpulse_{0, -1, 0};
  int32_t deathDamageType_ = 0;
  ObjectHandle hitBox_ = 0;
  ObjectHandle weaponItem_ = 0;
  ObjectHandle linked_ = 0;
  int32_t stateKind_ = BODY_NORMAL;
  int32_t previousKind_ = BODY_NORMAL;
  CBodyState* state_ = nullptr;
  int32_t stuckCount_ = 0;
  ObjectHandle stuck_[kMaxStuck] = {};
  BodyDeathRecord record_;
  int32_t lastHitNode_ = 255;
  bool listed_ = false;
  AnimTracker twitchTracker_;
  bool twitchAdded_ = false;
  uint32_t twitchAnim_ = 0xFFFFFFFFu;
  int32_t twitches_ = 0;
};

extern const ServerClassRecord Body_ClassRecord;

Body* BodyOfHandle(ObjectHandle handle);
