// The AI senses, their tests and the sense manager.
#include "drev/server/ai/ai_senses.h"

#include <algorithm>
#include <cmath>

#include "drev/server/ai/ai.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/shared/fx_records.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Shared by all sense managers: InitSenses hands the value out as a first poll time and moves it
// on.
float g_pollStagger = 0;

float Now() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetTime() : 0.0f;
}

float DistanceSqr(const KRVector& a, const KRVector& b) {
  const KRVector d = a - b;
  return VectorDot(d, d);
}

// Any text that is not empty switches the option on, even "0".
bool Tunable(const char* name) {
  const char* v = drev::compat::GameTunable(name);
  return v && v[0];
}

const char* AIName(const CAI* ai) {
  IKRServer* s = g_pKRServer;
  return s && ai ? s->GetObjectName(ai->GetHandle()) : "";
}

}  // namespace

void ResetAISensePollStagger() { g_pollStagger = 0; }

// ---- CAISense ----

void CAISense::Reset() {
  // Clears progress only. The stimulus object and position, the distances, rates and thresholds
  // stay, so a sense can start over without being set up again.
  outcome = 255;
  stimulation = 0;
  lastStimulationTime = 0;
  stimulated = 0;
  full = 0;
  falseCount = 0;
  delayRunning = 0;
  reactionTimer = 0;
  stimulusTime = 0;
}

void CAISense::InitSense(CAI* owner) {
  ai = owner;
  aiObject = owner ? owner->GetHandle() : 0;
}

// Lets Detect use the character already at hand instead of resolving its handle. The candidate
// must not be null. The previous one is put back at the end, so a nested call does not disturb the
// outer one.
bool CAISense::DetectCharacter(CCharacter* candidate, float elapsed) {
  CCharacter* const outer = listed_;
  listed_ = candidate;
  const bool detected = Detect(candidate->GetHandle(), elapsed);
  listed_ = outer;
  return detected;
}

// The handle is compared because Detect may be asked about something other than the listed
// character.
CCharacter* CAISense::ListedCandidate(ObjectHandle candidate) const {
  return listed_ && listed_->GetHandle() == candidate ? listed_ : nullptr;
}

CCharacter* CAISense::CandidateCharacter(ObjectHandle candidate) const {
  IKRServer* s = g_pKRServer;
  if (!s || !candidate) return nullptr;
  if (listed_ && listed_->GetHandle() == candidate) {
    // The listed character itself while its handle resolves to it.
    BaseClass* object = s->HandleToObject(candidate);
    return object == static_cast<BaseClass*>(listed_) ? listed_ : AsCharacter(object);
  }
  return CharacterOfHandle(candidate);
}

// Has to run before the candidates are tested: Stimulate sets this mark and UpdateStimulation
// reads it to choose between holding and fading.
void CAISense::Check() {
  if (IsAccumulating()) stimulatedThisPoll = 0;
}

// Awareness 0 gives 0.5 and awareness 1 gives 2, so the most aware AI of that range gains, fades
// and reacts four times as fast as the least aware one.
float CAISense::AwarenessFactor() const { return (ai ? ai->Awareness() : 0.0f) * 1.5f + 0.5f; }

bool CAISense::OwnerAlert() const { return ai && ai->IsAlert(); }

// Runs once per poll, after the search. An accumulating sense fades only if nothing stimulated it
// in this poll; the other kinds advance their reaction timer once a detection has started it.
void CAISense::UpdateStimulation(float elapsed) {
  if (IsAccumulating()) {
    if (stimulatedThisPoll) {
      // CAISenseHearEnemyFootstep compares step times with this to avoid counting one step twice.
      lastStimulationTime = Now();
    } else {
      const float rate = OwnerAlert() ? decreaseAlert : decreaseUnalert;
      const float v = stimulation - elapsed * rate * AwarenessFactor();
      stimulation = v > 0 ? v : 0;
    }
  } else if (delayRunning) {
    // The timer goes on even when the stimulus is no longer detected. With awareness 1, a poll
    // interval of 0.1 and a delay of 1 second it gains 0.2 a poll, so the reaction is due after
    // about five polls.
    reactionTimer += AwarenessFactor() * elapsed;
  }
}

