/*
 * Moves named objects along a path of keys and fires each key's sound, message and print text as
 * it is reached. The first update runs BuildPath, which turns the Key objects into records and
 * removes them. From then on OnUpdate advances the path, hands passed keys to ReachKey, lets
 * ComputePathPoint find the point and PlaceObjects apply it. pos1_ and pos2_ bracket the segment,
 * the lower index in pos1_ in both directions; current_ is the key to reach next, -1 past the end.
 * Commands that need the path wait in pending_ until it is built.
 */
#include "drev/server/objects/keyframer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drev/server/command_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/shared/game_helpers.h"
#include "kr_math.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/world_properties.h"

BEGIN_CLASS_PROPS(Key)
  ADD_REALPROP(TimeStamp, 0)
  ADD_STRINGPROP(SoundName, "")
  ADD_REALPROP_FLAG(SoundRadius, 0, 0x2)
  ADD_STRINGPROP(MessageTarget, "")
  ADD_STRINGPROP(MessageName, "")
  ADD_STRINGPROP(BPrintMessage, "")
  ADD_VECTORPROP_VAL_FLAG(BezierPrev, 0, 0, 0, 0x8000)
  ADD_VECTORPROP_VAL_FLAG(BezierNext, 0, 0, 0, 0x10000)
  ADD_LONGINTPROP(LightFrames, 1)
END_CLASS_PROPS(Key, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(KeyFramer)
  ADD_STRINGPROP(ObjectName, "")
  ADD_STRINGPROP(BaseKeyName, "")
  ADD_BOOLPROP(PushObjects, false)
  ADD_BOOLPROP(StartActive, false)
  ADD_BOOLPROP(StartPaused, false)
  ADD_BOOLPROP(Looping, false)
  ADD_BOOLPROP(AlignToPath, false)
  ADD_BOOLPROP(IgnoreOffsets, false)
  ADD_STRINGPROP(TargetName, "")
  ADD_VECTORPROP_VAL(TargetOffset, 0, 0, 0)
  ADD_STRINGPROP(ActiveSound, "")
  ADD_REALPROP(SoundRadius, 1000)
  ADD_STRINGPROP(RotationWave, "SINE")
  ADD_LONGINTPROP_FLAG(Waveform, 0, 0x60)
  ADD_REALPROP_FLAG(TotalPathTime, 0, 0x40)
  ADD_BOOLPROP_FLAG(Linear, true, 0x40)
  ADD_BOOLPROP_FLAG(Sine, false, 0x40)
  ADD_BOOLPROP_FLAG(SlowOff, false, 0x40)
  ADD_BOOLPROP_FLAG(SlowOn, false, 0x40)
  ADD_LONGINTPROP_FLAG(Lighting, 0, 0xa0)
  ADD_STRINGPROP_FLAG(ShadowLights, "", 0x80)
  ADD_BOOLPROP_FLAG(ShadowMaps, false, 0x81)
END_CLASS_PROPS_PLUGIN(KeyFramer, &BaseClass_ClassRecord, 0, &MakeObjectPlugin<KeyframerPlugin>)

namespace {

constexpr float kPi = 3.14159265358979f;

bool CineTrace() {
  // Looked up at the first call only; a later change of the setting has no effect.
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

bool IsZero(const KRVector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

float Distance(const KRVector& a, const KRVector& b) { return VectorMagnitude(a - b); }

KRVector Bezier(const KRVector& p0, const KRVector& p1, const KRVector& p2, const KRVector& p3, float t) {
  const float u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

void WriteText(LevelSaveWriter& w, const std::string& text) {
  KeptString kept;
  kept.Set(text.c_str());
  w.String(kept);
}

std::string ReadText(LevelSaveReader& r) {
  KeptString kept;
  r.String(&kept);
  return kept.Text();
}

// A text kept as a string: a handle is written even for the empty text.
template <class V, class Text>
void TextField(V& v, Text& text) {
  // Chosen at compile time, so one field walk serves both saving and loading and the two orders
  // cannot drift apart.
  if constexpr (V::kReads) {
    text = ReadText(v);
  } else {
    WriteText(v, text);
  }
}

// A vector too short to scale comes back unchanged, which keeps the division away from zero;
// callers may therefore get a result that is not of unit length.
KRVector Normalised(KRVector v) {
  const float length = VectorMagnitude(v);
  return length > 0.00001f ? v * (1.0f / length) : v;
}

}  // namespace

// ---- Key ----

void Key::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_FROM_WORLD_FILE) return;
  ReadPropReal("TimeStamp", &timeStamp);
  ReadPropReal("SoundRadius", &soundRadius);
  soundName.ReadProp("SoundName");
  messageTarget.ReadProp("MessageTarget");
  messageName.ReadProp("MessageName");
  printMessage.ReadProp("BPrintMessage");
  ReadPropRotation("Rotation", rotation);
  ReadPropVector("BezierPrev", &bezierPrev);
  ReadPropVector("BezierNext", &bezierNext);
  ReadPropLong("LightFrames", &lightFrames);
}

void Key::OnInitialUpdate(ObjectCreateStruct*, int) {
  // A key only holds its values until KeyFramer::BuildPath copies them into a KeyRecord and
  // removes the object.
  if (g_pKRServer) g_pKRServer->SetNextUpdate(Self(), 0);
}

// ---- KeyFramer ----

namespace {
// "SynchKeyframers" through a kept handle (the engine keeps each variable); while there is none
// it is looked for again once per game time, not by every keyframer at every update.
struct SynchLookup {
  IKRServer* server = nullptr;
  HCONSOLEVAR var = nullptr;
  float missingAt = -1.0f;
};
SynchLookup g_synch;
}  // namespace

// A new keyframer (a new world, or a new engine) looks the variable up afresh.
KeyFramer::KeyFramer() { g_synch = SynchLookup{}; }

KeyFramer::~KeyFramer() { KillSound(); }

HCONSOLEVAR KeyFramer::SynchVar() {
  IKRServer* s = g_pKRServer;
  if (!s) return nullptr;
  // A handle found through another server must not be used with this one, so the whole lookup
  // starts over.
  if (g_synch.server != s) g_synch = SynchLookup{s, nullptr, -1.0f};
  if (g_synch.var) return g_synch.var;
  const float now = s->GetTime();
  if (g_synch.missingAt == now) return nullptr;
  g_synch.var = s->GetConsoleVar("SynchKeyframers");
  if (!g_synch.var) g_synch.missingAt = now;
  return g_synch.var;
}

float KeyFramer::Now() const { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

void KeyFramer::AssignObjectNames(const char* text) {
  // An empty or null text keeps the names already set. The names are read in BuildPath, so a call
  // after the list is built changes nothing.
  if (text && text[0]) objectName_.Set(text);
}

void KeyFramer::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (HasCreationProperties(kind)) ReadProps();
}

void KeyFramer::ReadProps() {
  objectName_.ReadProp("ObjectName");
  baseKeyName_.ReadProp("BaseKeyName");
  bool on = false;
  if (ReadPropBool("PushObjects", &on)) pushObjects_ = on;
  if (ReadPropBool("StartActive", &on)) startActive_ = on;
  if (ReadPropBool("StartPaused", &on)) startPaused_ = on;
  if (ReadPropBool("Looping", &on)) looping_ = on;
  if (ReadPropBool("AlignToPath", &on)) alignToPath_ = on;
  if (ReadPropBool("IgnoreOffsets", &on)) ignoreOffsets_ = on;
  targetName_.ReadProp("TargetName");
  ReadPropVector("TargetOffset", &targetOffset_);
  activeSound_.ReadProp("ActiveSound");
  ReadPropReal("SoundRadius", &soundRadius_);
  std::string wave;
  if (ReadPropText("RotationWave", &wave) && !wave.empty()) rotationWave_ = WaveformTypeFromName(wave.c_str());
  // A positive total time switches from the keys' own time stamps to a speed taken from the path
  // length; BuildPath works that speed out.
  if (ReadPropReal("TotalPathTime", &totalPathTime_) && totalPathTime_ > 0) speedMode_ = 1;
  // When several of these are set the last one read wins: SlowOn over SlowOff over Sine.
  if (ReadPropBool("Sine", &on) && on) positionWave_ = WAVE_SINE;
  if (ReadPropBool("SlowOff", &on) && on) positionWave_ = WAVE_SLOWOFF;
  if (ReadPropBool("SlowOn", &on) && on) positionWave_ = WAVE_SLOWON;
}

// Needs the object's final name, since its own light animation is found by it: a keyframer called
// "Lift" looks for "KF_Lift_MC". Both a first creation and OnLoad come through here.
void KeyFramer::LookUpLights() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  lightClass_ = s->GetClass("KeyframerLight");
  IKRLightAnim* anims = s->GetLightAnimInterface();
  char name[64];
  std::snprintf(name, sizeof name, "%s", s->GetObjectName(Self()));
  char animName[96];
  std::snprintf(animName, sizeof animName, "KF_%s_MC", name);
  ownLightAnim_ = anims ? anims->FindLightAnim(animName) : 0;
}

void KeyFramer::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  // A restored keyframer does its light lookup in OnLoad instead, and must not have its schedule
  // replaced here.
  if (!s || kind == CREATE_RESTORED) return;
  RegisterServerVar(s, "SynchKeyframers", 0);
  LookUpLights();
  // The path is left to the first update because BuildPath finds other objects by name, and those
  // may not exist yet at this point.
  SetObjectNextUpdate(Self(), 0.001f);
}

