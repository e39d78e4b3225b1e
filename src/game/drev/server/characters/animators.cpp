/*
 * Turns the inputs an owner writes each tick into animations on a model's trackers, for players,
 * AI vehicles and AI animals. Init looks names up once and fills tables indexed by the inputs;
 * Update then only range-checks, picks a cell and sets the trackers. A successful Update moves the
 * inputs into the last values, which the "done" and "playing" queries and the player's dimension
 * check read. New dimensions go to the owning character, which may refuse them, and tracker
 * restarts are sent on to the clients.
 */
#include "drev/server/characters/animators.h"

#include <cstdarg>
#include <cstdio>

#include "drev/server/characters/character.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"

namespace {

// Restarting a tracker is told to the clients: sub-id 7 with the tracker's code, or a
// bare message for a tracker they do not know.
void SendTrackerReset(ObjectHandle object, int32_t code) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  GameMessageWriter w;
  if (code >= 0) {
    CharacterFXMessage m;
    m.object = object;
    m.subId = CFX_RESET_TRACKER;
    m.value = static_cast<uint8_t>(code);
    WriteCharacterFXMessage(w, m);
  } else {
    WriteCharacterFXBare(w, object);
  }
  IKRMessage* msg = s->StartMessage(nullptr, MID_EFFECT_MESSAGE);
  w.WriteTo(msg);
  s->EndMessage2(msg, 2);
}

// Reads the animation's dimensions from the model and returns the owner's verdict on them. Without
// a server or an owner the answer is true, so nothing holds the animation back.
bool OwnerTakesDims(CCharacter* owner, ObjectHandle object, uint32_t animation) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner) return true;
  KRVector dims;
  s->GetModelAnimDims(object, &dims, animation);
  return owner->SetDims(&dims, false);
}

// The index is the blend step, and Init stores the weight set found for name k in weightSets_[k].
// A larger kBlendSteps needs more names here, or the tail would be null pointers handed to
// FindWeightSet.
constexpr const char* kMorphNames[CAnimator::kBlendSteps] = {
    "Morph0",  "Morph1",  "Morph2",  "Morph3",  "Morph4",  "Morph5",  "Morph6",  "Morph7",  "Morph8",  "Morph9",
    "Morph10", "Morph11", "Morph12", "Morph13", "Morph14", "Morph15", "Morph16", "Morph17", "Morph18", "Morph19",
    "Morph20", "Morph21", "Morph22", "Morph23", "Morph24", "Morph25", "Morph26", "Morph27", "Morph28", "Morph29",
    "Morph30", "Morph31", "Morph32", "Morph33", "Morph34", "Morph35", "Morph36", "Morph37", "Morph38", "Morph39",
    "Morph40", "Morph41", "Morph42", "Morph43", "Morph44", "Morph45", "Morph46", "Morph47", "Morph48", "Morph49",
    "Morph50", "Morph51", "Morph52", "Morph53", "Morph54", "Morph55", "Morph56", "Morph57", "Morph58", "Morph59",
    "Morph60", "Morph61", "Morph62", "Morph63", "Morph64", "Morph65", "Morph66", "Morph67", "Morph68", "Morph69",
    "Morph70", "Morph71", "Morph72", "Morph73", "Morph74", "Morph75", "Morph76", "Morph77", "Morph78", "Morph79",
    "Morph80", "Morph81", "Morph82", "Morph83", "Morph84", "Morph85", "Morph86", "Morph87", "Morph88", "Morph89",
    "Morph90", "Morph91", "Morph92", "Morph93", "Morph94", "Morph95", "Morph96", "Morph97", "Morph98", "Morph99",
    "Morph100"};

}  // namespace

// ---- CAnimatorPlayer ----

CAnimatorPlayer::~CAnimatorPlayer() { RemoveOwnTrackers(); }

