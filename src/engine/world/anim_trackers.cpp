// The tracker operations of the model service that game code calls. A tracker handle is
// resolved by kind: a registered tracker through the registry, a main-animation handle
// through the current object table; every other value is refused untouched.
#include <cstring>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_service.h"

using namespace drev::compat;

namespace {

// At most one of the two pointers is set, and both null means the handle was refused. Callers
// branch on tracker or main only after testing Refused.
struct Resolved {
  AnimTracker* tracker = nullptr;  // a registered tracker
  KRObject* main = nullptr;        // or an object's main animation
  ObjectHandle handle = 0;
  bool Refused() const { return !tracker && !main; }
};

// A main-animation handle is decoded and looked up without the mutex, and one whose object has
// left the table comes back refused. The tracker path locks trackerMutex, which is not recursive,
// so a caller already holding it must not call this.
Resolved Resolve(const ModelManager& m, AnimTracker* t) {
  Resolved r;
  if (!t) return r;
  ObjectHandle object;
  if (IsMainTrackerHandle(t, &object)) {
    r.main = LookupObject(object);
    r.handle = r.main ? object : 0;
    return r;
  }
  // Game code's own tracker: found through the place it keeps.
  ModelServiceState& s = m.State();
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  if (FindOwnTrackerLocked(s, t)) {
    r.tracker = t;
    r.handle = t->object;
  }
  return r;
}

// Null when the tracker's object is no longer in the table or has no model, so callers test the
// result before reading animations.
const ModelAsset* ModelOf(const Resolved& r) {
  KRObject* o = r.main ? r.main : LookupObject(r.handle);
  return o ? GetObjectModel(o) : nullptr;
}

// Matches the whole command or its leading words: "open" matches "open" and "open left" but not
// "opening". A command shorter than the text already fails the compare, so command[n] is read only
// within the string.
bool CommandMatches(const std::string& command, const char* text) {
  const size_t n = std::strlen(text);
  return command.compare(0, n, text) == 0 && (command.size() == n || command[n] == ' ');
}

}  // namespace

// Registers the tracker afresh. All its fields are reset first, so the caller sets the animation,
// id and weight set after this call, not before.
KRRESULT ModelManager::AddTracker(ObjectHandle object, AnimTracker* tracker) {
  ObjectHandle tagged;
  // Must come before the reset below, which writes through the pointer: a main-animation handle
  // stands for an object, not for an AnimTracker.
  if (!tracker || IsMainTrackerHandle(tracker, &tagged)) return KR_ERROR;
  *tracker = AnimTracker{};
  tracker->playing = 1;
  tracker->object = object;
  ModelServiceState& s = State();
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  auto known = s.registry.find(tracker);
  // Adding a tracker that is already registered first takes it off the list of the object it was
  // registered for. Otherwise it would be listed twice, or under two objects.
  if (known != s.registry.end()) {
    auto list = s.objectTrackers.find(known->second.object);
    if (list != s.objectTrackers.end()) {
      std::erase_if(list->second, [tracker](const ListedTracker& l) { return l.tracker == tracker; });
      if (list->second.empty()) EraseTrackerListLocked(s, list->first);
    }
  }
  RegisteredTracker& entry = s.registry[tracker];
  // The entry may be a reused one, so this also drops a cross-fade left from the earlier
  // registration.
  entry = RegisteredTracker{};
  entry.tracker = tracker;
  entry.object = object;
  NoteRegistryChangeLocked(s, false);
  TrackerListForLocked(s, object).push_back({tracker, &entry});
  tracker->registryHint = &entry;
  tracker->registryHintMark = s.registryMark;
  return KR_OK;
}

// Removing a tracker that is not registered succeeds and changes nothing.
KRRESULT ModelManager::RemoveTracker(AnimTracker* tracker) {
  if (!tracker) return KR_ERROR;
  ModelServiceState& s = State();
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  auto known = s.registry.find(tracker);
  if (known != s.registry.end()) {
    auto list = s.objectTrackers.find(known->second.object);
    if (list != s.objectTrackers.end()) {
      TrackerList& v = list->second;
      for (size_t i = 0; i < v.size(); ++i) {
        if (v[i].tracker != tracker) continue;
        // List order is not kept: removing A from A, B, C leaves C, B. ResetTrackerById takes the
        // first match in this order, which matters if two trackers share an id.
        v[i] = v.back();  // the last element takes the freed place
        v.pop_back();
        break;
      }
      if (v.empty()) EraseTrackerListLocked(s, list->first);
    }
    // Erased only after the list is done with, since the list element points at this entry and the
    // lookup above reads its object.
    s.registry.erase(known);
    NoteRegistryChangeLocked(s, true);
  }
  return KR_OK;
}

KRRESULT ModelManager::GetMainTracker(ObjectHandle object, AnimTracker** out) {
  if (!out) return KR_ERROR;
  *out = LookupObject(object) ? MainTrackerHandle(object) : nullptr;
  return *out ? KR_OK : KR_ERROR;
}

