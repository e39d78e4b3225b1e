/*
 * Copies a parsed animation script into flat tables and answers lookups by scanning them from the
 * front. Init and InitFromText parse into a temporary state, and Build copies what is needed
 * before that state dies. The parser's lists run newest first and the tables keep that order, so
 * when several records match, the one written last in the script wins. Property sets share one
 * layout, slot k holding group k, which lets matching compare slot by slot. InitHuman also fills
 * the global HumanAnimProps table.
 */
#include "drev/server/animation/animation_mgr.h"

#include <cstdio>
#include <cstring>

#include "drev/server/animation/animation_driver.h"
#include "drev/server/animation/animation_script.h"
#include "engine_services.h"
#include "drev/shared/name_compare.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"

// The order must follow HumanAnimPropId, because InitHuman pairs names and ids by position.
const char* const kHumanAnimPropNames[kHumanAnimPropCount] = {
    "Crouch", "Stand", "Swim", "Sit", "Ride", "Prone", "Aim", "Fire", "Reload", "Throw", "Draw", "Lower", "Down",
    "Up", "Run", "Walk", "Patrol", "Crawl", "Pinned", "Weapon1", "Weapon2", "Weapon3", "Silent", "Happy", "Angry",
    "Sad", "Tense", "Agree", "Disagree", "CornerLeft", "CornerRight", "RollLeft", "RollRight", "ShuffleLeft",
    "ShuffleRight", "Blind", "Popup", "Covered", "Uncovered", "Covering", "Uncovering", "Investigate", "Distress",
    "Panic", "Drowsy", "CheckPulse", "Clipboard", "Sweep", "Wipe", "Dust", "OpenDoor", "KnockOnDoor", "Pickup",
    "PushButton", "Tail", "Awake", "Asleep", "Unconscious", "Stunned", "Flashlight", "LookUnder", "LookOver",
    "LookLeft", "LookRight", "Alert1", "Alert2", "Alert3", "Box", "Punch1", "Punch2", "Punch3", "Punch4", "Slam",
    "Enraged", "Taunting", "Victory", "Defeat", "Sing", "Sword1", "Sword2"};
// Holds group 0, value 0 in its entries until InitHuman has run.
CAnimationProp HumanAnimProps[kHumanAnimPropCount];

// The answer for "nothing matches": empty name, index 0 and values of 0. The group ids are still
// filled in, so its props can serve as the from set of FindTransition.
const AnimationRecord CAnimationMgr::kNoAnimation = [] {
  AnimationRecord r;
  for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) r.props[k].groupId = k;
  return r;
}();
// Callers recognise this one by its empty name; its index of 0 is also that of a real transition.
const TransitionRecord CAnimationMgr::kNoTransition = [] {
  TransitionRecord r;
  for (auto& set : r.sets) {
    for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) set[k].groupId = k;
  }
  return r;
}();

namespace {

bool g_oobWarned = false;
CAnimationMgr* g_human = nullptr;

void WarnOutOfBounds(uint32_t group, int32_t value) {
  if (g_oobWarned) return;
  g_oobWarned = true;
  if (g_pKRServer) {
    g_pKRServer->PrintToConsole("[KI-117] CAnimationProps::Set OOB group id %u (kMaxProps=%u) value=%d \xE2\x80\x94 dropped",
                                group, CAnimationProps::kMaxProps, value);
  }
}

void Apply(CAnimationProp* pairs, const CAnimationProp& prop) {
  if (prop.groupId < CAnimationProps::kMaxProps) {
    // Writes the value alone; the slot's groupId already equals its position and must stay so.
    pairs[prop.groupId].valueId = prop.valueId;
  } else {
    WarnOutOfBounds(prop.groupId, prop.valueId);
  }
}

// A value of 0 is compared like any other: a record with 0 in a group rejects a request with 2
// there, while -1 on either side passes.
bool AllMatch(const CAnimationProp* record, const CAnimationProp* request) {
  for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) {
    if (!PropValuesMatch(record[k].valueId, request[k].valueId)) return false;
  }
  return true;
}