void KeyFramer::BuildPath() {
  IKRServer* s = g_pKRServer;
  // hasList_ makes a second call harmless. OnSave may build the path before the first update does;
  // a rebuild would clear keys_ and find no Key objects left to fill it again.
  if (!s || !objectName_.HasText() || !baseKeyName_.HasText() || hasList_) return;
  objects_.clear();
  // ObjectName may list several names in the form of a trigger text; the first word of each
  // command is a name, and each name may match up to 32 objects.
  ForEachTriggerCommand(objectName_.Text(), [&](const TriggerCommand& c) {
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    s->FindNamedObjects(c.Arg(0), list, nullptr, 32);
    for (uint32_t i = 0; i < list.count && objects_.size() < 255; ++i) {
      // The keyframer never moves itself, and an object matched by two names is taken once;
      // otherwise it would be placed twice per update.
      if (found[i] == Self() || std::find(objects_.begin(), objects_.end(), found[i]) != objects_.end()) continue;
      objects_.push_back(found[i]);
      // The link is what brings OnLinkBroken when the object goes away, so that its handle leaves
      // objects_.
      s->CreateInterObjectLink(Self(), found[i]);
    }
  });
  if (objects_.empty()) return;
  hasList_ = true;
  keys_.clear();
  const std::string prefix = baseKeyName_.Text();
  float running = 0;
  // The limit of 255 matches the single byte in which OnSave writes the count.
  for (int i = 0; keys_.size() < 255; ++i) {
    char name[160];
    // Only 1 to 9 get a leading zero: base name "Key" gives Key0, Key01, ... Key09, Key10.
    if (i >= 1 && i <= 9) {
      std::snprintf(name, sizeof name, "%s0%d", prefix.c_str(), i);
    } else {
      std::snprintf(name, sizeof name, "%s%d", prefix.c_str(), i);
    }
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    s->FindNamedObjects(name, list, nullptr, 32);
    bool any = false;
    for (uint32_t k = 0; k < list.count && keys_.size() < 255; ++k) {
      auto* key = dynamic_cast<Key*>(s->HandleToObject(found[k]));
      if (!key) continue;
      any = true;
      KeyRecord r;
      s->GetObjectPos(found[k], &r.position);
      r.euler = KRVector{key->rotation[0], key->rotation[1], key->rotation[2]};
      s->RotationFromEuler(r.rotation, r.euler.x, r.euler.y, r.euler.z);
      r.timeStamp = key->timeStamp;
      // A time stamp is the time needed to arrive from the key before, so the sum gives the time
      // on the path: stamps 0, 2, 3 become 0, 2, 5, and endTime_ is 5.
      running += key->timeStamp;
      r.runningTime = running;
      r.soundRadius = key->soundRadius;
      r.name = s->GetObjectName(found[k]);
      if (key->soundName.HasText()) {
        r.sound = key->soundName.Text();
        r.flags |= 0x2;
      }
      // A message needs both a target and a text; with one of them missing the key sends nothing.
      if (key->messageTarget.HasText() && key->messageName.HasText()) {
        r.messageTarget = key->messageTarget.Text();
        r.message = key->messageName.Text();
        r.flags |= 0x4;
      }
      if (key->printMessage.HasText()) {
        r.print = key->printMessage.Text();
        r.flags |= 0x8;
      }
      // The handle properties are offsets from the key, turned into world points here. A zero
      // offset means no handle, and a segment curves only if its first key has an outgoing and its
      // second an incoming one.
      if (!IsZero(key->bezierPrev)) {
        r.hasIn = true;
        r.inControl = r.position + key->bezierPrev;
      }
      if (!IsZero(key->bezierNext)) {
        r.hasOut = true;
        r.outControl = r.position + key->bezierNext;
      }
      r.lightFrames = key->lightFrames;
      keys_.push_back(std::move(r));
      // Everything needed has been copied by now, including the name that FindKey and OnLoad
      // search by; key must not be touched after this.
      s->RemoveObject(found[k]);
    }
    // The first number without a Key ends the path, so numbering has to start at 0 and leave no
    // gap.
    if (!any) break;
  }
  endTime_ = keys_.empty() ? 0 : keys_.back().runningTime;
  if (CineTrace()) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      const KeyRecord& k = keys_[i];
      const bool msg = (k.flags & 0x4) != 0;
      std::fprintf(stderr, "[kf-key] #%d rt=%.2f ts=%.2f type=0x%x pos=(%.0f,%.0f,%.0f) msgT='%s' msg='%s'\n",
                   static_cast<int>(i), k.runningTime, k.timeStamp, k.flags, k.position.x, k.position.y,
                   k.position.z, msg ? k.messageTarget.c_str() : "", msg ? k.message.c_str() : "");
    }
    std::fprintf(stderr, "[kf-key] == %d keys, endTime=%.2f, name='%s' ==\n", static_cast<int>(keys_.size()),
                 endTime_, s->GetObjectName(Self()));
  }
  if (speedMode_ && totalPathTime_ > 0 && keys_.size() > 1) {
    // The last entry stays 0 because no segment leaves the last key. Segments of 300 and 100 with
    // a total time of 4 give distances to the end of 400, 100 and 0 and a velocity of 100.
    std::vector<float> lengths(keys_.size(), 0.0f);
    pathLength_ = 0;
    for (size_t i = 0; i + 1 < keys_.size(); ++i) {
      lengths[i] = SegmentLength(keys_[i], keys_[i + 1]);
      pathLength_ += lengths[i];
    }
    float covered = 0;
    for (size_t i = 0; i < keys_.size(); ++i) {
      keys_[i].distanceToEnd = pathLength_ - covered;
      covered += lengths[i];
    }
    velocity_ = pathLength_ / totalPathTime_;
  }
  posOffsets_.clear();
  rotOffsets_.clear();
  // Offsets are measured from the first key, so a group keeps its layout along the path. The three
  // lists share one index and must be changed together.
  for (ObjectHandle h : objects_) {
    KRVector pos;
    KRRotation rot;
    s->GetObjectPos(h, &pos);
    s->GetObjectRotation(h, &rot);
    const KeyRecord* first = keys_.empty() ? nullptr : &keys_.front();
    posOffsets_.push_back(first ? pos - first->position : KRVector{});
    const KRRotation k = first ? first->rotation : KRRotation{};
    // The rotation offset is a difference per component, not a relative rotation; PlaceObjects
    // adds it back the same way, which restores the object's own rotation when the key rotation is
    // that of the first key.
    rotOffsets_.push_back(KRRotation{rot.x - k.x, rot.y - k.y, rot.z - k.z, rot.w - k.w});
  }
}