void CAISense::Stimulate(float elapsed, float rateModifier) {
  const float rate = OwnerAlert() ? increaseAlert : increaseUnalert;
  const float v = stimulation + elapsed * rate * rateModifier * AwarenessFactor();
  // Capped at the maximum exactly, which is what makes the equality test on the next line
  // dependable.
  stimulation = v < thresholdMax ? v : thresholdMax;
  if (stimulation == thresholdMax) {
    full = 1;
  } else if (stimulation > thresholdMin) {
    // Remembers that the lower threshold was passed. With thresholds 0.3 and 1, a level of 0.2 can
    // fade unnoticed, while one of 0.4 that later fades to zero becomes an outcome in
    // CheckSenseReaction.
    stimulated = 1;
  }
  stimulatedThisPoll = 1;
}

void CAISense::SetStimulusObject(ObjectHandle handle) {
  // Without this return a stimulus noticed again on later polls would have its link broken and
  // made anew each time.
  if (handle == stimulusObject) return;
  IKRServer* s = g_pKRServer;
  // The link is what gets the AI told when the stimulus object goes away, so the old one is broken
  // before the handle is replaced.
  if (s && stimulusObject && aiObject) s->BreakInterObjectLink(aiObject, stimulusObject);
  stimulusObject = handle;
  if (s && handle && aiObject) s->CreateInterObjectLink(aiObject, handle);
}

// The key table is indexed by sense type, so its rows have to follow the order of AISenseType.
const char* CAISense::GetEnableKey() const { return kAISenseKeys[GetType()].enable; }
const char* CAISense::GetDistanceKey() const { return kAISenseKeys[GetType()].distance; }

void CAISense::InitFromTemplate(int32_t index) {
  const CAIButeMgr* butes = CAIButeMgr::Instance();
  const AIAttributeTemplate* t = butes ? butes->GetTemplate(index) : nullptr;
  // Without a template the sense keeps the values it has.
  if (!t) return;
  const AISenseType type = GetType();
  enabled = t->senses[type].enabled;
  // Only the plain distance is set. CAISenseMgr::CacheSquaredDistances has to run afterwards, as
  // the sight tests use the squared one.
  distance = t->senses[type].distance;
  const AISenseSettings& s = butes->GetSenses();
  // The three kinds that build up stimulation get rates, thresholds and a false alarm limit; the
  // others need only the delay between noticing and reacting.
  switch (type) {
    case kSenseSeeEnemy:
      increaseAlert = s.seeEnemyIncreaseAlert;
      increaseUnalert = s.seeEnemyIncreaseUnalert;
      decreaseAlert = s.seeEnemyDecreaseAlert;
      decreaseUnalert = s.seeEnemyDecreaseUnalert;
      thresholdMin = s.seeEnemyThresholdMin;
      thresholdMax = s.seeEnemyThresholdMax;
      falseLimit = s.seeEnemyFalseLimit;
      break;
    case kSenseSeeEnemyFlashlight:
      increaseAlert = s.flashlightIncreaseAlert;
      increaseUnalert = s.flashlightIncreaseUnalert;
      decreaseAlert = s.flashlightDecreaseAlert;
      decreaseUnalert = s.flashlightDecreaseUnalert;
      thresholdMin = s.flashlightThresholdMin;
      thresholdMax = s.flashlightThresholdMax;
      falseLimit = s.flashlightFalseLimit;
      break;
    case kSenseHearEnemyFootstep:
      increaseAlert = s.footstepIncreaseAlert;
      increaseUnalert = s.footstepIncreaseUnalert;
      decreaseAlert = s.footstepDecreaseAlert;
      decreaseUnalert = s.footstepDecreaseUnalert;
      thresholdMin = s.footstepThresholdMin;
      thresholdMax = s.footstepThresholdMax;
      falseLimit = s.footstepFalseLimit;
      break;
    case kSenseHearEnemyWeaponFire: reactionDelay = s.hearWeaponFireReactionDelay; break;
    case kSenseHearEnemyWeaponImpact: reactionDelay = s.hearWeaponImpactReactionDelay; break;
    case kSenseSeeAllyDeath: reactionDelay = s.seeAllyDeathReactionDelay; break;
    case kSenseSeeEnemyFootprint: reactionDelay = s.seeEnemyFootprintReactionDelay; break;
    case kSenseHearEnemyDisturbance: reactionDelay = s.hearDisturbanceReactionDelay; break;
    case kSenseHearAllyDeath: reactionDelay = s.hearAllyDeathReactionDelay; break;
    case kSenseHearAllyPain: reactionDelay = s.hearAllyPainReactionDelay; break;
    case kSenseHearAllyWeaponFire: reactionDelay = s.hearAllyWeaponFireReactionDelay; break;
  }
}

