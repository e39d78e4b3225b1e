// World loading: a world file becomes live server objects; the world-model blockers
// of the collision layer follow the world's moving brushes.
#include "engine/server/world_load.h"

#include <chrono>
#include <cstring>
#include <map>

#include "app/base/env_config.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/server_console.h"

#include "app/base/log.h"
#include "engine/assets/light_anim_registry.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"

namespace drev::compat {

using drev::assets::WorldFile;
using drev::assets::WorldFileObject;
using drev::assets::WorldFileProperty;

// One table for the process, made on first use, so installers may fill it at any time before a
// load. Every server shares it, and callers test each hook for null before use.
ServerWorldHooks& GetServerWorldHooks() {
  static ServerWorldHooks hooks;
  return hooks;
}

std::string NormaliseWorldName(const char* name) {
  std::string s(name ? name : "");
  if (s.size() > 199) s.resize(199);
  // Slashes are turned before the prefix test so that both spellings lose it: "Worlds\City\Town"
  // becomes "City/Town". The cut to 199 characters comes first and counts the prefix; a null name
  // gives an empty string.
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.size() >= 7 && CompareNoCase(s.substr(0, 7).c_str(), "worlds/") == 0) s.erase(0, 7);
  return s;
}

// Takes ownership of the record and frees the one held before. The name is stored as given,
// without NormaliseWorldName, and no trees are built.
void EngineServer::SetWorldRecord(std::unique_ptr<WorldFile> world, const std::string& name) {
  world_ = std::move(world);
  worldName_ = name;
}

void EngineServer::RebuildWorldModelBlockers() {
  if (!world_) return;
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  // Clearing before adding lets this run again on the same world without listing a blocker twice.
  if (hooks.clearWorldModelBlockers) hooks.clearWorldModelBlockers();
  if (!hooks.addWorldModelBlocker) return;
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    // The name is the key to both the file's object and its model, so a nameless object cannot be
    // matched. A world model that is neither solid nor hit by rays needs no blocker.
    if (!o || o->type != OT_WORLDMODEL || o->name.empty() || !(o->flags & (FLAG_RAYHIT | FLAG_SOLID))) continue;
    KRRotation rotation;
    // The authored rotation is read from the file's object of the same name, compared without
    // case. The first match ends the search, even when it has no readable Rotation; the default
    // rotation is then used.
    for (const WorldFileObject& wo : world_->objects) {
      const WorldFileProperty* n = wo.FindProperty("Name");
      if (!n || n->type != drev::assets::kPropString || CompareNoCase(n->GetString().c_str(), o->name.c_str()) != 0)
        continue;
      drev::assets::WorldQuaternion q;
      if (const WorldFileProperty* r = wo.FindProperty("Rotation"); r && r->GetRotation(&q)) {
        rotation = KRRotation{q.x, q.y, q.z, q.w};
      }
      break;
    }
    // The shape comes from the model of that name in the world file; an object without such a
    // model gets no blocker.
    if (const drev::assets::WorldFileModel* model = world_->FindModel(o->name)) {
      hooks.addWorldModelBlocker(o, *model, rotation);
    }
  }
}

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A property's value as text, for the entity dump (names and texts come from the file:
// kept printable).
std::string PropertyText(const WorldFileProperty& p) {
  char text[160];
  drev::assets::WorldVector v;
  drev::assets::WorldQuaternion q;
  switch (p.type) {
    case drev::assets::kPropString: return EscapeLogText(p.GetString());
    case drev::assets::kPropVector:
    case drev::assets::kPropColor:
      // A question mark in the dump stands for a value whose bytes could not be read as its type.
      if (!p.GetVector(&v)) return "?";
      std::snprintf(text, sizeof text, "%g %g %g", v.x, v.y, v.z);
      return text;
    case drev::assets::kPropReal: std::snprintf(text, sizeof text, "%g", p.GetReal()); return text;
    case drev::assets::kPropBool: return p.GetBool() ? "1" : "0";
    case drev::assets::kPropRotation:
      // Euler angles are tried first and print as three numbers; a value readable only as a
      // quaternion prints as four, so the count tells the two apart.
      if (p.GetEuler(&v)) {
        std::snprintf(text, sizeof text, "%g %g %g", v.x, v.y, v.z);
        return text;
      }
      if (!p.GetRotation(&q)) return "?";
      std::snprintf(text, sizeof text, "%g %g %g %g", q.x, q.y, q.z, q.w);
      return text;
    default: std::snprintf(text, sizeof text, "%d", static_cast<int>(p.GetLong())); return text;
  }
}