// A curve is measured as 16 straight chords, so its length comes out slightly short. The test for
// a curve must match the one in ComputePathPoint, or speed and path would disagree.
float KeyFramer::SegmentLength(const KeyRecord& a, const KeyRecord& b) {
  if (!(a.hasOut && b.hasIn)) return Distance(a.position, b.position);
  float length = 0;
  KRVector last = a.position;
  for (int i = 1; i <= 16; ++i) {
    const KRVector p = Bezier(a.position, a.outControl, b.inControl, b.position, static_cast<float>(i) / 16);
    length += Distance(last, p);
    last = p;
  }
  return length;
}

void KeyFramer::KillSound() {
  if (sound_ && g_pKRServer) g_pKRServer->KillSound(sound_);
  sound_ = 0;
}

void KeyFramer::Start(bool fromStart) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (CineTrace()) {
    std::fprintf(stderr, "[kf-go t=%.2f] '%s' active=%d keys=%d objs=%d\n", Now(), s->GetObjectName(Self()),
                 active_, keys_.empty() ? 0 : 1, hasList_ ? static_cast<int>(objects_.size()) : -1);
  }
  // A second start while running changes nothing, and without keys or objects active_ stays 0, so
  // the code behind it can rely on both lists holding something.
  if (active_ || keys_.empty() || objects_.empty()) return;
  paused_ = 0;
  finished_ = 0;
  active_ = 1;
  // Without fromStart the key, time and position stay as they were, which is how a pause, a GOTO
  // or a restore goes on from where it stands.
  if (fromStart) {
    if (direction_ == 0) {
      current_ = 0;
      pathTime_ = 0;
    } else {
      current_ = static_cast<int>(keys_.size()) - 1;
      pathTime_ = endTime_;
    }
    // In speed mode OnUpdate counts a key as reached when the position equals the key's, so this
    // makes the starting key fire in the next update.
    currentPos_ = keys_[static_cast<size_t>(current_)].position;
  }
  SetObjectNextUpdate(Self(), 0.001f);
  startTime_ = Now() + 0.001f;
  if (activeSound_.HasText()) {
    // Ends a sound still held before its handle is overwritten, as it could not be stopped
    // afterwards.
    KillSound();
    // The sound comes from the first object; OnLinkBroken compares with this handle to silence it
    // when that object goes.
    soundOwner_ = objects_.front();
    if (CServerSoundMgr* sounds = CServerSoundMgr::Instance()) {
      PlaySoundInfo info;
      info.flags = 0x14;
      std::snprintf(info.fileName, sizeof info.fileName, "%s", activeSound_.Text());
      info.object = soundOwner_;
      info.priority = 1;
      info.outerRadius = soundRadius_;
      info.innerRadius = soundRadius_ * 0.5f;
      s->GetObjectPos(soundOwner_, &info.position);
      sound_ = sounds->PlaySound(&info);
    }
  }
}