// Leaves the ids as they are, so a caller that goes on using the animator has to reset them, as
// Reset does.
void CAnimatorPlayer::RemoveOwnTrackers() {
  for (int32_t t : {upper_, lower_, blendTrackerA_, blendTrackerB_}) RemoveAniTracker(t);
}

// lowers_ owns the record and the tables keep the raw pointer, which stays valid while the vector
// grows because each record is allocated on its own. A record is made even when AddAni finds
// nothing; its animation is then -1.
template <class Kind>
AniPlayerLower* CAnimatorPlayer::Lower(const char* name, bool loop) {
  lowers_.push_back(std::make_unique<Kind>(AddAni(name), loop));
  return lowers_.back().get();
}

// A null record gives flags 0, and the absent kPresent is what Update reports as missing. A
// looping crouch strafe gives 1 + 2 + 4 + 8 = 15.
CAnimatorPlayer::LowerCell CAnimatorPlayer::CellOf(const AniPlayerLower* record) {
  LowerCell c;
  if (!record) return c;
  c.animation = record->animation;
  c.flags = static_cast<uint8_t>(kPresent | (record->loop ? kLoop : 0) | (record->IsStrafe() ? kStrafe : 0) |
                                 (record->IsCrouch() ? kCrouch : 0) | (record->IsSwim() ? kSwim : 0));
  return c;
}

void CAnimatorPlayer::Missing(const char* format, ...) {
  if (!engine_) return;
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  engine_->PrintToConsole("%s", text);
}

void CAnimatorPlayer::Init(IKRCSBase* engine, ObjectHandle object) {
  // A second run would overwrite the four tracker ids, and RemoveOwnTrackers could no longer
  // remove the first set.
  if (initialised_) {
    if (engine) engine->PrintToConsole("CAnimatorPlayer already initialized!");
    return;
  }
  StartTimingCounter();
  CAnimator::Init(engine, object);
  upper_ = AddAniTracker("Upper");
  lower_ = AddAniTracker("Lower");
  EnableAniTracker(upper_);
  EnableAniTracker(lower_);
  // The ids 2 and 1 are the same codes ResetAniTracker sends to the clients for these trackers.
  if (AnimTracker* t = GetTracker(upper_)) t->id = 2;
  if (AnimTracker* t = GetTracker(lower_)) t->id = 1;
  aimTracker_ = upper_;
  blendTrackerA_ = AddAniTracker("Morph0");
  blendTrackerB_ = AddAniTracker("Morph0");
  RegisterTables();
  dimsTracker_ = lower_;
  if (models_) {
    for (int k = 0; k < kBlendSteps; ++k) {
      uint64_t set = 0;
      // A weight set the model lacks leaves its entry untouched.
      if (models_->FindWeightSet(object_, kMorphNames[k], &set) == KR_OK) weightSets_[k] = static_cast<int32_t>(set);
    }
  }
  ResetBlend();
  EndTimingCounter("CAnimatorPlayer::Init took");
}

