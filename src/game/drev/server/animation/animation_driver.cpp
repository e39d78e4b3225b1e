/*
 * Turns one object's property request into engine calls: Update runs a state machine on state_,
 * Select finds the matching record and any transition, SetMain starts the body animation, and
 * RunAim or ResetAim poses the two trackers layered over it. Entry k of anims_ belongs to record k
 * of the manager, so the manager's tables must be built before a driver is created and must
 * outlive its updates. The owner fills the request before each Update, because Update clears it at
 * the end. Drivers still alive are listed in a process-wide registry.
 */
#include "drev/server/animation/animation_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_services.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"

namespace {

constexpr uint32_t kNoAnim = 0xFFFFFFFFu;

// The registry frees what is still listed when the process ends.
struct Registry {
  std::vector<CAnimationDriver*> drivers;
  ~Registry();
};
Registry& Drivers() {
  static Registry r;
  return r;
}

IKRServer* S() { return g_pKRServer; }

// The animations a driver picks, by name, for played runs to follow (VORLEN_AI_TRACE).
bool Traced() {
  static const bool on = [] {
    const char* v = drev::compat::GameTunable("VORLEN_AI_TRACE");
    return v && v[0];
  }();
  return on;
}
void TracePick(ObjectHandle object, const char* what, const char* name) {
  if (Traced() && S() && name && name[0])
    drev::compat::GameLog(0, "[ai] '%s' %s %s", S()->GetObjectName(object), what, name);
}
ModelManager* Models() { return S() ? S()->GetModelManager() : nullptr; }

// Turns the engine's "not found" value into -1 so that callers can test for >= 0; without a server
// the answer is -1 too. The cast in SetMain turns -1 back into 0xFFFFFFFF, which equals kNoAnim.
int32_t Index(ObjectHandle object, const std::string& name) {
  if (!S()) return -1;
  const uint32_t a = S()->GetAnimIndex(object, name.c_str());
  return a == kNoAnim ? -1 : static_cast<int32_t>(a);
}

// "+" followed by the name first, then the name itself.
int32_t ModelAnim(ObjectHandle object, const std::string& name) {
  // For "Run*d" this asks for "+Run*d" first and takes "Run*d" only when the model lacks it.
  const int32_t plus = Index(object, "+" + name);
  return plus >= 0 ? plus : Index(object, name);
}

}  // namespace

// Hands out the list itself, not a copy: creating or destroying a driver while walking it
// invalidates the iterators.
const std::vector<CAnimationDriver*>& AnimationDrivers() { return Drivers().drivers; }

CAnimationDriver* CAnimationMgr::CreateAnimationDriver(ObjectHandle object) {
  auto* d = new CAnimationDriver(this, object);
  Drivers().drivers.push_back(d);
  return d;
}

void CAnimationMgr::DestroyAnimationDriver(CAnimationDriver* driver) {
  if (!driver) return;
  auto& list = Drivers().drivers;
  // The pointer must leave the registry before the delete, or the registry would delete it again
  // at exit.
  list.erase(std::remove(list.begin(), list.end(), driver), list.end());
  delete driver;
}

CAnimationDriver::CAnimationDriver(CAnimationMgr* mgr, ObjectHandle object) : object_(object), mgr_(mgr) {
  if (mgr_) {
    for (const AnimationRecord& r : mgr_->Animations()) {
      AnimEntry e;
      e.index = r.index;
      e.plain = ModelAnim(object, r.name);
      e.down = ModelAnim(object, std::string(r.name) + "*d");
      e.up = ModelAnim(object, std::string(r.name) + "*u");
      // RunAim picks one variant or the other by the aim value, so a model with just one of them
      // gets no aim layer for this entry.
      e.aimCapable = e.up >= 0 && e.down >= 0;
      anims_.push_back(e);
    }
    for (const TransitionRecord& r : mgr_->Transitions()) transitions_.push_back({r.index, ModelAnim(object, r.name)});
  }
  if (S() && object_) base_ = S()->GetAnimIndex(object_, "base");
  if (ModelManager* mm = Models(); mm && object_) {
    trackersAdded_ = mm->AddTracker(object_, &aimA_) == KR_OK;
    // AddTracker stands left of the && so that the second tracker is added even when the first one
    // failed.
    trackersAdded_ = mm->AddTracker(object_, &aimB_) == KR_OK && trackersAdded_;
    for (int i = 0; i <= 100; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Morph%d", i);
      uint64_t set = 0;
      morph_[i] = mm->FindWeightSet(object_, name, &set) == KR_OK ? static_cast<uint32_t>(set) : 0;
    }
  }
  // Comes last because it reads base_ and morph_[0].
  ResetAim();
}