// Leaves paused_ and the place on the path alone. A plain OFF therefore cannot be undone by
// RESUME, which asks for paused_, while PauseMoving sets that flag first.
void KeyFramer::StopMoving() {
  active_ = 0;
  SetObjectNextUpdate(Self(), 0);
  KillSound();
}

void KeyFramer::PauseMoving() {
  if (!active_ || paused_) return;
  paused_ = 1;
  StopMoving();
}

void KeyFramer::Forward() {
  // Just after key k was reached going backward, t_ is at the far end of the segment below k.
  // Resetting it lets the turn reach k again and enter the segment above it at its beginning;
  // Backward_ mirrors this.
  if (direction_ != 0 && t_ > 0.99f) t_ = 0;
  current_ = pos2_;
  direction_ = 0;
}

void KeyFramer::Backward_() {
  if (direction_ == 0 && t_ < 0.01f) t_ = 1;
  current_ = pos1_;
  direction_ = 1;
}

// Returns the first key of that name, or -1 for no match and for a null name.
int KeyFramer::FindKey(const char* name) const {
  for (size_t i = 0; name && i < keys_.size(); ++i) {
    if (SameWord(keys_[i].name.c_str(), name)) return static_cast<int>(i);
  }
  return -1;
}

// Rebuilds the command from its words and appends it behind a ';', so that the text can go through
// HandleTriggerMsg again once the path exists. A dropped command does not keep a later, shorter
// one from fitting.
void KeyFramer::Defer(const TriggerCommand& c) {
  std::string command;
  for (int i = 0; i < c.argc; ++i) {
    if (i) command += ' ';
    command += c.Arg(i);
  }
  const size_t needed = command.size() + (pending_.empty() ? 0 : 1);
  if (pending_.size() + needed > kPendingBytes - 1) {
    // The text keeps room for its zero; what does not fit is dropped, said once.
    if (!pendingOverflowLogged_) {
      drev::compat::GameLog(1, "KeyFramer '%s': pending commands past %zu bytes dropped ('%s')",
                            g_pKRServer ? g_pKRServer->GetObjectName(Self()) : "", kPendingBytes, command.c_str());
      pendingOverflowLogged_ = true;
    }
    return;
  }
  if (!pending_.empty()) pending_ += ';';
  pending_ += command;
}

void KeyFramer::OnTrigger(ObjectHandle, const char* text) { HandleTriggerMsg(text); }

void KeyFramer::HandleTriggerMsg(const char* text) {
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("ON")) {
      paused_ = 0;
      // There is no path to start yet; setting startActive_ makes the first update start it after
      // BuildPath.
      if (initPending_) {
        startActive_ = 1;
      } else {
        Start(true);
      }
    } else if (c.Is("OFF")) {
      StopMoving();
    } else if (c.Is("PAUSE")) {
      // The return leaves only this command's callback; the rest of the trigger text is still
      // handled.
      if (initPending_) return Defer(c);
      PauseMoving();
    } else if (c.Is("RESUME")) {
      if (paused_) {
        paused_ = 0;
        Start(false);
      }
    } else if (c.Is("FORWARD")) {
      // Direction commands need no deferring: before the path is built they set direction_, and
      // Start(true) then picks the first or the last key by it.
      Forward();
    } else if (c.Is("BACKWARD") || c.Is("REVERSE")) {
      Backward_();
    } else if (c.Is("TOGGLEDIR")) {
      if (direction_ != 0) {
        Forward();
      } else {
        Backward_();
      }
    } else if (c.Is("GOTO")) {
      if (!c.Has(1)) return;
      if (initPending_) return Defer(c);
      GoToKey(c.Arg(1));
    } else if (c.Is("MOVETO")) {
      if (!c.Has(1)) return;
      if (initPending_) return Defer(c);
      MoveToKey(c.Arg(1), c.Arg(2));
    } else if (c.Is("TARGET")) {
      if (!c.Has(1)) return;
      if (initPending_) return Defer(c);
      SetFacingTarget(c.Arg(1));
    } else if (c.Is("CLEARTARGET")) {
      if (initPending_) return Defer(c);
      SetFacingTarget(nullptr);
    } else if (c.Is("TARGETOFFSET")) {
      if (!c.Has(3)) return;
      if (initPending_) return Defer(c);
      targetOffset_ = KRVector{c.Number(1), c.Number(2), c.Number(3)};
    }
  });
}

void KeyFramer::SetFacingTarget(const char* name) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // The old target goes first, so a name that is empty or matches nothing leaves no target at all,
  // and the objects turn by their keys again.
  if (target_) s->BreakInterObjectLink(Self(), target_);
  target_ = 0;
  if (!name || !name[0]) return;
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  s->FindNamedObjects(name, list, nullptr, 1);
  if (!list.count) return;
  target_ = found[0];
  s->CreateInterObjectLink(Self(), target_);
}

void KeyFramer::OnDestinationReached() {
  if (active_ && !paused_) {
    // Marked as paused rather than merely stopped, so that RESUME, GOTO or a further MOVETO can
    // carry on from this key.
    paused_ = 1;
    StopMoving();
  }
  if (destCommand_.HasText()) RunCommandIfValid(destCommand_.Text());
  destCommand_.Clear();
}

