#pragma once
// CAnimationMgr: one animation property script as flat tables of fixed-size records
// (properties, animations, transitions) and the two questions every animation driver
// asks each frame: which animation stands for a set of property values (FindAnimation),
// and which transition bridges a change (FindTransition). Both are linear scans with no
// allocation and no string work. The server's global managers own the human manager.
#include <cstdint>
#include <vector>

#include "ikr_message.h"

class CAnimationDriver;

// One property value: 0 the group is not set, -1 any value of the group.
struct CAnimationProp {
  uint32_t groupId = 0;
  int32_t valueId = 0;
  void Save(IKRMessage* msg) const;
  void Load(IKRMessage* msg);
  // The saved fields, walked by Save and Load (and by the records that hold a property).
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.floatId(self.groupId);
    v.floatId(self.valueId);
  }
  bool operator==(const CAnimationProp&) const = default;
};

class CAnimationProps {
 public:
  static constexpr uint32_t kMaxProps = 10;
  CAnimationProps();
  // Sets the group's value; a group id of 10 or more is dropped (warned once a process).
  void Set(const CAnimationProp& prop);
  void Clear();
  const CAnimationProp& operator[](uint32_t i) const { return props_[i]; }
  CAnimationProp props_[kMaxProps];
};

struct AnimationRecord {
  char name[32] = {};
  uint32_t index = 0;
  CAnimationProp props[CAnimationProps::kMaxProps];
};

struct TransitionRecord {
  char name[32] = {};
  uint32_t index = 0;
  CAnimationProp sets[5][CAnimationProps::kMaxProps];  // from, gained, lost, kept, never
};

// The 80 named properties of the human script, filled by InitHuman.
enum HumanAnimPropId : int {
  kHumanCrouch, kHumanStand, kHumanSwim, kHumanSit, kHumanRide, kHumanProne, kHumanAim, kHumanFire,
  kHumanReload, kHumanThrow, kHumanDraw, kHumanLower, kHumanDown, kHumanUp, kHumanRun, kHumanWalk,
  kHumanPatrol, kHumanCrawl, kHumanPinned, kHumanWeapon1, kHumanWeapon2, kHumanWeapon3, kHumanSilent,
  kHumanHappy, kHumanAngry, kHumanSad, kHumanTense, kHumanAgree, kHumanDisagree, kHumanCornerLeft,
  kHumanCornerRight, kHumanRollLeft, kHumanRollRight, kHumanShuffleLeft, kHumanShuffleRight, kHumanBlind,
  kHumanPopup, kHumanCovered, kHumanUncovered, kHumanCovering, kHumanUncovering, kHumanInvestigate,
  kHumanDistress, kHumanPanic, kHumanDrowsy, kHumanCheckPulse, kHumanClipboard, kHumanSweep, kHumanWipe,
  kHumanDust, kHumanOpenDoor, kHumanKnockOnDoor, kHumanPickup, kHumanPushButton, kHumanTail, kHumanAwake,
  kHumanAsleep, kHumanUnconscious, kHumanStunned, kHumanFlashlight, kHumanLookUnder, kHumanLookOver,
  kHumanLookLeft, kHumanLookRight, kHumanAlert1, kHumanAlert2, kHumanAlert3, kHumanBox, kHumanPunch1,
  kHumanPunch2, kHumanPunch3, kHumanPunch4, kHumanSlam, kHumanEnraged, kHumanTaunting, kHumanVictory,
  kHumanDefeat, kHumanSing, kHumanSword1, kHumanSword2, kHumanAnimPropCount
};
extern const char* const kHumanAnimPropNames[kHumanAnimPropCount];
extern CAnimationProp HumanAnimProps[kHumanAnimPropCount];

class CAnimationMgr {
 public:
  struct PropertyEntry {
    char name[32] = {};
    CAnimationProp prop;
  };
  static constexpr int kMaxProperties = 128;

  CAnimationMgr() = default;
  ~CAnimationMgr() = default;
  CAnimationMgr(const CAnimationMgr&) = delete;
  CAnimationMgr& operator=(const CAnimationMgr&) = delete;

  // 1 when the tables were built (or the manager was built already), 0 when the script
  // could not be read.
  int Init(const char* fileName);
  // The same from a script held in memory (tests, the demo data).
  int InitFromText(const char* text, size_t size);
  int InitHuman();

  CAnimationProp GetProperty(const char* name) const;
  const AnimationRecord& FindAnimation(const CAnimationProps& props) const;
  const TransitionRecord& FindTransition(const CAnimationProp* from, const CAnimationProps& to) const;

  CAnimationDriver* CreateAnimationDriver(ObjectHandle object);
  void DestroyAnimationDriver(CAnimationDriver* driver);

  bool Initialised() const { return initialised_; }
  const std::vector<AnimationRecord>& Animations() const { return animations_; }
  const std::vector<TransitionRecord>& Transitions() const { return transitions_; }
  int32_t PropertyCount() const { return propertyCount_; }

  static const AnimationRecord kNoAnimation;
  static const TransitionRecord kNoTransition;

 private:
  template <class State>
  void Build(const State& state);

  bool initialised_ = false;
  PropertyEntry properties_[kMaxProperties];
  int32_t propertyCount_ = 0;
  std::vector<AnimationRecord> animations_;
  std::vector<TransitionRecord> transitions_;
};

// Whether a record value and a request value match (-1 on either side matches anything).
inline bool PropValuesMatch(int32_t record, int32_t request) {
  return record == -1 || request == -1 || record == request;
}

// The human animation manager of the server's global managers (null without one).
CAnimationMgr* GetHumanAnimationMgr();
void SetHumanAnimationMgr(CAnimationMgr* mgr);