void CAnimatorPlayer::RegisterTables() {
  static constexpr const char* kFull[kFullBody] = {nullptr, "Cl", "ClU", "ClD", "LRdM", "LRdS", "ParaIdle"};
  // Starts at 1 because fullBody 0 means no full-body animation; fullTable_[0] stays null.
  for (int i = 1; i < kFullBody; ++i) {
    fulls_[i].animation = AddAni(kFull[i]);
    fulls_[i].loop = true;
    fullTable_[i] = &fulls_[i];
  }
  fullBodyBase_ = AddAni("Base");
  lowerBase_ = fullBodyBase_;
  upperBase_ = fullBodyBase_;

  lowers_.clear();
  // Rows are movements and columns directions, so cell(MOVE_JUMP, 6) is entry 4 * 10 + 6 = 46.
  // Cells not assigned below stay null and make Update print the missing message.
  auto cell = [this](int m, int d) -> const AniPlayerLower*& { return lowerTable_[m * kDirections + d]; };
  const char* const walk[5] = {"LSt", "LWF", "LWB", "LWL", "LWR"};
  const char* const run[5] = {"LSt", "LRF", "LRB", "LRL", "LRR"};
  // Directions 3 and 4 get the strafe kind, which makes Update look for the strafe variant of the
  // upper animation.
  for (int d = 0; d < 5; ++d) {
    cell(MOVE_WALK, d) = d < 3 ? Lower<AniPlayerLower>(walk[d]) : Lower<AniPlayerLowerStrafe>(walk[d]);
    cell(MOVE_RUN, d) = d < 3 ? Lower<AniPlayerLower>(run[d]) : Lower<AniPlayerLowerStrafe>(run[d]);
  }
  const char* const crouch[5] = {"LC", "LCF", "LCB", "LCL", "LCR"};
  for (int d = 0; d < 5; ++d) {
    cell(MOVE_CROUCH, d) = d < 3 ? Lower<AniPlayerLowerCrouch>(crouch[d]) : Lower<AniPlayerLowerCrouchStrafe>(crouch[d]);
  }
  cell(MOVE_SWIM, 0) = Lower<AniPlayerLowerSwim>("LSw");
  for (int d = 1; d < 5; ++d) cell(MOVE_SWIM, d) = Lower<AniPlayerLowerSwim>("LSwF");
  // Jumping uses directions 5 to 7 instead of 0 to 4. Only the middle one loops; the other two
  // play once.
  cell(MOVE_JUMP, 5) = Lower<AniPlayerLower>("LJJ", false);
  cell(MOVE_JUMP, 6) = Lower<AniPlayerLower>("LJT", true);
  cell(MOVE_JUMP, 7) = Lower<AniPlayerLower>("LJL", false);
  specialLower_ = Lower<AniPlayerLower>("LRF");
  // The first of these names the model has replaces "LRF" in the special record; with none of them
  // it stays "LRF".
  for (const char* name : {"1StRuGd", "2StRuGd", "3StRuGd"}) {
    const int32_t a = AddAni(name);
    if (a == -1) continue;
    specialLower_->animation = a;
    break;
  }
  // These are copies, so they must be taken after the last write to the records, including the
  // special one above. A record changed later would not reach Update.
  for (int i = 0; i < kMovements * kDirections; ++i) lowerCells_[i] = CellOf(lowerTable_[i]);
  specialCell_ = CellOf(specialLower_);

  static constexpr const char* kPrefix[4] = {"UR", "UP", "UM", "UT"};
  static constexpr const char* kSuffix[kActions] = {"Un", "Al", "Am", "Fi", "Re", "Se", "De"};
  char name[32];
  for (int t = 0; t < kWeaponTypes; ++t) {
    for (int a = 0; a < kActions; ++a) {
      UpperRecord& r = uppers_[t * kActions + a];
      r = UpperRecord{};
      r.loop = a < 3;
      // Type 4 has one animation for every action and no variants. It must leave the loop before
      // kPrefix is read, which has entries for types 0 to 3 only.
      if (t == 4) {
        r.animation = AddAni("Sung");
        continue;
      }
      const char* p = kPrefix[t];
      const char* x = kSuffix[a];
      std::snprintf(name, sizeof name, "%s%s", p, x);
      r.animation = AddAni(name);
      const bool rifle = t == 0;
      // For type 1 and action 3 the names are "UPFi", "UPSFi", "UPCFi" and "UPCSFi". Only type 0
      // has swim variants, such as "URSwAm".
      if (a == 2 || a == 3) {  // aim and fire
        std::snprintf(name, sizeof name, "%sS%s", p, x);
        r.strafe = AddAni(name);
        std::snprintf(name, sizeof name, "%sC%s", p, x);
        r.crouch = AddAni(name);
        std::snprintf(name, sizeof name, "%sCS%s", p, x);
        r.crouchStrafe = AddAni(name);
        if (rifle) {
          std::snprintf(name, sizeof name, "%sSw%s", p, x);
          r.swim = AddAni(name);
        }
      } else if (a >= 4) {  // reload, select, deselect
        // The three actions share the reload variants: type 0 with action 5 plays "URSe" standing
        // but "URCRe" crouched and "URSwRe" swimming.
        std::snprintf(name, sizeof name, "%sCRe", p);
        r.crouch = AddAni(name);
        if (rifle) {
          std::snprintf(name, sizeof name, "%sSwRe", p);
          r.swim = AddAni(name);
        }
      }
    }
  }
}

