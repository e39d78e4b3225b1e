/*
 * Works on level objects by name: creates them from a text, triggers a random choice of named
 * spawners, removes random groups of them, and keeps the settings of the points where players
 * enter. Spawner and RandomSpawner form a chain: RandomSpawner finds Spawners by numbered names
 * and sends them a trigger, and Spawner turns the trigger text into a SpawnObject call.
 * RandomSpawner and ObjectRemover read their properties on creation but look up other objects in a
 * later update. The classes that save run one SaveFields walk for both writing and reading, so its
 * field order is the saved format.
 */
#include "drev/server/objects/spawners.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/server_option_mgr.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"

// ---- Class records ----

BEGIN_CLASS_PROPS(Spawner)
  ADD_STRINGPROP(DefaultSpawn, "")
  ADD_STRINGPROP(SpawnSound, "")
  ADD_REALPROP(SoundRadius, 500)
END_CLASS_PROPS(Spawner, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(RandomSpawner)
  ADD_STRINGPROP(Spawner, "")
  ADD_LONGINTPROP(Number, 1)
END_CLASS_PROPS(RandomSpawner, &BaseClass_ClassRecord, 0)

namespace {

// Per pair of groups a heading, then the eleven objects of each group of the pair; last
// GroupsToKeep. The names live as long as the process.
struct RemoverTable {
  // The property records point into these strings, so the table must stay where it was built and
  // the names must not change afterwards.
  std::vector<std::string> names;
  std::vector<ClassPropertyRecord> props;
  // All names are finished before the first c_str() is taken. Both passes must run in the same
  // order, since n simply counts through names: 6 headings, 132 slot names and GroupsToKeep make
  // 139.
  RemoverTable() {
    names.reserve(6 + ObjectRemover::kGroups * ObjectRemover::kSlotsPerGroup + 1);
    for (int p = 0; p < ObjectRemover::kGroups / 2; ++p) {
      char text[32];
      std::snprintf(text, sizeof text, "Groups%dand%d", 2 * p, 2 * p + 1);
      names.push_back(text);
      for (int g = 2 * p; g <= 2 * p + 1; ++g) {
        for (int o = 0; o < ObjectRemover::kSlotsPerGroup; ++o) {
          std::snprintf(text, sizeof text, "Group%2.2dObject%2.2d", g, o);
          names.push_back(text);
        }
      }
    }
    names.push_back("GroupsToKeep");
    size_t n = 0;
    props.push_back({"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0});
    for (int p = 0; p < ObjectRemover::kGroups / 2; ++p) {
      // A heading and its 22 slots carry the same group bit, from 0x40 for the first pair to 0x800
      // for the sixth.
      const uint32_t group = 0x40u << p;
      props.push_back({names[n++].c_str(), PT_LONGINT, {0, 0, 0}, "", 0x20u | group});
      for (int k = 0; k < 2 * ObjectRemover::kSlotsPerGroup; ++k)
        props.push_back({names[n++].c_str(), PT_STRING, {0, 0, 0}, "", 0x2000u | group});
    }
    props.push_back({names[n++].c_str(), PT_LONGINT, {0, 1, 0}, "", 0});
  }
};
// Built on first use, so the class record below can take its size and data during static
// initialization.
const RemoverTable& RemoverProps() {
  static const RemoverTable table;
  return table;
}

}  // namespace

// The record skips the table's first entry, hence the + 1 on the data and the - 1 on the count:
// 140 entries give 139 properties. OnPreCreate's index arithmetic relies on this offset.
const ServerClassRecord ObjectRemover_ClassRecord = {
    "ObjectRemover",
    &BaseClass_ClassRecord,
    0,
    &ServerClassOps<ObjectRemover>::Construct,
    &ServerClassOps<ObjectRemover>::Destruct,
    nullptr,
    static_cast<int32_t>(RemoverProps().props.size() - 1),
    RemoverProps().props.data() + 1,
    sizeof(ObjectRemover)};
static ServerClassRegistrar ObjectRemover_Registrar(&ObjectRemover_ClassRecord);

BEGIN_CLASS_PROPS(GameStartPoint)
  ADD_STRINGPROP_FLAG(GameType, "", 0x20000)
  ADD_STRINGPROP_FLAG(PlayerModel, "", 0x20000)
  ADD_STRINGPROP_FLAG(PhysicsModel, "", 0x20000)
  ADD_STRINGPROP_FLAG(Team, "Any Team", 0x20000)
  ADD_STRINGPROP(TriggerTarget, "")
  ADD_STRINGPROP(TriggerMessage, "")
END_CLASS_PROPS(GameStartPoint, &GameBase_ClassRecord, ClassFlagAlwaysLoad)

DEFINE_CLASS_NOPROPS(NodeLine, &BaseClass_ClassRecord, 0)

// ---- SpawnObject, FindObjectByName ----

BaseClass* SpawnObject(const char* text, const KRVector& pos, const KRRotation& rot) {
  IKRServer* s = g_pKRServer;
  if (!s || !text) return nullptr;
  // The class name up to the first blank, the properties after it, read in place.
  const char* blank = std::strchr(text, ' ');
  // For "Spawner DefaultSpawn x" the length is 7 and the property string is "DefaultSpawn x". A
  // text that starts with a blank has length 0 and creates nothing.
  const size_t nameLength = blank ? static_cast<size_t>(blank - text) : std::strlen(text);
  if (nameLength == 0) return nullptr;
  // Names of up to 127 characters are copied here without an allocation. Longer ones go to
  // longName, which must stay in scope as long as className points into it.
  char shortName[128];
  std::string longName;
  const char* className = shortName;
  if (nameLength < sizeof shortName) {
    std::memcpy(shortName, text, nameLength);
    shortName[nameLength] = 0;
  } else {
    longName.assign(text, nameLength);
    className = longName.c_str();
  }
  const ServerClassRecord* cls = s->GetClass(className);
  if (!cls) return nullptr;
  ObjectCreateStruct ocs;
  ocs.pos = pos;
  ocs.rotation = rot;
  return s->CreateObjectProps(cls, &ocs, blank ? blank + 1 : "");
}

uint32_t FindObjectByName(const char* name, ObjectHandle* out, bool acceptFirst) {
  IKRServer* s = g_pKRServer;
  if (!s || !name || !name[0]) return KR_NOT_FOUND;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  uint32_t total = 0;
  s->FindNamedObjects(name, list, &total, 32);
  if (list.count == 0) return KR_NOT_FOUND;
  // With acceptFirst set, several matches are no error and the first one the engine lists is
  // taken.
  if (list.count == 1 || acceptFirst) {
    if (out) *out = found[0];
    return KR_OK;
  }
  s->PrintToConsole("Error, %d objects named \"%s\" present in level", static_cast<int>(list.count), name);
  return 1;
}

// ---- Spawner ----

void Spawner::OnPreCreate(ObjectCreateStruct*, int kind) {
  // A Spawner created in another way keeps its strings as constructed, or gets them from OnLoad.
  if (kind != CREATE_FROM_WORLD_FILE) return;
  defaultSpawn_.ReadProp("DefaultSpawn");
  spawnSound_.ReadProp("SpawnSound");
}

void Spawner::OnInitialUpdate(ObjectCreateStruct*, int) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->SetNextUpdate(Self(), 0);
  if (spawnSound_.HasText()) s->CacheFile(3, spawnSound_.Text());
}

void Spawner::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s || !text) return;
  // The word "default" selects the level's own spawn string; other text is itself taken as the
  // spawn string. RandomSpawner sends this word in capitals.
  std::string spawn = SameWord(text, "default") ? defaultSpawn_.Text() : text;
  // A spawn string is held to 499 characters, so one of 600 loses its last 101, and with them the
  // properties at its end.
  if (spawn.size() > 499) spawn.resize(499);
  KRVector pos;
  KRRotation rot;
  s->GetObjectPos(Self(), &pos);
  s->GetObjectRotation(Self(), &rot);
  // The sound comes before the spawn and does not depend on it: it plays even when SpawnObject
  // creates nothing.
  if (spawnSound_.HasText()) PlayLevelSound(pos, spawnSound_.Text(), soundRadius_, 0, 0, 100, 1.0f);
  SpawnObject(spawn.c_str(), pos, rot);
}