KRRESULT ModelManager::GetCurAnim(AnimTracker* t, uint32_t* out) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  // For a main animation this is the requested number, while GetCurAnimLength measures the one in
  // mainAnim; the two can differ.
  if (out) *out = r.tracker ? r.tracker->animation : r.main->requestedAnimation;
  return KR_OK;
}

KRRESULT ModelManager::SetCurAnim(AnimTracker* t, uint32_t animation) {
  if (!t) return KR_OK;
  ObjectHandle object;
  if (IsMainTrackerHandle(t, &object)) {
    KRObject* main = LookupObject(object);
    if (!main) return KR_ERROR;
    main->requestedAnimation = animation;
    // The request is recorded even when that animation is already playing, but only a real change
    // goes through SetMainAnimation, so repeated calls do not restart it.
    if (animation != main->mainAnim.animation) SetMainAnimation(main, object, animation);
    return KR_OK;
  }
  // A registered tracker: checked and changed under one hold of the tracker mutex (game code
  // sets its trackers' animations every update).
  ModelServiceState& s = State();
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  RegisteredTracker* known = FindOwnTrackerLocked(s, t);
  if (!known) return KR_ERROR;
  RegisteredTracker& entry = *known;
  AnimTracker* tr = t;
  // The same animation without a running cross-fade changes nothing, whatever the object's
  // fade flag (most calls: game code sets its trackers' animations every update).
  if (animation == tr->animation && !entry.blending) return KR_OK;
  const KRObject* o = LookupObject(tr->object);
  const bool fade = AnimBlendEnabled() && o && (o->flags & FLAG_ANIMCROSSFADE);
  if (animation != tr->animation) {
    tr->finished = 0;
    entry.blending = fade;
    // Keeps the outgoing animation and its time before both are overwritten: going from animation
    // 3 at 400 ms to 5 stores 3, 400 and weight 0, then 5 starts at 0. A change during a running
    // fade replaces the stored pose source with the current animation.
    if (fade) entry.blend = TrackerBlend{tr->animation, tr->time, 0.0f};
    tr->time = 0;
    tr->playing = 1;
  } else if (!fade) {
    entry.blending = false;
  }
  tr->animation = animation;
  return KR_OK;
}

KRRESULT ModelManager::GetCurAnimLength(AnimTracker* t, uint32_t* out) {
  Resolved r = Resolve(*this, t);
  // Zeroed before any check, so every failure leaves 0. Unlike most getters here, a null tracker
  // is an error.
  if (out) *out = 0;
  if (r.Refused()) return KR_ERROR;
  const ModelAsset* model = ModelOf(r);
  const uint32_t animation = r.tracker ? r.tracker->animation : r.main->mainAnim.animation;
  if (!model || animation >= model->animations.size()) return KR_ERROR;
  if (out) *out = model->animations[animation].length;
  return KR_OK;
}

KRRESULT ModelManager::GetCurAnimTime(AnimTracker* t, uint32_t* out) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  if (!out) return KR_OK;
  if (r.tracker) {
    *out = r.tracker->time;
  } else {
    // Negative time reads as 0, because converting a negative float to unsigned is undefined;
    // fractions are cut, so 33.9 gives 33.
    const float time = r.main->mainAnim.timeMs;
    *out = time > 0 ? static_cast<uint32_t>(time) : 0;
  }
  return KR_OK;
}

KRRESULT ModelManager::SetCurAnimTime(AnimTracker* t, uint32_t ms) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  if (r.tracker) {
    r.tracker->time = ms;
  } else {
    r.main->mainAnim.timeMs = static_cast<float>(ms);
    // The start time is in seconds and is moved to agree with the new time: at game time 10.0,
    // setting 2500 ms gives 7.5.
    r.main->mainAnim.startTime = GetGameTime() - static_cast<float>(ms) / 1000.0f;
  }
  return KR_OK;
}

KRRESULT ModelManager::GetLooping(AnimTracker* t, uint32_t* out) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  if (out) *out = r.tracker ? r.tracker->looping : (r.main->animSwitchA ? 1 : 0);
  return KR_OK;
}

KRRESULT ModelManager::SetLooping(AnimTracker* t, uint32_t looping) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  const uint8_t on = looping != 0 ? 1 : 0;
  if (r.tracker) {
    r.tracker->looping = on;
  } else {
    // Both copies are written together: GetLooping reads animSwitchA, while IsStopped reads
    // mainAnim.looping.
    r.main->animSwitchA = on;
    r.main->mainAnim.looping = on;
  }
  return KR_OK;
}

KRRESULT ModelManager::IsStopped(AnimTracker* t, uint32_t* out) {
  Resolved r = Resolve(*this, t);
  if (!out) return KR_OK;
  *out = 0;
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  if (r.tracker) {
    *out = r.tracker->playing ? 0 : 1;
    return KR_OK;
  }
  // The main animation's clock runs on the game time and never clears its playing flag: a
  // one-shot has stopped once its time reaches its length (an animal's fence jump, a door).
  bool ended = false;
  const AnimState& a = r.main->mainAnim;
  // Without a model, a valid animation or a length above 0, ended stays false and animSwitchB
  // alone decides.
  if (!a.looping) {
    const ModelAsset* model = GetObjectModel(r.main);
    if (model && a.animation < model->animations.size() && model->animations[a.animation].length > 0) {
      ended = GetMainAnimTime(r.main, *model) >= static_cast<float>(model->animations[a.animation].length);
    }
  }
  *out = r.main->animSwitchB && !ended ? 0 : 1;
  return KR_OK;
}