void CAnimatorPlayer::Update() {
  if (upper_ == -1 || lower_ == -1) return;
  // The halves and the full-body animation exclude each other, so a change of mode parks the side
  // that stops on its base animation. lastFullBody_ moves on only at the end, so a tick that ends
  // in a missing animation repeats this step on the next one.
  if (fullBody != 0 && lastFullBody_ == 0) {
    DisableAniTracker(upper_);
    DisableAniTracker(lower_);
    SetAniTrackerLooping(upper_, true);
    SetAniTrackerLooping(lower_, true);
    SetAni(upperBase_, upper_);
    SetAni(lowerBase_, lower_);
  } else if (fullBody == 0 && lastFullBody_ != 0) {
    EnableAniTracker(upper_);
    EnableAniTracker(lower_);
    SetAniTrackerLooping(0, true);
    SetAni(fullBodyBase_, 0);
  }

  if (fullBody != 0) {
    const FullRecord* r = fullBody > 0 && fullBody < kFullBody ? fullTable_[fullBody] : nullptr;
    if (!r) {
      Missing("missing ani %d", fullBody);
      return;
    }
    SetAniTrackerLooping(0, r->loop);
    SetAni(r->animation, 0);
  } else {
    // The ranges are checked before the table is indexed; weapon type 2 with action 3 is cell 2 *
    // 7 + 3 = 17.
    const bool typeOk = weaponType >= 0 && weaponType < kWeaponTypes && action >= 0 && action < kActions;
    const UpperRecord* up = typeOk ? &uppers_[weaponType * kActions + action] : nullptr;
    // The override swaps the gait for walk and run only; crouch, swim and jump keep the requested
    // movement.
    const int32_t used = gaitOverride && (movement == MOVE_WALK || movement == MOVE_RUN) ? altMovement : movement;
    const bool lowOk = used >= 0 && used < kMovements && direction >= 0 && direction < kDirections;
    const LowerCell* low = lowOk ? &lowerCells_[used * kDirections + direction] : nullptr;
    // Under the override, running in direction 1 uses the special record instead of the table's
    // cell.
    if (gaitOverride && used == MOVE_RUN && direction == 1 && specialCell_.animation != -1) low = &specialCell_;
    if (!up || !low || !(low->flags & kPresent)) {
      Missing("missing ani %d/%d  %d/%d", weaponType, action, movement, direction);
      return;
    }
    const bool strafe = low->flags & kStrafe;
    const bool crouch = low->flags & kCrouch;
    int32_t variant = -1;
    // The combined case has to come first, or a crouch strafe would be taken for a standing one.
    if (strafe && crouch) {
      variant = up->crouchStrafe;
    } else if (strafe) {
      variant = up->strafe;
    } else if (crouch) {
      variant = up->crouch;
    } else if (low->flags & kSwim) {
      variant = up->swim;
    }
    SetAniTrackerLooping(upper_, up->loop);
    SetAniTrackerLooping(lower_, (low->flags & kLoop) != 0);
    // A variant that was not registered or not found is -1, and the plain upper animation plays
    // instead.
    SetAni(variant != -1 ? variant : up->animation, upper_);
    SetAni(low->animation, lower_);
  }
  // Must follow the SetAni calls: SetDims compares lastMovement_ with movement and may put
  // movement back to crouch, and that forced value is the one to remember.
  lastFullBody_ = fullBody;
  lastWeaponType_ = weaponType;
  lastAction_ = action;
  lastMovement_ = movement;
  lastDirection_ = direction;
  // altMovement and gaitOverride are not cleared and hold until the owner changes them.
  fullBody = weaponType = action = movement = direction = 0;
}