// One field list serves both saving and loading, so the two cannot drift apart. Its order and
// widths are the save layout: adding or moving a field makes older saves unreadable. The ai
// pointer is not part of it and has to come from InitSense.
template <class V, class Rec>
void CAISense::SaveFields(V& v, Rec& self) {
  v.obj(self.aiObject);
  v.u8(self.enabled);
  v.f32(self.distance);
  v.f32(self.distanceSqr);
  v.u8(self.polled);
  v.u32(self.outcome);
  v.obj(self.stimulusObject);
  v.vec(self.stimulusPosition);
  v.f32(self.stimulation);
  v.f32(self.increaseAlert);
  v.f32(self.decreaseAlert);
  v.f32(self.increaseUnalert);
  v.f32(self.decreaseUnalert);
  v.f32(self.lastStimulationTime);
  v.f32(self.thresholdMin);
  v.f32(self.thresholdMax);
  v.u8(self.stimulated);
  v.u8(self.full);
  v.u8(self.stimulatedThisPoll);
  v.u32(self.falseCount);
  v.u32(self.falseLimit);
  v.u8(self.delayRunning);
  v.f32(self.reactionDelay);
  v.f32(self.reactionTimer);
  v.f32(self.stimulusTime);
}

void CAISense::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAISense::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

template <class V, class Rec>
void CAISenseSeeEnemy::SaveFields(V& v, Rec& self) {
  v.floatCount(self.column);
  v.floatCount(self.row);
  v.floatCount(self.columnMin);
  v.floatCount(self.columnMax);
  v.floatCount(self.rowMin);
  v.floatCount(self.rowMax);
}