CAnimationDriver::~CAnimationDriver() {
  if (ModelManager* mm = Models(); mm && object_) {
    // The trackers are members of this object, so they are taken off the model before their memory
    // goes.
    mm->RemoveTracker(&aimA_);
    mm->RemoveTracker(&aimB_);
  }
}

Registry::~Registry() {
  std::vector<CAnimationDriver*> left;
  left.swap(drivers);
  for (CAnimationDriver* d : left) delete d;
}

// Just the lowest bit of the engine's answer counts. Without a server this is false, so a lock or
// transition does not end.
bool CAnimationDriver::MainDone() const { return S() && (S()->IsModelAnimDone(object_) & 1); }

void CAnimationDriver::SetMain(int32_t anim, bool loop, bool restart) {
  if (!S()) return;
  S()->SetModelLooping(object_, loop ? 1 : 0);
  S()->SetModelAnimation(object_, static_cast<uint32_t>(anim));
  if (restart) S()->ResetModelAnimation(object_);
}

void CAnimationDriver::ResetAim() {
  // Cleared ahead of the null checks, so the next RunAim starts over even when no tracker could be
  // set.
  aimReady_ = 0;
  ModelManager* mm = Models();
  if (!mm || !S()) return;
  // Looked up with the entries' indices when the driver was made (again while it is missing).
  if (base_ == kNoAnim) base_ = S()->GetAnimIndex(object_, "base");
  const uint32_t base = base_;
  mm->SetCurAnim(&aimA_, base);
  mm->SetWeightSetIndex(&aimA_, morph_[0]);
  mm->SetCurAnim(&aimB_, base);
  mm->SetWeightSetIndex(&aimB_, morph_[0]);
}

void CAnimationDriver::RunAim(uint32_t entry) {
  if (entry >= anims_.size() || !anims_[entry].aimCapable) {
    ResetAim();
    return;
  }
  const AnimEntry& e = anims_[entry];
  float aim = aimInput_;
  // std::clamp lets NaN through, and converting NaN to an int for the morph index is undefined.
  if (std::isnan(aim)) aim = 0.5f;
  aim = std::clamp(aim, 0.0f, 1.0f);
  aimUsed_ = aim;
  ModelManager* mm = Models();
  if (mm) {
    if (aim > 0.5f) {
      mm->SetCurAnim(&aimA_, static_cast<uint32_t>(e.up));
      mm->SetWeightSetIndex(&aimA_, morph_[0]);
      mm->SetCurAnim(&aimB_, static_cast<uint32_t>(e.up));
      // Aim 0.75 gives (0.75 - 0.5) * 2 * 100 = 50, so tracker B takes Morph50 of the up variant;
      // aim 1 reaches index 100, the last one. On the first call after a ResetAim the tracker
      // keeps morph_[0], and the weight follows from the next call on.
      if (aimReady_) mm->SetWeightSetIndex(&aimB_, morph_[static_cast<int>((aim - 0.5f) * 2.0f * 100.0f)]);
    } else {
      mm->SetCurAnim(&aimB_, static_cast<uint32_t>(e.down));
      mm->SetWeightSetIndex(&aimB_, morph_[0]);
      mm->SetCurAnim(&aimA_, static_cast<uint32_t>(e.down));
      // The mirror case on tracker A: aim 0.25 gives index 50 of the down variant, and exactly 0.5
      // lands here with index 0.
      if (aimReady_) mm->SetWeightSetIndex(&aimA_, morph_[static_cast<int>((0.5f - aim) * 2.0f * 100.0f)]);
    }
  }
  aimReady_ = 1;
}

void CAnimationDriver::Select() {
  if (!mgr_ || anims_.empty()) return;
  const AnimationRecord& r = mgr_->FindAnimation(request_);
  // When no record matches, kNoAnimation comes back with index 0, so the driver falls back to the
  // first record of the table.
  const uint32_t n = r.index < anims_.size() ? r.index : 0;
  // A lock plays its animation once even when it is the one already playing: left as it was,
  // the lock would never end and its owner would wait for it for ever.
  if (n == current_ && state_ != kScriptDone && !locked_) {
    RunAim(current_);
    return;
  }
  state_ = kNormal;
  if (n != current_) TracePick(object_, "plays", r.name);
  // A lock cuts straight to its animation: no transition is looked up and previous_ keeps its
  // value.
  if (locked_) {
    if (n == current_) TracePick(object_, "plays", r.name);
    current_ = n;
    if (anims_[n].plain < 0) {
      // The model lacks the record's animation: nothing plays, so the lock ends at once (held,
      // its owner would wait for the end of an animation that never starts).
      locked_ = 0;
      state_ = kUnlocking;
      return;
    }
    state_ = kLocked;
    SetMain(anims_[n].plain, false, true);
    RunAim(n);
    return;
  }
  const auto& records = mgr_->Animations();
  const CAnimationProp* from = current_ < records.size() ? records[current_].props : CAnimationMgr::kNoAnimation.props;
  const TransitionRecord& t = mgr_->FindTransition(from, request_);
  previous_ = current_;
  // Already names the target while a transition still plays; Update starts this entry once the
  // transition is done.
  current_ = n;
  // An empty name is how FindTransition says that nothing bridges the change.
  if (t.name[0]) {
    state_ = kTransition;
    const int32_t anim = t.index < transitions_.size() ? transitions_[t.index].anim : -1;
    SetMain(anim, false, false);
    ResetAim();
  } else {
    SetMain(anims_[n].plain, true, false);
    RunAim(n);
  }
}

