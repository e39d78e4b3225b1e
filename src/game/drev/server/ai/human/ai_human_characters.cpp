// The character AI classes levels place: for each character an abstract AI_<Character>
// (its model and default attachments) and the placeable AI_BAD_, AI_GOOD_ and AI_NEUTRAL_
// variants (alignment, sense period and attribute template). The hero starts with its
// senses off, the paratrooper can parachute, the frogman swims freely.
#include "drev/server/ai/human/ai_human.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"

namespace {

// Declares the placeable human AI classes through one macro, on top of small helper bases that
// hold what the characters share and what a few of them do differently. Construction runs from
// base to variant: the character's class looks up its model and skeleton and sets a first template
// name, then the variant's constructor sets alignment and sense period and replaces that name. The
// helper bases that override InitialUpdate call the inherited one first and change its result
// afterwards. In the class registry these helpers do not appear: each character's record names
// CAIHuman's record as its parent, and each variant's record names the character's.
class CAIHumanCharacter : public CAIHuman {
 protected:
  // Called from the character's constructor with the class suffix as text, so the same word serves
  // as model name and as template name. The variant's constructor runs later and overwrites the
  // template name, while model and skeleton stay as set here.
  void InitCharacter(const char* model) {
    if (const CModelButeMgr* models = CModelButeMgr::Instance()) {
      const int32_t id = models->FindModel(model);
      // An id at or above the model count is taken as "no such model": modelId_ and skeletonId_
      // then keep the values the base class gave them. The same holds when there is no model
      // manager.
      if (id < models->GetNumModels()) {
        modelId_ = id;
        // The skeleton must belong to the same model, because IsLastHitNodeCritical reads the node
        // flags through skeletonId_ to tell a critical hit.
        skeletonId_ = models->GetModelSkeleton(id);
      }
    }
    SetTemplateName(model);
  }
  // Has to run after InitCharacter, since both set the template name and the last call wins. C++
  // guarantees this here, because a base class constructor finishes before the body of the derived
  // one starts.
  void SetAllegiance(int32_t alignment, float sensePeriod, const char* templateName) {
    alignment_ = alignment;
    SetSensePollInterval(sensePeriod);
    SetTemplateName(templateName);
  }
};

// Never reacts to senses until a SENSES command switches them on.
class CAIHumanHero : public CAIHumanCharacter {
 public:
  // The inherited InitialUpdate goes first, so that nothing it does to the senses can undo the
  // switch-off. Without a sense manager there is nothing to switch and the call ends quietly.
  void InitialUpdate() override {
    CAIHumanCharacter::InitialUpdate();
    if (CAISenseMgr* senses = GetSenseMgr()) senses->enabled = 0;
  }
};

// Differs from the plain character in this one answer and in the property defaults given in its
// entry below. There MoveToFloor is false; when MoveToFloor() is false, CAIHuman::PreUpdate drops
// the ground recheck on the first update, so the character is not pulled down to the floor from
// the height where it was placed.
class CAIHumanParatrooper : public CAIHumanCharacter {
 public:
  bool CanParachute() override { return true; }
};

// Swimming freely makes CAIHuman::UpdateMovement skip the ground probe, so the height of a
// requested move is kept instead of being snapped to the floor. UpdateAnimation also adds the swim
// property on each pass that has an animation driver.
class CAIHumanFrogman : public CAIHumanCharacter {
 public:
  bool SwimsFreely() override { return true; }
  void InitialUpdate() override {
    CAIHumanCharacter::InitialUpdate();
    IKRServer* s = g_pKRServer;
    // The new bit is combined with the flags already on the object; writing 0x100 alone would wipe
    // whatever the inherited InitialUpdate or other code had set. The handle is tested first
    // because the flags belong to the engine object.
    if (s && GetHandle()) s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) | 0x100u);
  }
};

}  // namespace