void CAISenseSeeEnemy::Save(IKRMessage* msg) const {
  // The base fields come first here and in Load, and the two have to agree.
  CAISense::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAISenseSeeEnemy::Load(IKRMessage* msg) {
  CAISense::Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The scan walks the grid between its bounds: a damaged grid falls back to 5 x 5.
  if (columnMin >= columnMax || rowMin >= rowMax || columnMax - columnMin > 64 || rowMax - rowMin > 64) {
    columnMin = rowMin = -2;
    columnMax = rowMax = 2;
  }
  // A position outside the bounds returns to the first cell, since Detect divides the grid into
  // steps from there and only ever counts upwards.
  if (column < columnMin || column > columnMax) column = columnMin;
  if (row < rowMin || row > rowMax) row = rowMin;
}

// ---- Detect, per kind ----

namespace {

// The weapon-fire test shared by hearing an enemy's and an ally's shots.
bool HearShot(CAISense& sense, ObjectHandle c) {
  CCharacter* character = sense.CandidateCharacter(c);
  if (!character || !sense.ai) return false;
  const WeaponFireRecord& shot = character->GetWeaponFireInfo();
  // Weapon id 255 means no shot is on record, and a shot is heard for one second after it was
  // fired.
  if (shot.weaponId == 255 || Now() - shot.time > 1.0f) return false;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const WeaponRecord* weapon = weapons ? weapons->GetWeapon(shot.weaponId) : nullptr;
  float radius = weapon ? static_cast<float>(weapon->nAIFireSoundRadius) : 0.0f;
  // With a sound radius of 1000 and a sense distance of 200, a loud shot carries 1200 units and a
  // silenced one 450: the silencer does not shorten the AI's own distance.
  if (shot.silenced) radius *= 0.25f;
  const float reach = radius + sense.distance;
  // Measured to where the shot was fired, not to where the shooter is now.
  if (DistanceSqr(sense.ai->Position(), shot.firePos) >= reach * reach) return false;
  sense.stimulusTime = shot.time;
  sense.stimulusPosition = shot.firePos;
  // Later polls that hear the same shot set this again without touching reactionTimer, so the
  // delay is not restarted.
  sense.delayRunning = 1;
  return true;
}

}  // namespace

bool CAISenseHearEnemyWeaponFire::Detect(ObjectHandle c, float) { return HearShot(*this, c); }
bool CAISenseHearAllyWeaponFire::Detect(ObjectHandle c, float) { return HearShot(*this, c); }

bool CAISenseHearEnemyWeaponImpact::Detect(ObjectHandle c, float) {
  CCharacter* character = CandidateCharacter(c);
  if (!character || !ai) return false;
  const WeaponFireRecord& shot = character->GetWeaponFireInfo();
  if (shot.weaponId == 255 || Now() - shot.time > 1.0f) return false;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(shot.ammoId) : nullptr;
  // Ammunition without an impact effect makes no sound here, so even a hit on this AI goes
  // unnoticed by this sense.
  if (!ammo || !ammo->pImpactFX) return false;
  float radius = static_cast<float>(ammo->pImpactFX->nAISoundRadius);
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(static_cast<int32_t>(shot.impactSurface)) : nullptr;
  // The surface struck scales the effect's radius but not the AI's own distance, unless the effect
  // says to ignore surfaces.
  if (surface && !ammo->pImpactFX->bAIIgnoreSurface) radius *= surface->fImpactNoiseModifier;
  const float reach = radius + distance;
  bool detected = DistanceSqr(ai->Position(), shot.impactPos) < reach * reach;
  // An impact out of earshot is still noticed in two cases: the shot struck this AI, or it struck
  // a character whom the AI can see, with the impact less than 500 units away (250000 is 500
  // squared).
  if (!detected && shot.object) {
    if (shot.object == ai->GetHandle()) {
      detected = true;
    } else if (IsCharacter(shot.object) && DistanceSqr(ai->Position(), shot.impactPos) < 250000.0f) {
      IKRServer* s = g_pKRServer;
      KRVector p;
      s->GetObjectPos(shot.object, &p);
      detected = ai->IsObjectPositionVisibleFromPos(SightFilter, ai->SeeThrough() ? SeeThroughPolyFilter : nullptr,
                                                    shot.object, p, 250000.0f, false);
    }
  }
  if (detected) {
    stimulusTime = shot.time;
    stimulusPosition = shot.impactPos;
    delayRunning = 1;
  }
  return detected;
}

bool CAISenseSeeEnemy::Detect(ObjectHandle c, float elapsed) {
  IKRServer* s = g_pKRServer;
  CCharacter* character = CandidateCharacter(c);
  if (!s || !character || !ai) return false;
  // An AI of alignment 3 takes no notice of a character whose weapon kind is 0.
  if (ai->Alignment() == 3 && character->GetWeaponKind() == 0) return false;
  KRVector pos, dims;
  KRRotation rot;
  s->GetObjectPos(c, &pos);
  s->GetObjectDims(c, &dims);
  s->GetObjectRotation(c, &rot);
  // Turns the grid cell into a fraction of the candidate's size. With columns from -2 to 2 the
  // span is 4, so column -2 gives -0.5, column 0 the middle and column 2 gives 0.5. Equal bounds
  // would divide by zero, which Load guards against.
  const float cx = static_cast<float>(column) / static_cast<float>(columnMax - columnMin);
  const float ry = static_cast<float>(row) / static_cast<float>(rowMax - rowMin);
  // Most candidates of an unalert AI stand far beyond its range: the probe, within a known
  // reach of the candidate's origin, is then out of range and the eye outside its box, so the
  // sight test would refuse it; its rotation axes and the test are not worth making.
  const bool visible = !BeyondReach(pos, dims, rot, cx, ry) && Sees(c, pos, dims, rot, cx, ry, elapsed);
  // One cell is tried per call and the scan moves on whether or not it was visible, so 25 calls
  // cover a 5 x 5 grid. The position belongs to the sense, not to the candidate: several
  // candidates in one poll are tested at different cells.
  if (++column > columnMax) {
    column = columnMin;
    if (++row > rowMax) row = rowMin;
  }
  return visible;
}

// A cheap refusal that may only err towards false: true skips the sight test, so it must never be
// given for a candidate that Sees could accept.
bool CAISenseSeeEnemy::BeyondReach(const KRVector& pos, const KRVector& dims, const KRRotation& rot, float cx,
                                   float ry) const {
  // An alert AI always gets the full test. The negated comparison also sends a NaN distance there.
  if (ai->IsAlert() || !(distanceSqr >= 0)) return false;
  // R(q) = (1 - |q|^2) I + |q|^2 R(q / |q|): no axis of R(q) is longer than |1 - n| + n.
  const float n = rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w;
  // A unit quaternion has n = 1 and an axis length of 1; the bound matters only for rotations that
  // are not normalized.
  const float axis = std::fabs(1.0f - n) + n;
  // The farthest the probe can lie from the origin, by adding up the lengths of its two offsets.
  const float offset = axis * (std::fabs(cx * dims.x) + std::fabs(ry * dims.y));
  const float box = std::fabs(dims.x) + std::fabs(dims.y) + std::fabs(dims.z);
  // Margins far wider than the rounding of the exact test; a NaN anywhere refuses nothing.
  const float reach = (std::max(std::sqrt(distanceSqr), box) + offset) * 1.001f + 1.0f;
  // With a range of 1000, a unit rotation, dims of 20, 50 and 20 and both fractions at 0.5, the
  // offset is 35, the box 90 and the reach about 1037. A candidate 1100 units from the eye is
  // refused without a sight test.
  const KRVector d = pos - ai->HeadPosition();
  return VectorDot(d, d) > reach * reach;
}

bool CAISenseSeeEnemy::Sees(ObjectHandle c, const KRVector& pos, const KRVector& dims, const KRRotation& rot,
                            float cx, float ry, float elapsed) {
  IKRServer* s = g_pKRServer;
  KRVector right, up, forward;
  s->GetRotationAxes(rot, right, up, forward);
  // The offsets follow the candidate's own right and up axes, so the grid turns and leans with it.
  const KRVector probe = pos + right * (cx * dims.x) + up * (ry * dims.y);
  AISightResult seen;
  const bool visible = ai->IsObjectPositionVisibleFromPos(
      SightFilter, ai->SeeThrough() ? SeeThroughPolyFilter : nullptr, c, probe, distanceSqr, true, &seen);
  if (visible) {
    // Where it was seen: a "Look at" or an investigation goes there, not to the origin.
    stimulusPosition = pos;
    if (seen.distanceSqr > AISenses().instantSeeDistanceSqr) {
      // The rate falls with the square of the distance: at half the range three quarters of it
      // remain, and at the edge nothing.
      Stimulate(elapsed, distanceSqr > 0 ? 1.0f - seen.distanceSqr / distanceSqr : 0.0f);
    } else {
      // A factor this large takes any ordinary rate to thresholdMax in a single poll, where
      // Stimulate caps it and marks the sense full.
      Stimulate(elapsed, 100000000.0f);
    }
  }
  return visible;
}

bool CAISenseSeeAllyDeath::Detect(ObjectHandle c, float) {
  if (!ai || !IsBody(c)) return false;
  if (!ai->IsObjectVisibleFromPos(BodySightFilter, nullptr, c, distanceSqr, true)) return false;
  // No stimulus time is set, as IsRecorded matches deaths by the body alone.
  delayRunning = 1;
  return true;
}

bool CAISenseSeeEnemyFootprint::Detect(ObjectHandle c, float) {
  // A listed character's handle resolves to it or to nothing: one that left no footprints
  // shows none either way, without resolving its handle (most candidates of a crowd).
  if (const CCharacter* listed = ListedCandidate(c); listed && listed->Footprints().empty()) return false;
  CCharacter* character = CandidateCharacter(c);
  if (!character || !ai) return false;
  // The first visible print in list order is taken, not the newest or nearest.
  for (const Footprint& print : character->Footprints()) {
    if (ai->IsPositionVisibleFromPos(SightFilter, nullptr, print.position, distanceSqr, true)) {
      delayRunning = 1;
      // The print's own time, not the time it was seen: IsRecorded uses it to tell a fresh trail
      // from one already reacted to.
      stimulusTime = print.created;
      return true;
    }
  }
  return false;
}

bool CAISenseSeeEnemyFlashlight::Detect(ObjectHandle c, float elapsed) {
  static const bool trace = Tunable("VORLEN_ACT_TRACE");
  if (trace) drev::compat::GameLog(0, "[flsense] ENTER AI '%s' stim isPlayer=%d", AIName(ai), IsPlayer(c) ? 1 : 0);
  KRVector light;
  if (!ai || !IsPlayer(c) || !AIPlayerFlashlight(c, &light)) return false;
  const float d2 = DistanceSqr(ai->Position(), light);
  if (trace) {
    drev::compat::GameLog(0, "[flsense] AI '%s' flPos=(%.0f,%.0f,%.0f) distSqr=%.0f gate=%.0f", AIName(ai),
                          static_cast<double>(light.x), static_cast<double>(light.y), static_cast<double>(light.z),
                          static_cast<double>(d2), 40000.0);
  }
  if (d2 >= 40000.0f) return false;
  const float modifier = distanceSqr > 0 ? 1.0f - d2 / distanceSqr : 0.0f;
  Stimulate(elapsed, modifier);
  if (trace) {
    drev::compat::GameLog(0, "[flsense]   stim=%.3f full=%d dt=%.3f rateMod=%.3f thrMax=%.3f",
                          static_cast<double>(stimulation), full, static_cast<double>(elapsed),
                          static_cast<double>(modifier), static_cast<double>(thresholdMax));
  }
  return true;
}

bool CAISenseHearEnemyFootstep::Detect(ObjectHandle c, float elapsed) {
  IKRServer* s = g_pKRServer;
  CCharacter* character = CandidateCharacter(c);
  if (!s || !character || !ai) return false;
  const FootstepSoundInfo& step = character->GetFootstepSoundInfo();
  const float now = Now();
  // A step counts for half a second and only once. One made at 10.0 and heard at 10.1 sets
  // lastStimulationTime to 10.1, so the poll at 10.2 refuses it. One made at this very moment
  // waits for a later poll. The negated comparisons refuse NaN values as well.
  if (!(step.volume > 0) || !(step.time > lastStimulationTime) || !(step.time > now - 0.5f && step.time < now)) {
    return false;
  }
  const float noise = step.volume * AISenses().enemyMovementNoiseDistance;
  KRVector pos;
  s->GetObjectPos(c, &pos);
  const float dist = std::sqrt(DistanceSqr(ai->Position(), pos));
  static const bool trace = Tunable("VORLEN_ACT_TRACE");
  if (trace) {
    drev::compat::GameLog(0, "[hear] AI '%s' dist=%.0f threshold=%.0f (base=%.0f noise=%.0f vol=%.2f)", AIName(ai),
                          static_cast<double>(dist), static_cast<double>(noise + distance),
                          static_cast<double>(distance), static_cast<double>(noise), static_cast<double>(step.volume));
  }
  // Loudness adds to the AI's own distance: volume 0.5, a noise distance of 600 and a sense
  // distance of 100 reach 400 units.
  if (!(dist < noise + distance)) return false;
  Stimulate(elapsed, 1.0f);
  stimulusPosition = pos;
  stimulusTime = step.time;
  return true;
}

bool CAISenseHearEnemyDisturbance::Detect(ObjectHandle c, float) {
  CCharacter* character = CandidateCharacter(c);
  if (!character || !ai) return false;
  const DisturbanceInfo& noise = character->GetDisturbanceInfo();
  const float now = Now();
  // The window is half a second, and a noise made at this very moment is left to the next poll.
  if (!(noise.time > now - 0.5f && noise.time < now)) return false;
  const float reach = noise.volume * AISenses().coinNoiseDistance + distance;
  if (!(std::sqrt(DistanceSqr(ai->Position(), noise.position)) < reach)) return false;
  stimulusTime = noise.time;
  // Where the noise was made, which need not be where the character who caused it stands.
  stimulusPosition = noise.position;
  delayRunning = 1;
  return true;
}

bool CAISenseHearAllyDeath::Detect(ObjectHandle c, float) {
  IKRServer* s = g_pKRServer;
  AIBodyDeath record;
  if (!s || !ai || !IsBody(c) || !AIBodyDeathRecord(c, &record)) return false;
  const float now = Now();
  KRVector pos;
  s->GetObjectPos(c, &pos);
  const float dist = std::sqrt(DistanceSqr(ai->Position(), pos));
  // The fall of the body is audible for one second after its noise time; a louder fall carries
  // farther. Only this branch starts the delay and so leads to a reaction.
  if (now > record.fallNoiseTime && now < record.fallNoiseTime + 1.0f &&
      dist < AISenses().allyDeathNoiseDistance * record.fallNoise + distance) {
    delayRunning = 1;
    stimulusPosition = pos;
    return true;
  }
  // A body heard in pain just before it died: it is linked as the stimulus but leads to
  // no reaction (no delay started).
  return now > record.lastDamageTime && now < record.lastDamageTime + 1.0f &&
         dist < AISenses().allyPainNoiseDistance * record.damageWeight + distance;
}

bool CAISenseHearAllyPain::Detect(ObjectHandle c, float) {
  IKRServer* s = g_pKRServer;
  CCharacter* character = CandidateCharacter(c);
  // The AI itself is left out because the pain lists can include the group it belongs to: one of
  // alignment 2 scans kBad, where it is listed too.
  if (!s || !character || !ai || c == ai->GetHandle()) return false;
  const float now = Now();
  if (!(now - character->LastDamageTime() < 1.0f)) return false;
  KRVector pos;
  s->GetObjectPos(c, &pos);
  const float dist = std::sqrt(DistanceSqr(ai->Position(), pos));
  // A heavier hit is heard from farther away, through DamageWeight.
  if (!(dist < AISenses().allyPainNoiseDistance * character->DamageWeight() + distance)) return false;
  delayRunning = 1;
  stimulusPosition = pos;
  // The time of the hit identifies it for IsRecorded, so one hit gives one reaction while a
  // further hit can give another.
  stimulusTime = character->LastDamageTime();
  return true;
}

// ---- CAISenseMgr ----

CAISenseMgr::CAISenseMgr() {
  // The order is more than a listing: ReactionPass lets earlier senses react first, and Save and
  // Load walk the same array, so reordering it changes both behaviour and saves.
  CAISense* all[kAISenseCount] = {&hearEnemyWeaponFire_, &hearEnemyWeaponImpact_, &seeEnemy_,
                                  &seeAllyDeath_,        &seeEnemyFootprint_,     &seeEnemyFlashlight_,
                                  &hearEnemyFootstep_,   &hearEnemyDisturbance_,  &hearAllyDeath_,
                                  &hearAllyPain_,        &hearAllyWeaponFire_};
  for (int i = 0; i < kAISenseCount; ++i) senses_[i] = all[i];
}

// Puts the manager and its senses back to an unowned state. The senses start disabled with zero
// distances, so nothing is noticed until InitSenses and the template or the overrides have filled
// them in.
void CAISenseMgr::Construct() {
  ai = nullptr;
  enabled = 1;
  reacted = 0;
  pollInterval = 0;
  nextPollTime = 0;
  for (CAISense* sense : senses_) {
    sense->ai = nullptr;
    sense->aiObject = 0;
    sense->enabled = 0;
    sense->distance = sense->distanceSqr = 0;
    sense->polled = 0;
    sense->stimulusObject = 0;
    sense->stimulusPosition = KRVector{};
    sense->Reset();
  }
  // The low corner of the 5 x 5 sight grid, so that its scan starts at the first cell.
  seeEnemy_.column = seeEnemy_.row = -2;
}

void CAISenseMgr::InitSenses(CAI* owner) {
  ai = owner;
  for (CAISense* sense : senses_) sense->InitSense(owner);
  // Managers set up one after another get first poll times 0.02 seconds apart, starting again at 0
  // once past 0.5, so their first polls are spread over several ticks early in a level.
  nextPollTime = g_pollStagger;
  pollInterval = owner ? owner->SensePollInterval() : 0.0f;
  g_pollStagger += 0.02f;
  if (g_pollStagger > 0.5f) g_pollStagger = 0;
}

void CAISenseMgr::PollSense(AISenseType kind) {
  CAISense* sense = GetSense(kind);
  if (!sense) return;
  // Read once, as the senses' other traces are (it was read from the environment every poll).
  static const bool trace = Tunable("VORLEN_ACT_TRACE");
  if (kind == kSenseSeeEnemyFlashlight && trace) {
    drev::compat::GameLog(0, "[flsense] mgr poll AI '%s' enabled=%d", AIName(ai), enabled);
  }
  // All senses share nextPollTime, which only ReactionPass moves on. The polls of a tick therefore
  // have to come before it; afterwards they would be turned away.
  if (!enabled || nextPollTime > Now() || !sense->enabled) return;
  // The order is fixed: Check clears the poll's mark, the search may set it through Stimulate, and
  // UpdateStimulation then acts on it.
  sense->Check();
  AILookForStimulus(ai, sense, pollInterval);
  // The nominal interval is used as elapsed time, not the time really passed, so a late poll does
  // not make up for the delay.
  sense->UpdateStimulation(pollInterval);
  // Tells ReactionPass that this sense is in use; unmarked senses are reset there.
  sense->polled = 1;
}

void CAISenseMgr::ReactionPass() {
  reacted = 0;
  const float now = Now();
  // The same gate as in PollSense, so outcomes are judged once per poll interval and not every
  // tick.
  if (nextPollTime > now) return;
  nextPollTime = now + pollInterval;
  for (CAISense* sense : senses_) {
    if (sense->polled) {
      if (ai) ai->CheckSenseReaction(*sense);
      sense->polled = 0;
      // After a reaction the remaining senses are left as they are, with their polled mark and
      // progress, and are judged on a later pass.
      if (reacted) break;
    } else {
      // A sense that was not polled since the last pass loses its progress, so old stimulation
      // does not linger while it is out of use.
      sense->Reset();
    }
  }
}

void CAISenseMgr::ResetAll() {
  for (CAISense* sense : senses_) sense->Reset();
}

void CAISenseMgr::InitFromTemplate(int32_t index) {
  for (CAISense* sense : senses_) sense->InitFromTemplate(index);
}

// Has to follow InitFromTemplate, which would overwrite these values, and come before
// CacheSquaredDistances. A missing or empty property keeps the template's value, while a distance
// text that is not a number becomes 0.
void CAISenseMgr::ReadOverrides() {
  for (CAISense* sense : senses_) {
    std::string text;
    if (ReadPropText(sense->GetEnableKey(), &text) && !text.empty()) sense->enabled = AIBoolText(text.c_str()) ? 1 : 0;
    if (ReadPropText(sense->GetDistanceKey(), &text) && !text.empty()) {
      sense->distance = static_cast<float>(std::atof(text.c_str()));
    }
  }
}

// Has to be repeated whenever a distance changes: hearing uses the plain distance, but sight
// compares with this copy and would go on using the old range.
void CAISenseMgr::CacheSquaredDistances() {
  for (CAISense* sense : senses_) sense->distanceSqr = sense->distance * sense->distance;
}

void CAISenseMgr::HandleBrokenLink(ObjectHandle handle) {
  for (CAISense* sense : senses_) {
    if (sense->stimulusObject == handle) {
      // Cleared directly and not through SetStimulusObject, which would try to break a link that
      // is already gone. Progress goes too, so no reaction follows for an object that has left.
      sense->stimulusObject = 0;
      sense->Reset();
    }
  }
}

bool CAISenseMgr::IsAlert() const { return ai && ai->IsAlert(); }

template <class V, class Rec>
void CAISenseMgr::SaveFields(V& v, Rec& self) {
  v.u8(self.enabled);
  v.f32(self.nextPollTime);
  v.f32(self.pollInterval);
}

void CAISenseMgr::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  // No count or sense type is written, so Load relies on the same senses in the same order.
  for (const CAISense* sense : senses_) sense->Save(msg);
}

void CAISenseMgr::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Each sense reads its own fields through its override, which is how the sight sense gets its
  // grid back and checked. The owner pointers are not restored here and have to be set again.
  for (CAISense* sense : senses_) sense->Load(msg);
}