template <class V, class Rec>
void Spawner::SaveFields(V& v, Rec& self) {
  v.f32(self.soundRadius_);
  v.str(self.spawnSound_);
  v.str(self.defaultSpawn_);
}

void Spawner::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Spawner::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- RandomSpawner ----

RandomSpawner::~RandomSpawner() {
  IKRServer* s = g_pKRServer;
  if (!s || !Self()) return;
  // Gives up the links made in FindSpawners or OnLoad. Slots whose spawner has already gone were
  // zeroed by OnLinkBroken and are passed over.
  for (ObjectHandle h : slots_) {
    if (h) s->BreakInterObjectLink(Self(), h);
  }
}

void RandomSpawner::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // Without creation properties number_ stays 0, and SpawnChosen then triggers nothing.
  if (!ocs || !HasCreationProperties(kind)) return;
  baseName_.ReadProp("Spawner");
  ReadPropLong("Number", &number_);
}

void RandomSpawner::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  // The search waits for an update because FindSpawners can only find Spawners that already exist.
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(Self(), 0.01f);
}

void RandomSpawner::FindSpawners() {
  IKRServer* s = g_pKRServer;
  if (!s->GetClass("Spawner") || !baseName_.HasText()) return;
  for (int i = 0; i < kSlots; ++i) {
    char name[160];
    // The base name "Room" looks for "Room00", "Room01" and so on up to "Room31". The search ends
    // at the first missing number, so with 00, 01 and 03 present only the first two are used, and
    // the filled slots start at 0 without gaps.
    std::snprintf(name, sizeof name, "%s%2.2d", baseName_.Text(), i);
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    s->FindNamedObjects(name, list, nullptr, 1);
    if (list.count == 0) break;
    slots_[i] = found[0];
    // The link brings the OnLinkBroken call that clears the slot when the spawner goes, so no
    // trigger is sent to a dead handle.
    s->CreateInterObjectLink(Self(), found[0]);
  }
}