// The neutral variants' reaction and sense properties.
#define DREV_NEUTRAL_QUIET(Prefix, Kind) \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", 0x1) \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, "Nothing", 0x1)
// Makes a pair of properties whose names are joined from adjacent string literals, so Prefix and
// Kind must be literals themselves. With "I", "SE" and "Distress" the pair is "ISE1st", which
// defaults to "Nothing", and "ISE", which defaults to "Distress". First and Plain are the flags of
// the two entries in that order.
#define DREV_NEUTRAL_REACTS(Prefix, Kind, Value, First, Plain)          \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First) \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, Value, Plain)
// Writes 14 kinds of stimulus as 28 properties. Six kinds get a real default reaction, while the
// other eight go through the quiet macro, which ignores First and Plain and uses its own fixed
// flag.
#define DREV_NEUTRAL_SET(Prefix, First, Plain)                        \
  DREV_NEUTRAL_REACTS(Prefix, "SE", "Distress", First, Plain)         \
  DREV_NEUTRAL_QUIET(Prefix, "SEFalse")                               \
  DREV_NEUTRAL_QUIET(Prefix, "SEFlashlight")                          \
  DREV_NEUTRAL_QUIET(Prefix, "SEFlashlightFalse")                     \
  DREV_NEUTRAL_QUIET(Prefix, "SEFootprint")                           \
  DREV_NEUTRAL_REACTS(Prefix, "SADeath", "Panic", First, Plain)       \
  DREV_NEUTRAL_QUIET(Prefix, "HEFootstep")                            \
  DREV_NEUTRAL_QUIET(Prefix, "HEFootstepFalse")                       \
  DREV_NEUTRAL_REACTS(Prefix, "HEWeaponFire", "Panic", First, Plain)  \
  DREV_NEUTRAL_REACTS(Prefix, "HEWeaponImpact", "Panic", First, Plain) \
  DREV_NEUTRAL_QUIET(Prefix, "HEDisturbance")                         \
  DREV_NEUTRAL_REACTS(Prefix, "HAPain", "Panic", First, Plain)        \
  DREV_NEUTRAL_REACTS(Prefix, "HADeath", "Panic", First, Plain)       \
  DREV_NEUTRAL_QUIET(Prefix, "HAWeaponFire")
// The set is written twice with the same defaults, once with names starting with "I" and once with
// "G"; just the flags of the reacting kinds differ. The detection entries after them are string
// properties too, so even a distance of 0 is given as text.
#define DREV_NEUTRAL_PROPS                                           \
  DREV_NEUTRAL_SET("I", 0x40080, 0x20080)                            \
  DREV_NEUTRAL_SET("G", 0x40400, 0x20400)                            \
  ADD_STRINGPROP_FLAG(CanSeeEnemyFlashlight, "FALSE", 0x101)         \
  ADD_STRINGPROP_FLAG(SeeEnemyFlashlightDistance, "0", 0x103)        \
  ADD_STRINGPROP_FLAG(CanSeeEnemyFootprint, "FALSE", 0x101)          \
  ADD_STRINGPROP_FLAG(SeeEnemyFootprintDistance, "FALSE", 0x103)     \
  ADD_STRINGPROP_FLAG(CanHearEnemyFootstep, "0", 0x101)              \
  ADD_STRINGPROP_FLAG(HearEnemyFootstepDistance, "FALSE", 0x103)     \
  ADD_STRINGPROP_FLAG(CanHearEnemyDisturbance, "FALSE", 0x101)       \
  ADD_STRINGPROP_FLAG(HearEnemyDisturbanceDistance, "0", 0x103)