KRRESULT ModelManager::ResetTracker(AnimTracker* t) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  if (r.main) {
    RestartMainAnimation(r.main);
    return KR_OK;
  }
  r.tracker->playing = 1;
  r.tracker->finished = 0;
  r.tracker->time = 0;
  ModelServiceState& s = State();
  // Resolve has released the mutex and hands back no registry entry, so the entry is looked up
  // again to end any cross-fade.
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  if (RegisteredTracker* known = FindRegisteredTrackerLocked(s, r.tracker)) known->blending = false;
  return KR_OK;
}

KRRESULT ModelManager::SetWeightSet(AnimTracker* t, uint32_t weightSet) {
  Resolved r = Resolve(*this, t);
  if (r.Refused()) return t ? KR_ERROR : KR_OK;
  // A main animation has no weight set to change here; the call still reports success.
  if (r.tracker) r.tracker->weightSet = weightSet;
  return KR_OK;
}

KRRESULT ModelManager::SetWeightSetIndex(AnimTracker* t, uint32_t weightSet) { return SetWeightSet(t, weightSet); }

KRRESULT ModelManager::FindWeightSet(ObjectHandle object, const char* name, uint64_t* out) {
  if (out) *out = 0;
  KRObject* o = name ? LookupObject(object) : nullptr;
  const ModelAsset* model = o ? GetObjectModel(o) : nullptr;
  const int32_t i = model ? model->FindWeightSet(name) : -1;
  if (i < 0) return KR_ERROR;
  // Weight sets are numbered from 1 for callers: index 0 is returned as 1, leaving 0 to mean not
  // found.
  if (out) *out = static_cast<uint64_t>(i) + 1;
  return KR_OK;
}

// First half of a seek on a main animation: stores the time of the first matching keyframe in
// timeCap and leaves timeMs alone until ApplyPendingSeek moves the clock.
KRRESULT ModelManager::SeekToKeyCommand(AnimTracker* t, const char* command) {
  Resolved r = Resolve(*this, t);
  if (!command || !r.main) return KR_ERROR;
  const ModelAsset* model = GetObjectModel(r.main);
  AnimState& s = r.main->mainAnim;
  if (!model || s.animation >= model->animations.size()) return KR_ERROR;
  for (const ModelKeyframe& k : model->animations[s.animation].keyframes) {
    // A keyframe at time 0 is skipped because a timeCap of 0 means that no seek is pending.
    if (k.time == 0 || !CommandMatches(k.command, command)) continue;
    ++s.restartCounter;
    s.timeCap = static_cast<float>(k.time);
    return KR_OK;
  }
  return KR_ERROR;
}

KRRESULT ModelManager::ApplyPendingSeek(AnimTracker* t) {
  Resolved r = Resolve(*this, t);
  if (!r.main) return KR_ERROR;
  AnimState& s = r.main->mainAnim;
  // With a cap of 1500 at game time 20.0, the time becomes 1500 and the start 18.5. Clearing the
  // cap makes a second call do nothing; having no pending seek is still a success.
  if (s.timeCap > 0) {
    const float cap = s.timeCap;
    s.timeMs = cap;
    ++s.restartCounter;
    s.timeCap = 0;
    s.startTime = GetGameTime() - cap / 1000.0f;
  }
  return KR_OK;
}

// Off the client world the live tracker is reset; on it, the clock in the object's published
// snapshot is restarted instead. Id 0 is refused.
KRRESULT ModelManager::ResetTrackerById(ObjectHandle object, uint8_t id) {
  if (id == 0 || !LookupObject(object)) return KR_NOT_FOUND;
  ModelServiceState& s = State();
  if (!OnClientWorld()) {
    AnimTracker* found = nullptr;
    {
      std::lock_guard<std::mutex> lock(s.trackerMutex);
      auto list = s.objectTrackers.find(object);
      if (list != s.objectTrackers.end()) {
        for (const ListedTracker& listed : list->second) {
          if (listed.tracker->id == id) {
            found = listed.tracker;
            break;
          }
        }
      }
    }
    // The lock scope has closed by now, as it must: ResetTracker takes the same mutex and would
    // deadlock under it.
    if (!found) return KR_NOT_FOUND;
    ResetTracker(found);
    return KR_OK;
  }
  if (!s.samplesPublished) return KR_NOT_FOUND;
  auto entry = s.published.find(object);
  // A stamp of 0 counts as having no published samples, even if the entry exists.
  if (entry == s.published.end() || entry->second.stamp == 0) return KR_NOT_FOUND;
  for (TrackerSnapshot& snap : entry->second.snapshots) {
    if (snap.trackerId != id) continue;
    RestartAnimClock(snap.state);
    return KR_OK;
  }
  return KR_NOT_FOUND;
}