// Pair k of a set against a property set: same group (always, by layout) and matching.
bool PairMatches(const CAnimationProp& pair, const CAnimationProp* set) {
  // The group id is used as an index without a check, so it must be below kMaxProps; the sets
  // filled by Build meet that.
  return PropValuesMatch(pair.valueId, set[pair.groupId].valueId);
}

}  // namespace

// Stores the pointer and takes no ownership, so it has to be reset before the manager is
// destroyed.
void SetHumanAnimationMgr(CAnimationMgr* mgr) { g_human = mgr; }
CAnimationMgr* GetHumanAnimationMgr() { return g_human; }

void CAnimationProp::Save(IKRMessage* msg) const {
  if (!g_pKRServer || !msg) return;
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

// A damaged record must not reach an undefined conversion: an id out of range reads as 0.
void CAnimationProp::Load(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

CAnimationProps::CAnimationProps() {
  for (uint32_t k = 0; k < kMaxProps; ++k) props_[k].groupId = k;
}

void CAnimationProps::Set(const CAnimationProp& prop) { Apply(props_, prop); }

// Group ids are kept, since Set and the matching code rely on slot k being group k.
void CAnimationProps::Clear() {
  for (CAnimationProp& p : props_) p.valueId = 0;
}

CAnimationProp CAnimationMgr::GetProperty(const char* name) const {
  for (int32_t i = 0; name && i < propertyCount_; ++i) {
    if (SameNoCase(properties_[i].name, name)) return properties_[i].prop;
  }
  // An unknown or null name gives group 0 with value 0, and passing that to Set clears group 0.
  return CAnimationProp{};
}

template <class State>
void CAnimationMgr::Build(const State& state) {
  std::vector<Animation::CParseState::EnumeratedProperty> props;
  state.EnumerateProperties(props);
  uint32_t maxGroup = 0;
  propertyCount_ = 0;
  for (const auto& p : props) {
    // Entries past kMaxProperties are left out, and GetProperty then answers for them as for an
    // unknown name.
    if (propertyCount_ >= kMaxProperties) break;
    PropertyEntry& e = properties_[propertyCount_++];
    std::snprintf(e.name, sizeof e.name, "%s", p.name);
    e.prop.groupId = static_cast<uint32_t>(p.groupId);
    e.prop.valueId = p.id;
    if (e.prop.groupId > maxGroup) maxGroup = e.prop.groupId;
  }
  if (g_pKRServer) {
    g_pKRServer->PrintToConsole("[KI-117] AnimMgr: %u property values, max group id=%u (CAnimationProps cap=10)",
                                static_cast<unsigned>(propertyCount_), maxGroup);
  }
  auto fill = [&](CAnimationProp* pairs, const Animation::PropertyList& list) {
    // Groups that the list does not name stay at 0, "not set".
    for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) pairs[k] = CAnimationProp{k, 0};
    // Applied from the last written to the first: the first written wins within a group.
    for (int32_t i = list.count - 1; i >= 0; --i) Apply(pairs, GetProperty(list.items[i]->name.text));
  };
  uint32_t index = 0;
  for (const Animation::ANIMATION* a = state.Animations(); a; a = a->next) {
    AnimationRecord r;
    std::snprintf(r.name, sizeof r.name, "%s", a->name.text);
    // The index equals the position in animations_, and drivers use it to reach their own entries.
    // With "One" then "Two" in the script, Two gets index 0 and One gets 1.
    r.index = index++;
    fill(r.props, a->props);
    animations_.push_back(r);
  }
  index = 0;
  for (const Animation::TRANSITION* t = state.Transitions(); t; t = t->next) {
    TransitionRecord r;
    std::snprintf(r.name, sizeof r.name, "%s", t->name.text);
    r.index = index++;
    // The set numbers are those the parser used: 0 from, 1 gained, 2 lost, 3 kept, 4 never.
    for (int s = 0; s < 5; ++s) fill(r.sets[s], t->sets[s]);
    transitions_.push_back(r);
  }
  // Set only after a successful parse, so a failed Init leaves empty tables and may be tried
  // again.
  initialised_ = true;
}

int CAnimationMgr::Init(const char* fileName) {
  if (initialised_) {
    if (g_pKRServer) g_pKRServer->PrintToConsole("Attempted to initialize the same CAnimationMgr twice.");
    return 1;
  }
  // Owns the parsed lists and frees them on return, which is why Build copies names and values
  // instead of keeping pointers.
  Animation::CParseState state;
  if (!Animation::ParseScript(state, fileName)) return 0;
  Build(state);
  return 1;
}

int CAnimationMgr::InitFromText(const char* text, size_t size) {
  if (initialised_) {
    if (g_pKRServer) g_pKRServer->PrintToConsole("Attempted to initialize the same CAnimationMgr twice.");
    return 1;
  }
  Animation::CParseState state;
  if (!Animation::ParseText(state, text, size)) return 0;
  Build(state);
  return 1;
}

int CAnimationMgr::InitHuman() {
  if (!Init("Attributes\\AnimationsHuman.txt")) {
    drev::compat::GameLog(1, "[anim] \"Attributes\\AnimationsHuman.txt\" is not read: human characters find no "
                             "animation or transition to play");
    return 0;
  }
  // A name that the script does not define becomes group 0, value 0. Init also returns 1 for a
  // manager built earlier, so calling this again just refills the table.
  for (int i = 0; i < kHumanAnimPropCount; ++i) HumanAnimProps[i] = GetProperty(kHumanAnimPropNames[i]);
  return 1;
}

// The result refers into animations_ or to the static kNoAnimation, so it needs no freeing but
// lasts no longer than the manager's table.
const AnimationRecord& CAnimationMgr::FindAnimation(const CAnimationProps& props) const {
  for (const AnimationRecord& r : animations_) {
    if (AllMatch(r.props, props.props_)) return r;
  }
  return kNoAnimation;
}

// Here from must point to kMaxProps pairs laid out by group. The first transition whose five sets
// hold is taken, and a pair with value 0 sets no condition, so one with five empty sets fits every
// change.
const TransitionRecord& CAnimationMgr::FindTransition(const CAnimationProp* from, const CAnimationProps& to) const {
  const CAnimationProp* toSet = to.props_;
  for (const TransitionRecord& r : transitions_) {
    bool ok = true;
    for (uint32_t k = 0; ok && k < CAnimationProps::kMaxProps; ++k) {
      const CAnimationProp& f = r.sets[0][k];
      if (f.valueId != 0 && !PairMatches(f, from)) ok = false;
      const CAnimationProp& g = r.sets[1][k];
      // Gained means the new set matches and the old one does not. A pair with value 2 passes for
      // a change from 1 to 2 but fails from 2 to 2. A from value of -1 matches everything, so it
      // rules a gained pair out.
      if (g.valueId != 0 && (!PairMatches(g, toSet) || PairMatches(g, from))) ok = false;
      const CAnimationProp& l = r.sets[2][k];
      // Lost is the reverse: with value 2 it passes from 2 to 1 and fails when the new set still
      // holds 2.
      if (l.valueId != 0 && (!PairMatches(l, from) || PairMatches(l, toSet))) ok = false;
      const CAnimationProp& kp = r.sets[3][k];
      if (kp.valueId != 0 && (!PairMatches(kp, from) || !PairMatches(kp, toSet))) ok = false;
      const CAnimationProp& n = r.sets[4][k];
      // Never demands that neither side matches, so one match on either side rejects the
      // transition.
      if (n.valueId != 0 && (PairMatches(n, from) || PairMatches(n, toSet))) ok = false;
    }
    if (ok) return r;
  }
  return kNoTransition;
}