void CAnimatorPlayer::ResetAniTracker(int32_t tracker) {
  CAnimator::ResetAniTracker(tracker);
  // Trackers other than these three, such as the blend trackers, keep -1 and go out as the bare
  // message.
  int32_t code = -1;
  if (tracker == 0) {
    code = 0;
  } else if (tracker == lower_) {
    code = 1;
  } else if (tracker == upper_) {
    code = 2;
  }
  SendTrackerReset(object_, code);
}

// The forced-crouch mark is cleared on every attempt and set again only on a refusal. If the last
// movement was crouch (2) and walk (0) is refused, movement becomes 2 and the mark true. A refusal
// outside a crouch changes no input.
bool CAnimatorPlayer::SetDims(uint32_t animation) {
  if (forcedCrouch_) *forcedCrouch_ = false;
  if (OwnerTakesDims(owner_, object_, animation)) return true;
  if (lastMovement_ == MOVE_CROUCH && movement != MOVE_CROUCH) {
    movement = MOVE_CROUCH;
    if (forcedCrouch_) *forcedCrouch_ = true;
  }
  return false;
}

void CAnimatorPlayer::UpdateDims() {
  const int32_t current = GetCurAni(lower_);
  // The result is dropped, but a refusal can still turn movement back to crouch.
  if (current != -1) SetDims(static_cast<uint32_t>(current));
}

// Judged against the direction of the last successful Update, so it is false once another
// direction has played. The movement is not compared.
bool CAnimatorPlayer::IsLowerAnimationDone(int32_t dir) { return lastDirection_ == dir && IsAniTrackerDone(lower_); }

bool CAnimatorPlayer::IsUpperAnimationPlaying(int32_t act) {
  return lastAction_ == act && upper_ != -1 && !IsAniTrackerDone(upper_);
}

bool CAnimatorPlayer::IsUpperAnimationDone(int32_t act) { return lastAction_ == act && IsAniTrackerDone(upper_); }

// One walk serves both writer and reader, which keeps their field order the same. Adding or
// reordering a field changes the layout of saved games.
template <class V, class Rec>
void CAnimatorPlayer::SaveFields(V& v, Rec& self) {
  for (auto* f : {&self.lastFullBody_, &self.lastWeaponType_, &self.lastAction_, &self.lastMovement_, &self.lastDirection_})
    v.i32(*f);
}

void CAnimatorPlayer::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAnimatorPlayer::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// Does nothing before the first Init. The trackers go while their ids are still known, and the
// pointers into lowers_ are nulled along with its records. Owner, inputs and last values survive.
void CAnimatorPlayer::Reset(ObjectHandle object) {
  if (upper_ == -1) return;
  RemoveOwnTrackers();
  ClearTables();
  upper_ = lower_ = -1;
  specialLower_ = nullptr;
  specialCell_ = LowerCell{};
  for (auto& cell : lowerCells_) cell = LowerCell{};
  for (auto& cell : lowerTable_) cell = nullptr;
  for (auto& cell : fullTable_) cell = nullptr;
  lowers_.clear();
  Init(engine_, object);
}

// ---- CAnimatorAIVehicle ----

CAnimatorAIVehicle::~CAnimatorAIVehicle() { RemoveAniTracker(firing_); }

// count may not exceed the 16 entries of main_, and both arrays need that many elements. A null
// name leaves the selector not present, which PlayMain reports.
void CAnimatorAIVehicle::RegisterMain(const char* const* names, const bool* once, int count) {
  mainCount_ = count;
  for (int i = 0; i < count; ++i) {
    main_[i] = MainRecord{};
    if (!names[i]) continue;
    main_[i].present = true;
    main_[i].animation = AddAni(names[i]);
    main_[i].loop = !once[i];
  }
}