// Triggers different spawners until each has had a turn, then draws freely over all 32 slots. With
// 3 spawners and a Number of 5, the first three rounds normally reach each spawner once; the last
// two may repeat one or land on an empty slot and do nothing.
void RandomSpawner::SpawnChosen() {
  int32_t spawns = number_;
  if (spawns > kMaxSpawns) {
    drev::compat::GameLog(1, "[level] RandomSpawner '%s': Number %d is more than a world can hold; %d used",
                          g_pKRServer->GetObjectName(Self()), static_cast<int>(spawns), static_cast<int>(kMaxSpawns));
    spawns = kMaxSpawns;
  }
  bool chosen[kSlots] = {};
  int unchosen = 0;
  for (ObjectHandle h : slots_) unchosen += h != 0;
  for (int32_t n = 0; n < spawns; ++n) {
    int index = 0;
    if (unchosen > 0) {
      // Draws are repeated until one hits a filled, unchosen slot. With one spawner left that is a
      // chance of 1 in 32 per draw, so kMaxDraws bounds the loop; if it runs out, the last index
      // stands.
      for (int draw = 0; draw < kMaxDraws; ++draw) {
        index = GetRandom(0, kSlots - 1);
        if (index < 0 || index >= kSlots) index = 0;
        if (!chosen[index] && slots_[index]) break;
      }
    } else {
      // Every spawner has been chosen: all the draws would fail, and the last one decides.
      index = GetRandom(0, kSlots - 1);
      if (index < 0 || index >= kSlots) index = 0;
    }
    // This test must come before the slot is marked. Marked first, unchosen would never fall, and
    // rounds after the last spawner would run through all 50000 draws.
    if (!chosen[index] && slots_[index]) --unchosen;
    chosen[index] = true;
    // A spawner chosen again spawns again; a slot without one receives nothing.
    if (slots_[index]) SendTriggerMsgToObject(this, slots_[index], "DEFAULT");
  }
}