bool DumpsAllProperties(const std::string& className) {
  for (const char* c : {"CinematicTrigger", "Trigger", "TeleportPoint", "GameStartPoint", "StartPoint"}) {
    if (CompareNoCase(className.c_str(), c) == 0) return true;
  }
  return false;
}

// Copies names, types and raw value bytes, so the record handed to object creation does not depend
// on the world file's own properties staying unchanged.
PropertyRecord ToPropertyRecord(const WorldFileObject& o) {
  PropertyRecord r;
  r.className = o.class_name;
  for (const WorldFileProperty& p : o.properties) {
    PropertyValue v;
    v.name = p.name;
    v.type = p.type;
    v.extra = p.stored_value;
    v.bytes = p.value;
    r.properties.push_back(std::move(v));
  }
  return r;
}

// The first "Visible" declaration in the class chain, class before parents.
const ClassPropertyRecord* FindClassVisible(const ServerClassRecord* cls) {
  for (; cls; cls = cls->parent) {
    // A class without a property table fails the loop condition at once and the walk goes on to
    // its parent. The result points into the class's own table and is not the caller's to free.
    for (int32_t i = 0; cls->properties && i < cls->propertyCount; ++i) {
      const ClassPropertyRecord& p = cls->properties[i];
      if (p.name && CompareNoCase(p.name, "Visible") == 0) return &p;
    }
  }
  return nullptr;
}

struct SolidFilter {
  ObjectHandle self;
};
// The settling trace starts at the object's own authored place, so without the self test it could
// hit the very object it is to settle. A handle that no longer resolves is refused as well.
int AcceptSolidOther(ObjectHandle object, void* user) {
  if (object == static_cast<SolidFilter*>(user)->self) return 0;
  KRObject* o = LookupObject(object);
  return o && (o->flags & FLAG_SOLID) ? 1 : 0;
}

}  // namespace

}  // namespace drev::compat

// The light-animation operations game code calls through the server's interface object.
uint32_t IKRLightAnim::FindLightAnim(const char* name) {
  return name ? drev::assets::LightAnimRegistry::Instance().Find(name) : 0;
}

uint32_t IKRLightAnim::GetRegistryGeneration() { return drev::assets::LightAnimRegistry::Instance().Generation(); }

// Each output may be null, but frames needs room for two values. An index the registry rejects
// returns false with nothing written.
bool IKRLightAnim::GetLightAnimInfo(uint32_t index, int32_t* frames, float* blend, float* percent) {
  drev::assets::LightAnimInfo info;
  if (!drev::assets::LightAnimRegistry::Instance().GetInfo(index, &info)) return false;
  if (frames) {
    frames[0] = info.frame1;
    frames[1] = info.frame2;
  }
  if (blend) *blend = info.blend;
  if (percent) *percent = info.percent;
  return true;
}

uint32_t IKRLightAnim::GetLightAnimBlockCount(uint32_t index) {
  return drev::assets::LightAnimRegistry::Instance().GetBlockCount(index);
}

bool IKRLightAnim::SetLightAnimInfo(uint32_t index, const int32_t* frames, float blend, float percent) {
  drev::assets::LightAnimInfo info;
  // Null frames does not mean "keep the old ones": both are set to -1, and blend and percent are
  // replaced along with them.
  info.frame1 = frames ? frames[0] : -1;
  info.frame2 = frames ? frames[1] : -1;
  info.blend = blend;
  info.percent = percent;
  return drev::assets::LightAnimRegistry::Instance().SetInfo(index, info);
}