void CAnimatorAIVehicle::Init(IKRCSBase* engine, ObjectHandle object) {
  CAnimator::Init(engine, object);
  firing_ = AddAniTracker("Firing");
  EnableAniTracker(firing_);
  SetAniTrackerLooping(firing_, true);
  static constexpr const char* kMain[kMainSelectors] = {nullptr, "Closed", nullptr, nullptr,
                                                        "Open",  "Opened", "Close", "Closed"};
  // Selectors 4 and 6 play once; the named others loop.
  static constexpr bool kOnce[kMainSelectors] = {false, false, false, false, true, false, true, false};
  RegisterMain(kMain, kOnce, kMainSelectors);
  static constexpr const char* kFire[kFireSelectors] = {"Aiming", "Firing", "Fire1", "Fire2", "Fire3", "Fire4"};
  for (int i = 0; i < kFireSelectors; ++i) fire_[i] = AddAni(kFire[i]);
  base_ = AddAni("Base");
  dimsTracker_ = 0;
}

bool CAnimatorAIVehicle::PlayMain() {
  // Selector 0 leaves the current animation running and counts as success, so Update still goes on
  // to its bookkeeping.
  if (mainSelector == 0) return true;
  const MainRecord* r = mainSelector > 0 && mainSelector < mainCount_ ? &main_[mainSelector] : nullptr;
  if (!r || !r->present) {
    if (engine_) engine_->PrintToConsole("missing ani %d", mainSelector);
    return false;
  }
  SetAniTrackerLooping(0, r->loop);
  SetAni(r->animation, 0);
  return true;
}

// A missing main animation also holds back the firing overlay and keeps both selectors for the
// next tick. After a tick with main selector 0, lastMain_ is 0, so IsMainAnimationDone(4) is false
// even if selector 4 was the last to play.
void CAnimatorAIVehicle::Update() {
  if (!PlayMain()) return;
  if (fireSelector >= 0 && fireSelector < kFireSelectors) SetAni(fire_[fireSelector], firing_);
  lastMain_ = mainSelector;
  lastFire_ = fireSelector;
  mainSelector = fireSelector = 0;
}

void CAnimatorAIVehicle::ResetAniTracker(int32_t tracker) {
  CAnimator::ResetAniTracker(tracker);
  // Only the main tracker has a code here; the firing tracker goes out as the bare message.
  SendTrackerReset(object_, tracker == 0 ? 0 : -1);
}

bool CAnimatorAIVehicle::SetDims(uint32_t animation) { return OwnerTakesDims(owner_, object_, animation); }

bool CAnimatorAIVehicle::IsMainAnimationDone(int32_t selector) {
  return lastMain_ == selector && IsAniTrackerDone(0);
}

// ---- CAnimatorAIAnimal ----

void CAnimatorAIAnimal::Init(IKRCSBase* engine, ObjectHandle object) {
  // Calls the base of the vehicle animator directly, so an animal gets no "Firing" tracker and
  // firing_ stays -1.
  CAnimator::Init(engine, object);
  static constexpr const char* kMain[kAnimalSelectors] = {
      nullptr, "Idle",    nullptr,     nullptr,     "Walking",     "Running",     "Attack",   "Idle",
      "Sit",   "LayDown", "FenceJump", "FenceBark", "FenceUnjump", "SniffPoodle", "Swimming", "Maul"};
  // Selectors 6, 10 and 12 play once.
  static constexpr bool kOnce[kAnimalSelectors] = {false, false, false, false, false, false, true,  false,
                                                   false, false, true,  false, true,  false, false, false};
  RegisterMain(kMain, kOnce, kAnimalSelectors);
  base_ = AddAni("Base");
  dimsTracker_ = 0;
}

// Leaves out the firing step of the vehicle's Update, as there is no tracker for it.
void CAnimatorAIAnimal::Update() {
  if (!PlayMain()) return;
  lastMain_ = mainSelector;
  mainSelector = 0;
}