void RandomSpawner::OnUpdate() {
  // firstUpdate_ is saved with the level, so a spawner that has done its work does not spawn again
  // after a restore.
  if (!firstUpdate_ || !g_pKRServer) return;
  FindSpawners();
  SpawnChosen();
  firstUpdate_ = 0;
  SetObjectNextUpdate(Self(), 0);
}

void RandomSpawner::OnLinkBroken(ObjectHandle gone) {
  if (!gone) return;
  for (ObjectHandle& h : slots_) {
    if (h == gone) h = 0;
  }
}

template <class V, class Rec>
void RandomSpawner::SaveFields(V& v, Rec& self) {
  v.i32(self.firstUpdate_);
  v.str(self.baseName_);
  v.i32(self.number_);
  for (auto& h : self.slots_) v.obj(h);
}

void RandomSpawner::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void RandomSpawner::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The links end with the saved level; a restored spawner links to its spawners again.
  for (ObjectHandle h : slots_)
    if (h && g_pKRServer) g_pKRServer->CreateInterObjectLink(Self(), h);
}

// ---- ObjectRemover ----

void ObjectRemover::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (!ocs || !HasCreationProperties(kind)) return;
  // The names as the class table lists them: per pair of groups a heading, then the slots
  // of both groups.
  const ClassPropertyRecord* props = ObjectRemover_ClassRecord.properties;
  // Each pair takes 23 entries. For pair 1 and k = 13 the entry is 23 + 1 + 13 = 37,
  // "Group03Object02", and the text goes to texts_[3][2].
  constexpr int kPerPair = 1 + 2 * kSlotsPerGroup;
  for (int pair = 0; pair < kGroups / 2; ++pair) {
    for (int k = 0; k < 2 * kSlotsPerGroup; ++k) {
      texts_[2 * pair + k / kSlotsPerGroup][k % kSlotsPerGroup].ReadProp(props[pair * kPerPair + 1 + k].name);
    }
  }
  ReadPropLong("GroupsToKeep", &groupsToKeep_);
}

void ObjectRemover::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(Self(), 0.001f);
}

// Works once: collects the objects of each group, removes randomly picked groups until
// GroupsToKeep are left, then removes itself.
void ObjectRemover::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // The groups that found at least one object, numbered without gaps.
  std::vector<std::vector<ObjectHandle>> collected;
  for (int g = 0; g < kGroups; ++g) {
    std::vector<ObjectHandle> group;
    for (int o = 0; o < kSlotsPerGroup; ++o) {
      const std::string text = texts_[g][o].Text();
      size_t inSlot = 0;
      size_t start = 0;
      // A slot may hold several names parted by semicolons. "a;;b" gives a and b, as empty pieces
      // are skipped, and an empty slot passes through once without a lookup.
      while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        ObjectHandle found[32];
        ObjectHandleArray list{found, 32, 0};
        s->FindNamedObjects(name.c_str(), list, nullptr, 32);
        // Only a name borne by exactly one object counts. A shared name is reported and none of
        // its objects is touched; an unknown name is passed over silently.
        if (list.count == 1) {
          if (inSlot < kHandlesPerSlot) {
            group.push_back(found[0]);
            ++inSlot;
          }
        } else if (list.count > 1) {
          s->PrintToConsole("Error, %d objects named \"%s\" present in level", static_cast<int>(list.count),
                            name.c_str());
        }
      }
    }
    if (!group.empty()) collected.push_back(std::move(group));
  }
  const int32_t count = static_cast<int32_t>(collected.size());
  // Only groups with objects count. If 4 of the 12 found any and 1 is to be kept, 3 are removed;
  // when GroupsToKeep is at least the number found, the result is zero or less and nothing is
  // removed.
  int32_t toRemove = count - groupsToKeep_;
  std::vector<bool> removed(collected.size(), false);
  for (int draw = 0; toRemove > 0 && draw < 49999; ++draw) {
    const int32_t g = GetRandom(0, count - 1);
    // A repeated draw costs a try but removes nothing. The range check also protects the index
    // when no group was collected.
    if (g < 0 || g >= count || removed[g]) continue;
    removed[g] = true;
    --toRemove;
    for (ObjectHandle h : collected[g]) {
      // An AI is sent a REMOVE trigger and left to act on it, while other objects are removed
      // directly.
      if (IsAI(h)) {
        SendTriggerMsgToObject(this, h, "REMOVE");
      } else {
        s->RemoveObject(h);
      }
    }
  }
  s->RemoveObject(Self());
}