// Moves the bracket past key k, then fires what the key holds. With four keys, reaching 2 going
// forward gives the bracket 2 and 3 with 3 next; reaching 3 leaves pos2_ and current_ at -1, which
// tells OnUpdate that the end was passed.
void KeyFramer::ReachKey(int k) {
  IKRServer* s = g_pKRServer;
  if (!s || k < 0 || static_cast<size_t>(k) >= keys_.size()) return;
  const int last = static_cast<int>(keys_.size()) - 1;
  // The bracket is set before anything fires, so a message that sends this keyframer elsewhere is
  // not overwritten on return.
  if (direction_ == 0) {
    pos1_ = k;
    pos2_ = k < last ? k + 1 : -1;
    current_ = pos2_;
  } else {
    pos2_ = k;
    pos1_ = k > 0 ? k - 1 : -1;
    current_ = pos1_;
  }
  const KeyRecord& key = keys_[static_cast<size_t>(k)];
  if (key.flags & 0x2) {
    // A key's sound plays at the keyframer's own position, not at the moved objects.
    KRVector pos;
    s->GetObjectPos(Self(), &pos);
    PlayLevelSound(pos, key.sound.c_str(), key.soundRadius, 1, 0, 100, 1.0f);
  }
  if (key.flags & 0x4) {
    if (CineTrace()) std::fprintf(stderr, "[kf-fire t=%.2f] '%s' msg='%s'\n", Now(), key.messageTarget.c_str(),
                                  key.message.c_str());
    // Copies: the message may change the key list (a GOTO sent back to this keyframer).
    const std::string target = key.messageTarget, message = key.message;
    SendTriggerMsgToNamedObjects(this, target.c_str(), message.c_str());
  }
  if (k < static_cast<int>(keys_.size()) && (keys_[static_cast<size_t>(k)].flags & 0x8))
    s->DebugPrint("%s", keys_[static_cast<size_t>(k)].print.c_str());
  if (k == dest_) OnDestinationReached();
}

// Sets currentPos_ and t_ for the bracketed segment. A false result leaves both as they were, and
// OnUpdate then places the objects at the old point.
bool KeyFramer::ComputePathPoint(bool* segmentDone) {
  *segmentDone = false;
  if (pos1_ < 0 || pos2_ < 0) return false;
  const KeyRecord& a = keys_[static_cast<size_t>(pos1_)];
  const KeyRecord& b = keys_[static_cast<size_t>(pos2_)];
  const bool bezier = a.hasOut && b.hasIn;
  // In speed mode t_ itself is advanced and the time stamps are not used; positionWave_ has an
  // effect in this branch only.
  if (speedMode_ && velocity_ > 0 && pathLength_ > 0) {
    const float m = bezier ? std::fabs(a.distanceToEnd - b.distanceToEnd) : Distance(a.position, b.position);
    float speed = velocity_;
    if (positionWave_ != WAVE_LINEAR) {
      // x is the share of the whole path already covered. On a path of 400, halfway through a
      // segment of 300 with 100 left behind it, x is 1 - (150 + 100) / 400 = 0.375.
      const float x = 1 - ((1 - t_) * m + b.distanceToEnd) / pathLength_;
      // The added tenth keeps the speed above zero where the wave is zero. Without it a sine or
      // slow-on move would never leave the start, and slow-off would never arrive.
      if (positionWave_ == WAVE_SINE) speed = std::sin(x * kPi) * velocity_ + 0.1f * velocity_;
      if (positionWave_ == WAVE_SLOWOFF) speed = std::cos(x * kPi / 2) * velocity_ + 0.1f * velocity_;
      if (positionWave_ == WAVE_SLOWON) speed = std::sin(x * kPi / 2) * velocity_ + 0.1f * velocity_;
    }
    const float frame = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
    // A segment of no length is crossed at once.
    const float step = m > 0 ? frame * speed / m : 1.0f;
    t_ += direction_ == 0 ? step : -step;
    if (direction_ == 0 ? t_ >= 1 : t_ <= 0) {
      // The position is set to the key's exactly, since OnUpdate compares for equality; what the
      // step went beyond the key is dropped. t_ already belongs to the next segment, which
      // segmentDone tells the caller.
      currentPos_ = direction_ == 0 ? b.position : a.position;
      t_ = direction_ == 0 ? 0.0f : 1.0f;
      *segmentDone = true;
      return true;
    }
  } else {
    if (pathTime_ < a.runningTime || pathTime_ > b.runningTime) return false;
    float d = b.runningTime - a.runningTime;
    // Keys less than a thousandth apart count as simultaneous, so t_ becomes 0 instead of a
    // division by almost nothing. Otherwise, keys at 2 and 5 with a path time of 3.5 give 0.5.
    if (d >= -0.001f && d < 0.001f) d = 0;
    t_ = d != 0 ? (pathTime_ - a.runningTime) / d : 0.0f;
  }
  currentPos_ = bezier ? Bezier(a.position, a.outControl, b.inControl, b.position, t_)
                       : a.position + (b.position - a.position) * t_;
  return true;
}

// Maps the place on the path to a pair of animation frames. The keys before pos1_ use up their
// lightFrames first, so the frame number runs on from segment to segment, and back again when the
// direction is reversed.
void KeyFramer::StepLight(uint32_t anim, float t) {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  if (!anims || !anim || pos1_ < 0) return;
  int32_t frames[2];
  float blend = 0, percent = 0;
  if (!anims->GetLightAnimInfo(anim, frames, &blend, &percent)) return;
  int32_t base = 0;
  for (int i = 0; i < pos1_; ++i) base += keys_[static_cast<size_t>(i)].lightFrames;
  const int32_t n = keys_[static_cast<size_t>(pos1_)].lightFrames;
  int32_t k = 0;
  if (n == 0) {
    blend = 0;
  } else if (n == 1) {
    blend = t;
  } else {
    // With 5 frames and t = 0.6, k is floor(2.4) = 2, each frame spans 0.25, and the blend is (0.6
    // - 0.5) / 0.25 = 0.4. If earlier keys used 3 frames, the pair is 5 and 6.
    k = static_cast<int32_t>(std::floor(t * static_cast<float>(n - 1)));
    const float unit = 1.0f / static_cast<float>(n - 1);
    // With more than 100 frames in a segment the blend is left at 0 and the frames simply follow
    // each other.
    blend = unit > 0.01f ? (t - static_cast<float>(k) * unit) / unit : 0.0f;
  }
  frames[0] = base + k;
  frames[1] = base + k + 1;
  anims->SetLightAnimInfo(anim, frames, blend, 1.0f);
}

