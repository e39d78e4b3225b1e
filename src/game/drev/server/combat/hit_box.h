#pragma once
// CCharacterHitBox: the invisible object that follows a character or a dead body and is
// what shots actually hit. A shot that touches it is tested against spheres around the
// owner's skeleton nodes; the node of highest priority becomes the owner's last hit node
// and scales the shot's damage by its damage factor; the owner's attachments react.
// Object messages sent to the hit box go on to the owner. "HitBoxShowNodeRadii" shows
// the node spheres as models for debugging.
#include <cstdint>
#include <vector>

#include "drev/server/characters/character_queries.h"
#include "drev/server/game_base.h"

class CProjectile;
class CCharacter;
class CAttachments;
class Body;

// One candidate sphere of the node test.
struct HitNodeSphere {
  KRVector centre;
  float radius = 0;
  float priority = 0;
  int32_t node = -1;
};

// The chosen node among spheres the line (point, unit direction) passes through: the
// highest priority, the earlier one on ties; -1 for none.
int32_t SelectHitNodeOf(const HitNodeSphere* spheres, int32_t count, const KRVector& point, const KRVector& dir);

class CCharacterHitBox : public GameBase, public ICharacterHitBox {
 public:
  CCharacterHitBox();
  ~CCharacterHitBox() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;
  KRVector GetDebugBoxColor() override { return {1, 1, 0}; }

  // ICharacterHitBox (the character drives it).
  void Init(CCharacter* character) override;
  void Update() override;
  // The player's use ray may stop at the box while it is activatable.
  bool CanActivate() const override { return activatable_ != 0; }
  // What touches through the box: its owner.
  ObjectHandle Character() const override { return owner_; }
  // Binds to a character or a Body; false when refused.
  bool InitOwner(ObjectHandle owner);

  // A hit-scan shot whose segment query hit the box: true when it hits the owner (info's
  // object becomes the owner). A miss sets `continuation` 5 units past the entry point.
  bool HandleImpact(CProjectile* shot, IntersectInfo& info, const KRVector& dir, KRVector& continuation);
  // A flying projectile that touched the box: true when it hits the owner.
  bool DidProjectileImpact(CProjectile* projectile);

  ObjectHandle Owner() const { return owner_; }
  void SetOffset(const KRVector& offset) { offset_ = offset; }
  const KRVector& Offset() const { return offset_; }
  bool Activatable() const { return activatable_ != 0; }
  void SetActivatable(bool on) { activatable_ = on ? 1 : 0; }
  size_t NodeModelCount() const { return nodeModels_.size(); }
  // The node chosen for a line through point along dir, from the owner's pose; -1 none.
  int32_t SelectNode(const KRVector& point, const KRVector& dir);

 private:
  // The record's own fields after GameBase's, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Save(IKRMessage* msg);
  void Load(IKRMessage* msg);
  int32_t OwnerSkeleton() const;
  // Gives the per-shot lists room for any skeleton's nodes.
  void SizeScratch();
  // The node's radius; with the override on, the override variable of its location.
  float NodeRadius(int32_t skeleton, int32_t node, bool overridden) const;
  void RecordHit(int32_t node, CProjectile* shot, bool ownerIsCharacter);
  // The same with the owner looked up: its character, else its body (either may be null).
  void RecordHitOn(CCharacter* c, Body* body, int32_t node, CProjectile* shot, bool ownerIsCharacter);
  int32_t SelectNodeOf(int32_t skeleton, const KRVector& point, const KRVector& dir);
  void RemoveNodeModels();
  CAttachments* OwnerAttachments() const;

  struct NodeModel {
    ObjectHandle model = 0;
    int32_t node = 0;
  };
  ObjectHandle owner_ = 0;
  KRVector offset_;
  std::vector<NodeModel> nodeModels_;
  int32_t activatable_ = 1;
  // Kept between shots and sized when the owner is bound: no allocation per shot.
  std::vector<HitNodeSphere> scratch_;
  std::vector<const char*> nodeNames_;
  std::vector<KRVector> nodePositions_;
  std::vector<uint8_t> nodeFound_;
};

extern const ServerClassRecord CCharacterHitBox_ClassRecord;

// The hit box object of the handle, or null.
CCharacterHitBox* HitBoxOfHandle(ObjectHandle handle);