template <class V, class Rec>
void ObjectRemover::SaveFields(V& v, Rec& self) {
  for (auto& group : self.texts_)
    for (auto& text : group) v.str(text);
  v.floatCount(self.groupsToKeep_);
}

void ObjectRemover::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ObjectRemover::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- GameStartPoint ----

namespace {
// Goes from 0 to 1 when the first matching start point caches the player files, and holds the
// others back from caching again.
int32_t g_startPointsCached = 0;

// The index in the game type names is the stored value; an unknown name counts as type 0.
int32_t GameTypeFromName(const char* name) {
  for (int32_t t = 0; t <= 2; ++t) {
    if (SameWord(name, GetGameTypeName(t))) return t;
  }
  return 0;
}

// The position in kTeams is the stored team, so "Team 2" gives 2. Unknown names fall back to 0,
// "Any Team".
int32_t TeamFromName(const char* name) {
  static const char* const kTeams[] = {"Any Team", "Team 1", "Team 2"};
  for (int32_t t = 0; t < 3; ++t) {
    if (SameWord(name, kTeams[t])) return t;
  }
  return 0;
}
}  // namespace

int32_t GameStartPoint::CachedCount() { return g_startPointsCached; }

// Any start point's destruction resets the count, so the next matching one to be initialized
// caches again.
GameStartPoint::~GameStartPoint() { g_startPointsCached = 0; }

void GameStartPoint::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (!ocs) return;
  if (kind == CREATE_FROM_WORLD_FILE) {
    std::string text;
    if (ReadPropText("GameType", &text)) gameType_ = GameTypeFromName(text.c_str());
    if (ReadPropText("PlayerModel", &text)) {
      // A level that gives the property leaves the 255 state even if its text is empty; an index
      // at or beyond the number of styles also leaves 0.
      playerModelStyle_ = 0;
      const CModelButeMgr* models = CModelButeMgr::Instance();
      if (!text.empty() && models) {
        const int32_t style = models->FindStyle(text.c_str());
        if (style < models->GetNumStyles()) playerModelStyle_ = style;
      }
    }
    if (ReadPropText("PhysicsModel", &text)) vehicleKind_ = VehicleTypeFromName(text.c_str());
    name_.ReadProp("Name");
    triggerTarget_.ReadProp("TriggerTarget");
    triggerMessage_.ReadProp("TriggerMessage");
    ReadPropRotation("Rotation", facing_);
    if (ReadPropText("Team", &text)) team_ = TeamFromName(text.c_str());
  }
  // All start points get this same object name, whatever the create kind. The level's own name
  // remains available only through name_.
  std::snprintf(ocs->name, sizeof ocs->name, "%s", "GameStartPoint");
}

void GameStartPoint::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetNextUpdate(0);
  if (gameType_ != CurrentGameType() || g_startPointsCached != 0) return;
  ++g_startPointsCached;
  IKRServer* s = g_pKRServer;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (s && models) {
    const int32_t player = models->FindModel("Player");
    // 255 means no style was given, and style 0 is cached in its place; the member keeps 255 so
    // callers can still tell.
    const int32_t style = playerModelStyle_ == 255 ? 0 : playerModelStyle_;
    const std::string model = models->GetModelFile(player, style);
    const std::string skin = models->GetSkinFile(player, style);
    const std::string head = models->GetHeadSkinFile(player, style);
    if (!model.empty()) s->CacheFile(0, model.c_str());
    if (!skin.empty()) s->CacheFile(2, skin.c_str());
    if (!head.empty()) s->CacheFile(2, head.c_str());
  }
  StartTimingCounter();
  EndTimingCounter("GameStartPoint::CacheSurfaceFiles()");
}