namespace drev::compat {

// Built once, on the first call, and shared by every server in the process, so a change made
// through this reference is seen by all of them.
KRObject& EngineServer::MainWorldObject() {
  static KRObject world = [] {
    KRObject o;
    o.slotIndex = ObjectTable::kWorldObjectIndex;
    o.type = OT_WORLDMODEL;
    o.name = "MainWorld";
    return o;
  }();
  return world;
}

void EngineServer::ReleaseTrees() {
  // The globals forget only what is this server's: a second server (a replay's) may
  // come and go beside the one that runs the game.
  EngineGlobals& g = GetEngineGlobals();
  // The globals are cleared before the trees are freed, so they never point at a deleted tree. The
  // world object goes together with the collision tree it was published with.
  if (collisionTree_ && g.collisionTree == collisionTree_) {
    g.collisionTree = nullptr;
    g.worldObject = nullptr;
  }
  if (visibilityTree_ && g.visibilityTree == visibilityTree_) g.visibilityTree = nullptr;
  if (world_ && g.worldRecord == world_.get()) g.worldRecord = nullptr;
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  // The trees are untyped here, so they have to go back to the layer that built them; a delete in
  // this file could not run their destructor.
  if (hooks.releaseTree) {
    if (collisionTree_) hooks.releaseTree(collisionTree_);
    if (visibilityTree_) hooks.releaseTree(visibilityTree_);
  }
  collisionTree_ = visibilityTree_ = nullptr;
}

KRRESULT EngineServer::GetWorldBox(KRVector* minimum, KRVector* maximum) {
  // These bounds are the answer while no world is loaded, so callers get a usable box and KR_OK in
  // that case too.
  KRVector mn{-10000, -10000, -10000}, mx{10000, 10000, 10000};
  if (world_) {
    mn = KRVector{world_->world_min.x, world_->world_min.y, world_->world_min.z};
    mx = KRVector{world_->world_max.x, world_->world_max.y, world_->world_max.z};
  }
  if (minimum) *minimum = mn;
  if (maximum) *maximum = mx;
  return KR_OK;
}

// Runs in fixed stages: teardown, file, trees, lighting, surfaces, spawning, then the passes that
// need all objects in place. Bit 0 of flags asks for the full object set. A failed read or parse
// returns KR_ERROR after teardown, with the new name already set and the game time already at
// zero, so the caller cannot go on as if nothing had happened.
KRRESULT EngineServer::LoadWorld(const char* name, uint32_t flags) {
  if (!name || !fileReader_) {
    LogMessage(2, "EngineServer::LoadWorld: null world name or VFS");
    return KR_ERROR;
  }
  InstallGlobal();
  awakeReset_ = true;
  TeardownWorld();
  auto started = std::chrono::steady_clock::now();
  SetGameTime(0);
  const ServerWorldHooks& hooks = GetServerWorldHooks();

  worldName_ = NormaliseWorldName(name);
  // A call with "Worlds\Town" reads "WORLDS/Town.dat"; the caller gives the name without an
  // extension.
  std::string path = "WORLDS/" + worldName_ + ".dat";
  if (path.size() > 255) path.resize(255);
  // Called before the file is read, so the listener hears of the new name even when the load then
  // fails.
  if (hooks.worldNameChanged) hooks.worldNameChanged(worldName_);

  auto stage = std::chrono::steady_clock::now();
  // Counts attempts, not successes: a file that fails to load raises it too.
  ++worldLoadCount_;
  // Parsed into a local first, so world_ never holds a half-read record.
  auto world = std::make_unique<WorldFile>();
  std::vector<uint8_t> bytes;
  if (!fileReader_(path, bytes) || !drev::assets::ParseWorldFile(bytes, *world)) {
    LogMessage(2, "EngineServer::LoadWorld: failed to load %s", path.c_str());
    return KR_ERROR;
  }
  world_ = std::move(world);
  double datMs = MsSince(stage);

  stage = std::chrono::steady_clock::now();
  EngineGlobals& g = GetEngineGlobals();
  // A world without models builds no trees and leaves the engine globals as they are.
  if (!world_->models.empty()) {
    const drev::assets::WorldFileModel* collision = nullptr;
    for (const auto& m : world_->models) {
      if (m.name == "PhysicsBSP") {
        collision = &m;
        break;
      }
    }
    // Without a model named exactly "PhysicsBSP", the one with the most polygons is taken, and the
    // first wins a tie: counts of 40, 900 and 900 pick the second.
    if (!collision) {
      for (const auto& m : world_->models) {
        if (!collision || m.polygon_count > collision->polygon_count) collision = &m;
      }
    }
    const drev::assets::WorldFileModel* vis = nullptr;
    for (const auto& m : world_->models) {
      // The first test matters after the fallback above: a "VisBSP" that was the largest model
      // already serves for collision and is not built a second time for visibility.
      if (&m != collision && m.name == "VisBSP") {
        vis = &m;
        break;
      }
    }
    if (hooks.buildWorldModelTree) {
      collisionTree_ = hooks.buildWorldModelTree(*collision);
      if (vis) visibilityTree_ = hooks.buildWorldModelTree(*vis);
    }
    // The globals borrow these pointers; the server stays the owner, and ReleaseTrees takes them
    // back out when they are still its own.
    g.collisionTree = collisionTree_;
    g.visibilityTree = visibilityTree_;
    g.worldRecord = world_.get();
    g.worldObject = &MainWorldObject();
    LogMessage(0, "EngineServer::LoadWorld: collision BSP '%s' (%zu polys)", collision->name.c_str(),
               static_cast<size_t>(collision->polygon_count));
    if (drev::engine::EnvPresent("VORLEN_ENT_DUMP")) {
      for (const auto& m : world_->models) {
        LogMessage(0, "[bsp] '%s' polys=%zu min=(%.0f,%.0f,%.0f) max=(%.0f,%.0f,%.0f)", m.name.c_str(),
                   static_cast<size_t>(m.polygon_count), m.minimum.x, m.minimum.y, m.minimum.z, m.maximum.x,
                   m.maximum.y, m.maximum.z);
      }
    }
  }
  // A lookup set beforehand is kept. The default one reads world_ when it is called, not now, so
  // it goes on answering for later worlds and gives false while there is none.
  if (!worldModelLookup_) {
    worldModelLookup_ = [this](const char* model, KRVector& mn, KRVector& mx, KRVector& authored) {
      const drev::assets::WorldFileModel* m = world_ ? world_->FindModel(model) : nullptr;
      if (!m) return false;
      mn = KRVector{m->minimum.x, m->minimum.y, m->minimum.z};
      mx = KRVector{m->maximum.x, m->maximum.y, m->maximum.z};
      authored = KRVector{m->third_triple.x, m->third_triple.y, m->third_triple.z};
      return true;
    };
  }
  double bspMs = MsSince(stage);

  stage = std::chrono::steady_clock::now();
  // Takes the raw file bytes as well as the parsed record; bytes is local to this call, so the
  // hook must not keep the pointer beyond the load.
  if (hooks.prepareLighting) hooks.prepareLighting(worldName_, *world_, bytes.data(), bytes.size());
  double lightMs = MsSince(stage);

  stage = std::chrono::steady_clock::now();
  if (serverShell_) {
    // The game's surface lookups during the load hit the cache instead of the files.
    CacheWorldTextureSurfaces();
    serverShell_->OnWorldLoading();
  }
  double surfMs = MsSince(stage);

  stage = std::chrono::steady_clock::now();
  bool dump = drev::engine::EnvPresent("VORLEN_ENT_DUMP");
  int spawned = 0, skipped = 0;
  std::map<std::string, int> skippedClasses;
  // Objects marked MoveToFloor, with the place the file gave them. They are checked again once
  // everything has spawned and the blockers are rebuilt, as the floor meant for one may be an
  // object that comes later in the file.
  struct Settle {
    ObjectHandle handle;
    KRVector authored;
  };
  std::vector<Settle> settles;
  for (const WorldFileObject& wo : world_->objects) {
    if (dump) {
      const WorldFileProperty* name = wo.FindProperty("Name");
      const WorldFileProperty* pos = wo.FindProperty("Pos");
      LogMessage(0, "[ent] %s '%s' pos=%s", EscapeLogText(wo.class_name).c_str(),
                 name ? PropertyText(*name).c_str() : "?", pos ? PropertyText(*pos).c_str() : "?");
      if (DumpsAllProperties(wo.class_name)) {
        for (const WorldFileProperty& prop : wo.properties)
          LogMessage(0, "[ent]    %s = %s", EscapeLogText(prop.name).c_str(), PropertyText(prop).c_str());
      }
    }
    const ServerClassRecord* cls = findClass_ ? findClass_(wo.class_name.c_str()) : nullptr;
    // Without bit 0 just the sky objects are made. The others leave the loop here and count as
    // neither spawned nor skipped.
    if (!(flags & 1u)) {
      bool sky = CompareNoCase(wo.class_name.c_str(), "SkyPointer") == 0 || (cls && (cls->flags & ClassFlagSkyLoad));
      if (!sky) continue;
    }
    // Success is judged by growth of active_, not by the returned pointer. An object that creates
    // others while it is made still counts as one.
    size_t before = active_.size();
    bool allowed = spawnAll_ || CompareNoCase(wo.class_name.c_str(), "WorldProperties") == 0 ||
                   CompareNoCase(wo.class_name.c_str(), "Terrain") == 0;
    BaseClass* game = nullptr;
    if (allowed && cls && cls->construct) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.className, sizeof ocs.className, "%s", wo.class_name.c_str());
      // The file's own value wins over the class default: Visible = 0 in the file leaves the flag
      // off even when the class declares it on, because the else branch is then not reached. A
      // value that is not a bool is read as a number, with anything but 0 as on.
      if (const WorldFileProperty* vis = wo.FindProperty("Visible")) {
        bool on = vis->type == drev::assets::kPropBool ? vis->GetBool() : vis->GetReal() != 0.0f;
        if (on) ocs.flags |= FLAG_VISIBLE;
      } else if (const ClassPropertyRecord* decl = FindClassVisible(cls)) {
        if (decl->defaults[1] != 0.0f) ocs.flags |= FLAG_VISIBLE;
      }
      game = CreateObjectFromRecord(cls, &ocs, ToPropertyRecord(wo), PRECREATE_WORLDFILE, PRECREATE_WORLDFILE);
    }
    if (active_.size() > before) {
      ++spawned;
      const WorldFileProperty* mtf = wo.FindProperty("MoveToFloor");
      const WorldFileProperty* pos = wo.FindProperty("Pos");
      drev::assets::WorldVector a;
      // An object is listed for settling only if it was really made and its authored position can
      // be read, since the later check starts from that position.
      if (game && mtf && pos && mtf->GetBool() && pos->GetVector(&a)) {
        settles.push_back({game->GetHandle(), KRVector{a.x, a.y, a.z}});
      }
    } else {
      ++skipped;
      ++skippedClasses[wo.class_name];
    }
  }
  for (const auto& [cls, n] : skippedClasses) LogMessage(0, "  skipped class %-24s x%d", cls.c_str(), n);
  double spawnMs = MsSince(stage);

  stage = std::chrono::steady_clock::now();
  worldLoadPending_ = true;
  // Has to follow the spawning, because it sizes its reserves from the characters in active_.
  MakeLevelRoom();
  RebuildWorldModelBlockers();
  for (const Settle& s : settles) {
    KRObject* o = LookupObject(s.handle);
    // The object may be gone by now, removed by a later spawn. One that rests no more than 1 unit
    // below its authored height has not fallen away and is left alone.
    if (!o || !(o->position.y < s.authored.y - 1)) continue;
    IntersectQuery q;
    q.from = s.authored;
    q.to = KRVector{s.authored.x, s.authored.y - 10000.0f, s.authored.z};
    q.flags = 7;
    // The filter lives on this stack frame, which is enough because the trace below uses it before
    // the frame ends.
    SolidFilter filter{s.handle};
    q.filter = &AcceptSolidOther;
    q.userData = &filter;
    IntersectInfo hit;
    if (!IntersectSegment(&q, &hit)) continue;
    float half = o->dims.y;
    float settled = hit.point.y + half + 0.1f;
    // The move must raise the object by more than 1 unit and must not lift it above its authored
    // place plus its half height. With authored y 140, half height 50 and a surface at 100,
    // settled is 150.1: an object at 20 is moved, as 21 is below 150.1 and 150.1 is within 191.
    if (o->position.y + 1 < settled && settled <= s.authored.y + half + 1) {
      float old = o->position.y;
      // Only the height changes: x and z stay where the object is now, although the trace ran down
      // from the authored x and z.
      KRVector to{o->position.x, settled, o->position.z};
      SetObjectPos(s.handle, &to);
      LogMessage(0, "  F1322 re-settled '%s' y %.1f -> %.1f (authored %.1f, surface %.1f)", o->name.c_str(), old,
                 settled, s.authored.y, hit.point.y);
    }
  }
  // Done on a full load alone, and after the settling above, so it sees the AIs at their corrected
  // heights.
  if ((flags & 1u) && hooks.unburyFromStaticSheet) {
    for (const ActiveObject& e : active_) {
      KRObject* o = e.isAI ? LookupObject(e.handle) : nullptr;
      if (o && hooks.unburyFromStaticSheet(o))
        LogMessage(0, "  F760 unburied AI '%s' -> y=%.1f", EscapeLogText(o->name).c_str(), o->position.y);
    }
  }
  ServerConVarStore::Instance().FlushThreadValues();
  // The logged figure is that of the first model in the file, which need not be the one chosen for
  // collision.
  size_t polys = world_->models.empty() ? 0 : world_->models[0].polygon_count;
  LogMessage(0, "EngineServer::LoadWorld %s: %d entities (%d spawned, %d skipped), %zu polys", name,
             static_cast<int>(world_->objects.size()), spawned, skipped, polys);
  LogMessage(0, "[perf-load] LoadWorld %s: %.0f ms (dat %.0f, bsp %.0f, light %.0f, surf %.0f, spawn %.0f, post %.0f)",
             name, MsSince(started), datMs, bspMs, lightMs, surfMs, spawnMs, MsSince(stage));
  updateHold_ = clientEntered_;
  return KR_OK;
}