// One character: the abstract class with its properties and the three variants.
#define DREV_HUMAN_CHARACTER(C, Base, ...)                                              \
  class AI_##C : public Base {                                                         \
   public:                                                                             \
    AI_##C() { InitCharacter(#C); }                                                    \
  };                                                                                   \
  BEGIN_CLASS_PROPS(AI_##C)                                                            \
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 5)                                            \
  __VA_ARGS__                                                                          \
  END_CLASS_PROPS(AI_##C, &CAIHuman_ClassRecord, 1)                                    \
  class AI_BAD_##C : public AI_##C {                                                   \
   public:                                                                             \
    AI_BAD_##C() { SetAllegiance(2, 0.1f, "AI_BAD_" #C); }                             \
  };                                                                                   \
  DEFINE_CLASS_NOPROPS(AI_BAD_##C, &AI_##C##_ClassRecord, 0)                           \
  class AI_GOOD_##C : public AI_##C {                                                  \
   public:                                                                             \
    AI_GOOD_##C() { SetAllegiance(1, 0.1f, "AI_GOOD_" #C); }                           \
  };                                                                                   \
  DEFINE_CLASS_NOPROPS(AI_GOOD_##C, &AI_##C##_ClassRecord, 0)                          \
  class AI_NEUTRAL_##C : public AI_##C {                                               \
   public:                                                                             \
    AI_NEUTRAL_##C() { SetAllegiance(3, 1.0f, "AI_NEUTRAL_" #C); }                     \
  };                                                                                   \
  BEGIN_CLASS_PROPS(AI_NEUTRAL_##C)                                                    \
  DREV_NEUTRAL_PROPS                                                                   \
  END_CLASS_PROPS(AI_NEUTRAL_##C, &AI_##C##_ClassRecord, 0)

// An attachment default is a string property named after the place it goes, so a level can
// override it like any other property. Several of them are written one after another without
// commas, because the character macro pastes its extra arguments into the property list as they
// stand.
#define DREV_ATTACHMENT(Name, Default) ADD_STRINGPROP_FLAG(Name, Default, 0x20800)

// This entry yields AI_Baron with model "Baron", then AI_BAD_Baron (alignment 2, senses polled at
// 0.1), AI_GOOD_Baron (alignment 1, also 0.1) and AI_NEUTRAL_Baron (alignment 3, polled at 1.0).
// The first argument is at once class suffix, model name and part of the template names, so
// renaming it changes all of these together. The second argument picks the helper base, and
// anything after it is added to the abstract class's properties, not to those of a single variant.
DREV_HUMAN_CHARACTER(Baron, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Baroness, CAIHumanCharacter, DREV_ATTACHMENT(Head, "Baroness Hat1"))
DREV_HUMAN_CHARACTER(Butler, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Cosmonaut, CAIHumanCharacter, DREV_ATTACHMENT(Head, "Cosmonaut Helmet"))
DREV_HUMAN_CHARACTER(DockGuard, CAIHumanCharacter, DREV_ATTACHMENT(Head, "DockGuard Hat"))
DREV_HUMAN_CHARACTER(Doctor, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(EliteAsian, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(EliteBlack, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(EliteWhite, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(EuroAgent, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(FemaleBystander, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Frogman, CAIHumanFrogman, ADD_BOOLPROP_FLAG(Gravity, false, 0)
                         DREV_ATTACHMENT(Back, "Frogman Tank") DREV_ATTACHMENT(Eyes, "Frogman Mask")
                             DREV_ATTACHMENT(RightHand, "SpearGun") ADD_BOOLPROP_FLAG(MoveToFloor, false, 0))
DREV_HUMAN_CHARACTER(German, CAIHumanCharacter, DREV_ATTACHMENT(Back, "German Sword")
                         DREV_ATTACHMENT(RightHand, "Sword") DREV_ATTACHMENT(LeftHand, "German Shield")
                             DREV_ATTACHMENT(Head, "German Helmet"))
DREV_HUMAN_CHARACTER(HARMGuard, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Hero, CAIHumanHero)
DREV_HUMAN_CHARACTER(Maid, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(MaleBystander, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Mentor, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(MoroccanAgent, CAIHumanCharacter, DREV_ATTACHMENT(Head, "Moroccan Fez")
                         DREV_ATTACHMENT(Eyes, "Moroccan Sunglasses"))
DREV_HUMAN_CHARACTER(OvercoatAgent, CAIHumanCharacter, DREV_ATTACHMENT(Head, "OvercoatAgent Hat"))
DREV_HUMAN_CHARACTER(Paratrooper, CAIHumanParatrooper, ADD_BOOLPROP_FLAG(Gravity, true, 0)
                         ADD_BOOLPROP_FLAG(MoveToFloor, false, 0))
DREV_HUMAN_CHARACTER(Partner, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(Russian, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(STASIGuard, CAIHumanCharacter, DREV_ATTACHMENT(Head, "STASIGuard Hat"))
DREV_HUMAN_CHARACTER(Scotsman, CAIHumanCharacter, DREV_ATTACHMENT(Back, "Scot Slam")
                         DREV_ATTACHMENT(RightHand, "Scot Punch") DREV_ATTACHMENT(Chin, "Cigar"))
DREV_HUMAN_CHARACTER(SubGuard, CAIHumanCharacter, DREV_ATTACHMENT(Head, "SubGuard Hat"))
DREV_HUMAN_CHARACTER(UNITYAgent, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(UNITYCouncil, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(WinterGuard, CAIHumanCharacter)
DREV_HUMAN_CHARACTER(WorkGuard, CAIHumanCharacter, DREV_ATTACHMENT(Head, "WorkGuard Hardhat"))