bool KeyFramer::IsKeyframerLight(const ServerClassRecord* cls) {
  if (!cls) return false;
  // Remembers the answer for the last class asked about, so a run of objects of one class needs
  // one kind check.
  if (cls != checkedClass_) {
    checkedClass_ = cls;
    checkedIsLight_ = g_pKRServer && g_pKRServer->IsKindOf(cls, lightClass_);
  }
  return checkedIsLight_;
}

void KeyFramer::PlaceObjects(bool update, bool teleport, bool segmentDone) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  (void)update;
  const KeyRecord* a = pos1_ >= 0 ? &keys_[static_cast<size_t>(pos1_)] : nullptr;
  const KeyRecord* b = pos2_ >= 0 ? &keys_[static_cast<size_t>(pos2_)] : nullptr;
  if (!a && !b) return;
  KRRotation keyRot;
  if (a && b && !segmentDone && a->rotation == b->rotation) {
    keyRot = a->rotation;  // a blend of one rotation with itself
  } else if (a && b && !segmentDone) {
    const float w = GetWaveformFunction(rotationWave_)(t_);
    s->BlendRotations(keyRot, a->rotation, b->rotation, w);
  } else if (segmentDone) {
    // t_ was already wrapped for the next segment, so a blend would show the wrong end; the
    // rotation of the key just reached is taken whole.
    keyRot = (direction_ == 0 ? (b ? b : a) : (a ? a : b))->rotation;
  } else {
    keyRot = (a ? a : b)->rotation;
  }
  for (size_t i = 0; i < objects_.size(); ++i) {
    const ObjectHandle h = objects_[i];
    KRVector old;
    // The position before the move is needed only to derive the direction of travel further down.
    if (alignToPath_ && !target_) s->GetObjectPos(h, &old);
    KRVector pos = currentPos_;
    if (!ignoreOffsets_ && i < posOffsets_.size()) pos = pos + posOffsets_[i];
    if (teleport) {
      s->TeleportObject(h, &pos);
      drev::compat::MarkObjectTeleported(h);
    } else if (pushObjects_) {
      s->MoveObject(h, &pos);
    } else {
      s->SetObjectPos(h, &pos);
    }
    KRRotation rot = keyRot;
    if (target_) {
      KRVector targetPos;
      // Aimed from the new position, so the object faces the target from where it now stands. The
      // key rotation and the rotation offset are both left out in this case.
      s->GetObjectPos(target_, &targetPos);
      s->RotationFromForwardUp(rot, Normalised(targetPos + targetOffset_ - pos), KRVector{0, 1, 0});
    } else if (alignToPath_ && a && b) {
      KRVector dir = Normalised(pos - old);
      // Going backward the object keeps facing the way the path leads, instead of turning round.
      if (direction_ != 0) dir = dir * -1.0f;
      s->RotationFromForwardUp(rot, dir, KRVector{0, 1, 0});
      KRVector right, up, forward;
      // The path gives the heading; pitch and roll come from the two keys' angles. The axes are
      // read again after the pitch because the roll must turn about the tilted forward axis.
      s->GetRotationAxes(rot, right, up, forward);
      s->RotateAboutAxis(rot, right, a->euler.x + (b->euler.x - a->euler.x) * t_);
      s->GetRotationAxes(rot, right, up, forward);
      s->RotateAboutAxis(rot, forward, a->euler.z + (b->euler.z - a->euler.z) * t_);
    }
    if (!target_ && !ignoreOffsets_ && i < rotOffsets_.size()) {
      const KRRotation& o = rotOffsets_[i];
      rot = KRRotation{rot.x + o.x, rot.y + o.y, rot.z + o.z, rot.w + o.w};
    }
    s->SetObjectRotation(h, &rot);
    if (lightClass_ && IsKeyframerLight(s->GetObjectClass(h))) {
      if (auto* light = dynamic_cast<KeyframerLight*>(s->HandleToObject(h))) StepLight(light->GetLightAnim(), t_);
    }
  }
  StepLight(ownLightAnim_, t_);
}

void KeyFramer::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (restoreWait_) {
    // A restored keyframer holds still until the restored player has run a few updates.
    if (g_nPlayerWarmUp >= 0) {
      SetObjectNextUpdate(Self(), 0.001f);
      return;
    }
    restoreWait_ = 0;
  }
  HCONSOLEVAR synch = SynchVar();
  // With SynchKeyframers nonzero, an update that is not later than startTime_ moves nothing.
  if (synch && s->GetVarValueFloat(synch) != 0 && Now() <= startTime_) {
    s->PrintToConsole("KeyframerSynch: To early to update!");
    return;
  }
  if (initPending_) {
    // Cleared before the replay below; otherwise the waiting commands would be deferred again
    // instead of run.
    initPending_ = 0;
    BuildPath();
    if (targetName_.HasText()) SetFacingTarget(targetName_.Text());
    // A paused start goes through Start first, because PauseMoving ignores a keyframer that is not
    // active. It then waits at the starting key for RESUME.
    if (startActive_ || startPaused_) {
      Start(true);
      if (startPaused_) PauseMoving();
    }
    if (!pending_.empty()) {
      // Moved out first, as the commands run here may add to pending_ or save it.
      const std::string replay = std::move(pending_);
      pending_.clear();
      HandleTriggerMsg(replay.c_str());
    }
    return;
  }
  if (active_) {
    SetObjectNextUpdate(Self(), 0.001f);
    const float frame = s->GetFrameTime();
    pathTime_ += direction_ == 0 ? frame : -frame;
    // One long frame can pass several keys, and each must fire in order: keys at 0, 1 and 2 with
    // the time now at 2.5 all fire here. A key that stops the keyframer ends the loop.
    while (current_ >= 0 && active_) {
      const KeyRecord& k = keys_[static_cast<size_t>(current_)];
      bool reached;
      if (speedMode_ && velocity_ > 0 && pathLength_ > 0) {
        reached = currentPos_ == k.position;
      } else {
        reached = direction_ == 0 ? pathTime_ >= k.runningTime : pathTime_ <= k.runningTime;
      }
      if (!reached) break;
      ReachKey(current_);
      if (current_ >= 0 || !active_) continue;
      // The end was passed.
      const int end = direction_ == 0 ? static_cast<int>(keys_.size()) - 1 : 0;
      if (!looping_) {
        // The objects come to rest on the last key reached.
        currentPos_ = keys_[static_cast<size_t>(end)].position;
        // Placed before the state is wound back below, so the objects stay at the end while the
        // next start finds the beginning.
        PlaceObjects(true, false, true);
        finished_ = 1;
      }
      // Looping jumps from one end to the other rather than turning round; the time beyond the end
      // is dropped.
      if (direction_ != 0) {
        current_ = static_cast<int>(keys_.size()) - 1;
        pathTime_ = endTime_;
      } else {
        current_ = 0;
        pathTime_ = 0;
      }
      currentPos_ = keys_[static_cast<size_t>(current_)].position;
      break;
    }
    if (active_ && !finished_) {
      bool done = false;
      ComputePathPoint(&done);
      PlaceObjects(true, false, done);
    }
  }
  // Replaces the update asked for above and ends the sound, after a finished run as well as after
  // a key that stopped the motion.
  if (finished_ || !active_) StopMoving();
}