void EngineServer::MakeLevelRoom() {
  // As the step's lists: a body for every character of the level and a few players, each
  // with the weapon it drops, and as many objects again as play makes at once (shots,
  // effects, drops). A body's death makes its objects at once, with their texts, trackers
  // and first records.
  constexpr size_t kPlayersAhead = 4, kObjectsAhead = 256, kSlotsAhead = 4096, kTrackersPerBody = 8;
  size_t characters = 0;
  for (const ActiveObject& e : active_) characters += e.isCharacter ? 1 : 0;
  const size_t bodies = characters + kPlayersAhead;
  // A level with 20 characters gives 24 bodies and room for 304 made objects (2 * 24 + 256); the
  // model service below is then asked for room for 80 and 224.
  const size_t made = 2 * bodies + kObjectsAhead;
  // The server's own table is preferred to the calling thread's, which may be another one. With
  // neither, the active list gives the live count and the slots are counted from 0.
  ObjectTable* table = GetEngineWorlds().serverTable ? GetEngineWorlds().serverTable : GetCurrentTable();
  const size_t live = table ? static_cast<size_t>(table->GetObjectCount()) : active_.size();
  // The table hands slots out in turn from its cursor: room for the next few thousand.
  const size_t slots = (table ? table->Cursor() : 0) + kSlotsAhead;
  if (table) table->KeepRemovedRecords(made);
  // The pool's usual records are the ones the client hands back; the records made ahead are
  // those with room for a new object's whole record.
  MakeReplicationRoom(slots, live + made, 0, 2 * bodies + 16);
  if (ModelServiceSeam* models = GetModelServiceSeam())
    models->MakeRoom(2 * bodies + 32, kTrackersPerBody * bodies + 32, slots);
  // Variables the game sets first in play (a body's lifetime as the first body falls).
  ServerConVarStore::Instance().MakeRoom(64);
  // The effect entries' nodes.
  effectMessageSet_.reserve(effectMessageSet_.size() + made);
  // The keys start at 1 because handle 0 stands for no object.
  drev::engine::KeepNodesFor(effectMessageSet_, made, [](size_t i) { return static_cast<ObjectHandle>(i + 1); });
  // Links: any object of the level and any made in play may be a shot's target, a touched
  // pickup or a body's weapon; each entry with an owner list (an emptied entry keeps its list
  // until a removal's sweep gives it back), with room for the shooters of a busy target.
  constexpr size_t kOwnersAhead = 16;
  const size_t linked = live + made;
  links_.reserve(links_.size() + linked);
  drev::engine::KeepNodesFor(links_, linked, [](size_t i) { return static_cast<ObjectHandle>(i + 1); });
  // Room for the spare lists made below and for one list from each entry links_ holds now, so
  // handing lists back need not make this vector grow.
  spareLinkOwners_.reserve(links_.size() + linked);
  while (spareLinkOwners_.size() < linked) spareLinkOwners_.emplace_back().reserve(kOwnersAhead);
  for (auto& [object, owners] : links_) owners.reserve(kOwnersAhead);  // the links of the load
  // The string records the AIs' commands and states take and give back step after step.
  MakeStringRoom();
}

}  // namespace drev::compat