void CAnimationDriver::Update() {
  switch (state_) {
    case kLocked:
      RunAim(current_);
      if (MainDone()) {
        // Select waits for the next Update, so the owner can see the lock gone and set a new
        // request or lock again first.
        locked_ = 0;
        state_ = kUnlocking;
      }
      break;
    case kUnlocking:
      state_ = kNormal;
      Select();
      break;
    case kTransition:
      if (MainDone()) {
        state_ = kNormal;
        if (current_ < anims_.size()) SetMain(anims_[current_].plain, true, false);
        RunAim(current_);
      }
      break;
    case kNormal:
    case kScriptDone: Select(); break;
    // The Play, Loop and Hold calls overwrite state_ directly, which cuts short a running lock or
    // transition but leaves locked_ as it was.
    case kScriptOnceRequested:
      SetMain(scripted_, false, true);
      state_ = kScriptOnce;
      break;
    case kScriptLoopRequested:
      SetMain(scripted_, true, true);
      state_ = kScriptLoop;
      break;
    case kScriptHoldRequested:
      SetMain(scripted_, false, false);
      state_ = kScriptHold;
      break;
    case kScriptOnce:
      if (MainDone()) state_ = kScriptDone;
      break;
    // kScriptLoop and kScriptHold land here and last until a call from outside changes state_.
    default: break;
  }
  request_.Clear();
}

bool CAnimationDriver::HasCurrentProp(const CAnimationProp& prop) const {
  if ((state_ != kLocked && state_ != kNormal) || prop.groupId >= CAnimationProps::kMaxProps || !mgr_) return false;
  const auto& records = mgr_->Animations();
  if (current_ >= records.size()) return false;
  // Here -1 is a wildcard on the record's side alone: asking with -1 succeeds only when the record
  // holds -1 too.
  const int32_t v = records[current_].props[prop.groupId].valueId;
  return v == -1 || v == prop.valueId;
}

void CAnimationDriver::Unlock() {
  // Without a lock the state is left alone, so a transition or scripted animation goes on.
  if (!locked_) return;
  locked_ = 0;
  state_ = kUnlocking;
}

void CAnimationDriver::SetScriptedAnimation(const char* name) {
  // Looks the name up as it stands, with no "+" variant, and starts nothing; one of the Play, Loop
  // or Hold calls must follow.
  scripted_ = Index(object_, name ? name : "");
  if (scripted_ >= 0) TracePick(object_, "scripts", name);
  if (scripted_ < 0 && S()) S()->PrintToConsole("Could not find scripted animation: %s", name ? name : "");
}

template <class V, class Rec>
void CAnimationDriver::SaveFields(V& v, Rec& self) {
  // The order of these calls is the layout of the saved record, shared by Save and Load: a field
  // moved, added or dropped here makes older saves read wrongly.
  for (auto& p : self.request_.props_) CAnimationProp::SaveFields(v, p);
  v.i32(self.state_);
  v.floatId(self.current_);
  v.floatId(self.previous_);
  v.floatCount(self.reserved_);
  v.flag(self.locked_);
  v.flag(self.aimReady_);
  v.f32(self.aimInput_);
  v.f32(self.aimUsed_);
}

void CAnimationDriver::Save(IKRMessage* msg) const {
  if (!S() || !msg) return;
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAnimationDriver::Load(IKRMessage* msg) {
  IKRServer* s = S();
  if (!s || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Entry k keeps group k whatever a damaged record says.
  for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) request_.props_[k].groupId = k;
  if (state_ < kLocked || state_ > kScriptHold) state_ = kNormal;
  // The saved index may exceed the present table; 0 is the same fallback Select uses.
  if (current_ >= anims_.size()) current_ = 0;
  if (previous_ >= anims_.size()) previous_ = 0;
  reserved_ = std::clamp(reserved_, -2000000000, 2000000000);
  // With an empty table current_ is 0 and the size test fails, so nothing is indexed. The
  // animation loops only when the restored state is kNormal.
  if (s->GetRestoreVersion() == 1 && current_ < anims_.size()) SetMain(anims_[current_].plain, state_ == kNormal, true);
}