void KeyFramer::GoToKey(const char* name) {
  IKRServer* s = g_pKRServer;
  const int k = FindKey(name);
  if (k < 0) {
    if (s) s->PrintToConsole("ERROR in KeyFramer::GoToKey() - Couldn't find key '%s'", name ? name : "");
    return;
  }
  // Only a paused keyframer is set running again; one that was never started has its objects put
  // at the key and stays still.
  if (paused_) {
    paused_ = 0;
    Start(false);
  }
  current_ = k;
  pathTime_ = keys_[static_cast<size_t>(k)].runningTime;
  currentPos_ = keys_[static_cast<size_t>(k)].position;
  // Comes after the time and position are set, because the key's message may send another GOTO
  // whose values must stand.
  ReachKey(k);
  if (pos1_ < 0 && pos2_ < 0) {
    if (s) s->PrintToConsole("ERROR in KeyFramer::GoToKey() - m_pPosition1 and m_pPosition2 are both KRNULL!!!!");
    return;
  }
  // At either end of the path one side of the bracket is missing; using the same key for both
  // makes the rotation that key's own.
  if (pos1_ < 0) pos1_ = pos2_;
  if (pos2_ < 0) pos2_ = pos1_;
  PlaceObjects(false, true, false);
}

void KeyFramer::MoveToKey(const char* name, const char* command) {
  IKRServer* s = g_pKRServer;
  if (command && command[0]) destCommand_.Set(command);
  // The key last left behind in the direction of travel: between keys 2 and 3 it is 2 going
  // forward and 3 going backward.
  const int reference = direction_ == 0 ? pos1_ : pos2_;
  const int k = FindKey(name);
  if (k < 0) {
    if (s) s->PrintToConsole("ERROR in KeyFramer::MoveToKey() - Couldn't find key '%s'", name ? name : "");
    return;
  }
  dest_ = k;
  if (paused_) {
    paused_ = 0;
    Start(false);
  }
  // Standing exactly on the wanted key counts as arriving at once, and dest_ is already set so the
  // command runs. If it has been left behind, turning round leads back to it.
  if (k == reference) {
    if (reference >= 0 && currentPos_ == keys_[static_cast<size_t>(reference)].position) {
      ReachKey(reference);
    } else if (direction_ != 0) {
      Forward();
    } else {
      Backward_();
    }
    return;
  }
  // Turns only when the wanted key lies the other way: going forward from 2, MOVETO key 5 keeps
  // the direction and key 1 reverses it.
  const bool after = reference < 0 || k > reference;
  if ((after && direction_ != 0) || (!after && direction_ == 0)) {
    if (direction_ != 0) {
      Forward();
    } else {
      Backward_();
    }
  }
}

void KeyFramer::OnLinkBroken(ObjectHandle gone) {
  IKRServer* s = g_pKRServer;
  if (!gone) return;
  // One object may be sound source, moved object and target at once, so each role is checked
  // without returning early.
  if (gone == soundOwner_) {
    KillSound();
    soundOwner_ = 0;
  }
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i] != gone) continue;
    // The offsets at the same index go too, or the objects after it would take over their
    // neighbour's place.
    objects_.erase(objects_.begin() + static_cast<long>(i));
    if (i < posOffsets_.size()) posOffsets_.erase(posOffsets_.begin() + static_cast<long>(i));
    if (i < rotOffsets_.size()) rotOffsets_.erase(rotOffsets_.begin() + static_cast<long>(i));
    break;
  }
  if (objects_.empty()) hasList_ = false;
  if (gone == target_) target_ = 0;
  (void)s;
}

// Walks the head of the save record for both the writer and the reader. The order of the fields is
// the record's layout, so a change here makes existing saves unreadable.
template <class V, class Rec>
void KeyFramer::HeadFields(V& v, Rec& self, uint32_t& keyCount) {
  TextField(v, self.pending_);
  v.obj(self.soundOwner_);
  v.obj(self.target_);
  v.vec(self.targetOffset_);
  v.vec(self.currentPos_);
  for (auto* f : {&self.startTime_, &self.totalPathTime_, &self.pathLength_, &self.velocity_, &self.pathTime_,
                  &self.endTime_, &self.soundRadius_, &self.t_})
    v.f32(*f);
  for (auto* t : {&self.objectName_, &self.targetName_, &self.baseKeyName_, &self.activeSound_, &self.destCommand_})
    v.str(*t);
  for (auto* b : {&self.speedMode_, &self.startActive_, &self.startPaused_, &self.looping_, &self.ignoreOffsets_,
                  &self.active_, &self.paused_, &self.finished_, &self.initPending_, &self.alignToPath_,
                  &self.pushObjects_})
    v.u8(*b);
  v.u8(keyCount);
  v.flag(self.direction_);
  v.u8(self.positionWave_);
}

// The record has no handle flags: a control point that is not zero is a handle (the
// reader sets them).
template <class V, class Key>
void KeyFramer::KeyFields(V& v, Key& k) {
  v.rot(k.rotation);
  v.vec(k.position);
  v.vec(k.euler);
  v.u32(k.flags);
  for (auto* f : {&k.distanceToEnd, &k.timeStamp, &k.runningTime, &k.soundRadius}) v.f32(*f);
  for (auto* t : {&k.name, &k.sound, &k.messageTarget, &k.message, &k.print}) TextField(v, *t);
  if constexpr (V::kReads) {
    v.vec(k.inControl);
    v.vec(k.outControl);
  } else {
    v.vec(k.hasIn ? k.inControl : KRVector{});
    v.vec(k.hasOut ? k.outControl : KRVector{});
  }
  v.i32(k.lightFrames);
}

void KeyFramer::OnSave(IKRMessage* msg, uint32_t) {
  // The record holds key records, not Key objects, so the path has to be built before it can be
  // written. initPending_ stays set, and the first update still starts the motion.
  if (initPending_) BuildPath();
  LevelSaveWriter w(msg);
  uint32_t keyCount = static_cast<uint32_t>(std::min<size_t>(keys_.size(), 255));
  HeadFields(w, *this, keyCount);
  for (size_t i = 0; i < keyCount; ++i) KeyFields(w, keys_[i]);
  // The indices travel as floats, which lets -1 for no key through; OnLoad reads them back in this
  // order.
  for (int index : {current_, pos1_, pos2_, dest_}) w.Float(static_cast<float>(index));
  const size_t objectCount = std::min<size_t>(objects_.size(), 255);
  w.U8(static_cast<uint8_t>(objectCount));
  for (size_t i = 0; i < objectCount; ++i) {
    w.Vector(i < posOffsets_.size() ? posOffsets_[i] : KRVector{});
    // Four zeros mean no offset because the values are added per component; an identity rotation
    // would change the result.
    w.Rotation(i < rotOffsets_.size() ? rotOffsets_[i] : KRRotation{0, 0, 0, 0});
  }
  for (size_t i = 0; i < objectCount; ++i) w.ObjectRef(objects_[i]);
}

void KeyFramer::OnLoad(IKRMessage* msg, uint32_t) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  LevelSaveReader r(msg);
  uint32_t keyCount = 0;
  HeadFields(r, *this, keyCount);
  if (pending_.size() > kPendingBytes - 1) pending_.resize(kPendingBytes - 1);
  keys_.clear();
  // A record that breaks off stops the loop, whatever count it claims.
  for (uint32_t i = 0; i < keyCount && !r.PastEnd(); ++i) {
    KeyRecord k;
    KeyFields(r, k);
    k.hasIn = !IsZero(k.inControl);
    k.hasOut = !IsZero(k.outControl);
    KRRotation rot;
    KRVector euler;
    // The placement stored in the world under the key's name takes precedence over the saved
    // rotation and angles; the saved ones stay when none is found.
    if (!k.name.empty() && s->FindWorldObjectPlacement(k.name.c_str(), nullptr, &rot, &euler)) {
      k.rotation = rot;
      k.euler = euler;
    }
    keys_.push_back(std::move(k));
  }
  // Needs keys_ filled first, since anything outside the list becomes -1. A value that is not
  // finite is caught before the cast, which would be undefined.
  auto index = [&](float v) {
    const int i = std::isfinite(v) ? static_cast<int>(v) : -1;
    return i >= 0 && static_cast<size_t>(i) < keys_.size() ? i : -1;
  };
  current_ = index(r.Float());
  pos1_ = index(r.Float());
  pos2_ = index(r.Float());
  dest_ = index(r.Float());
  const uint32_t objectCount = r.U8();
  posOffsets_.clear();
  rotOffsets_.clear();
  for (uint32_t i = 0; i < objectCount; ++i) {
    posOffsets_.push_back(r.Vector());
    rotOffsets_.push_back(r.Rotation());
  }
  const uint32_t version = s->GetRestoreVersion();
  // Records of restore versions 1 to 7 go on without rotation offsets.
  if (version >= 1 && version <= 7) {
    for (KRRotation& o : rotOffsets_) o = KRRotation{0, 0, 0, 0};
  }
  objects_.clear();
  for (uint32_t i = 0; i < objectCount; ++i) objects_.push_back(r.ObjectRef());
  if (r.PastEnd()) {
    drev::compat::GameLog(2, "KeyFramer '%s': damaged save record, path dropped", s->GetObjectName(Self()));
    // The indices must go with the keys, because PlaceObjects and OnUpdate use any index from 0 up
    // without checking it against the list.
    keys_.clear();
    objects_.clear();
    posOffsets_.clear();
    rotOffsets_.clear();
    current_ = pos1_ = pos2_ = dest_ = -1;
    active_ = 0;
  }
  // Objects that did not come back leave the list with their offsets.
  for (size_t i = objects_.size(); i-- > 0;) {
    if (objects_[i] && s->HandleToObject(objects_[i])) continue;
    objects_.erase(objects_.begin() + static_cast<long>(i));
    if (i < posOffsets_.size()) posOffsets_.erase(posOffsets_.begin() + static_cast<long>(i));
    if (i < rotOffsets_.size()) rotOffsets_.erase(rotOffsets_.begin() + static_cast<long>(i));
  }
  hasList_ = !objects_.empty();
  endTime_ = keys_.empty() ? 0 : std::max(endTime_, 0.0f);
  // Links to the moved objects and the target, and the light animations, as the first
  // creation made them.
  for (ObjectHandle h : objects_) s->CreateInterObjectLink(Self(), h);
  if (target_) s->CreateInterObjectLink(Self(), target_);
  LookUpLights();
  if (active_) {
    // Start returns at once for an active keyframer, so the flag is cleared to let it ask for
    // updates and play the sound again. The place on the path is kept, and with no objects left it
    // stays stopped.
    active_ = 0;
    Start(false);
  }
  restoreWait_ = 1;
}
