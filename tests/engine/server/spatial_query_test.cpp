// Spatial queries of the engine server over a fake collision layer (a floor, box-shaped
// world-model blockers and box-shaped objects) and real object tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/spatial_query.h"
#include "engine/server/world_load.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"

namespace drev::compat {
namespace {

// Non-finite inputs for the refusal tests. NaN compares false with every number, so it passes
// unseen through simple range checks and has to be refused explicitly.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Handle the server reports when the world itself is hit. It names the reserved world index, and
// looking it up yields no record, so code that receives it must compare handles instead of
// dereferencing.
const ObjectHandle kWorldHandle = MakeObjectHandle(ObjectTable::kWorldObjectIndex, 0);

// Minimal game object for the tests. It is constructed as a model; the fixture's Create overwrites
// the type on the record afterwards, which is how world models are made from the same class.
class Actor : public BaseClass {
 public:
  Actor() : BaseClass(OT_MODEL) {}
};
const ServerClassRecord kCrate = {"Crate",  &BaseClass_ClassRecord, 0, &ServerClassOps<Actor>::Construct,
                                  &ServerClassOps<Actor>::Destruct, nullptr, 0, nullptr, sizeof(Actor)};
// Same construction, size and parent as the crate; only the record and its name differ. A
// difference in behaviour between the two therefore comes from the class, as the MoveObject test
// relies on.
const ServerClassRecord kBody = {"Body",   &BaseClass_ClassRecord, 0, &ServerClassOps<Actor>::Construct,
                                 &ServerClassOps<Actor>::Destruct, nullptr, 0, nullptr, sizeof(Actor)};
// Class lookup handed to the server: ignores case and returns null for an unknown name.
const ServerClassRecord* FindClass(const char* name) {
  for (const ServerClassRecord* r : {&kCrate, &kBody}) {
    if (CompareNoCase(r->name, name) == 0) return r;
  }
  return nullptr;
}
// Has to agree with the number of records listed in FindClass.
uint32_t CountClasses() { return 2; }

// The fake collision layer. Each pass answers its configured trace when one is set,
// else it works on boxes: the floor plane, the blockers' boxes (position ± dims of
// their objects) and the boxes of solid model objects.
struct Fake {
  // A set value is returned as it is, whatever segment was asked for. An empty one makes the pass
  // compute its answer from the geometry.
  std::optional<SpatialTrace> world, worldModel, object;
  // Objects reported together with the configured world-model and object traces; ignored while
  // those traces are unset.
  ObjectHandle worldModelObject = 0, objectObject = 0;
  float floorY = 0;
  // Handles rather than pointers: each query resolves them anew, so a blocker that moved is tested
  // at its current place and one that is gone is skipped.
  std::vector<ObjectHandle> blockers;
  // Traces point at this vector instead of copying it, so it has to stay alive and unchanged while
  // a trace is in use. The fixture supplies file bytes for the first two names only.
  std::vector<std::string> textures = {"Tex/Stone.dtx", "Tex/Metal.dtx", "Tex/Missing.dtx"};
  int floorTexture = 0;
  // World passes and object passes made so far. Tests use them to prove that a query was refused
  // before it reached the collision layer.
  int calls = 0, objectCalls = 0;
  // Segment given to the latest world pass, which shows the end point the server computed for a
  // ray.
  KRVector lastFrom, lastTo;
  uint32_t lastFlags = 0;
  // Target of each collision move, in call order, so tests can check both who was moved and in
  // which sequence.
  std::vector<std::pair<ObjectHandle, KRVector>> moves;
  std::vector<std::pair<ObjectHandle, float>> physicsSteps;
};
// The hooks are plain functions without captured state, so they share this single instance. It
// outlives each test, which is why the fixture resets it.
Fake& F() {
  static Fake f;
  return f;
}

// Nearest entry of the segment into the box from outside.
bool SegmentBox(const KRVector& a, const KRVector& b, const KRVector& mn, const KRVector& mx, SpatialTrace& out) {
  // Clips the segment against the three pairs of box faces, keeping the latest entry and the
  // earliest exit. From x = 0 to 100 against a box from 48 to 52, entry is 0.48 and exit 0.52,
  // giving point x = 48, normal (-1,0,0) and plane distance -48.
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
  float enter = 0, leave = 1;
  int axis = -1;
  float sign = 0;
  for (int i = 0; i < 3; ++i) {
    float d = to[i] - from[i];
    // A segment that does not move along this axis would divide by zero. It either lies between
    // the two faces, borders included, and the axis sets no limit, or it misses the box.
    if (d == 0) {
      if (from[i] < lo[i] || from[i] > hi[i]) return false;
      continue;
    }
    float t0 = (lo[i] - from[i]) / d, t1 = (hi[i] - from[i]) / d;
    // Moving in the positive direction enters through the low face, whose normal points to the
    // negative side. Moving the other way swaps the two times and the sign.
    float s = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    // The comparison is strict and entry starts at 0, so a face the segment already touches at its
    // start is not counted as an entry.
    if (t0 > enter) {
      enter = t0;
      axis = i;
      sign = s;
    }
    // Exit starts at 1, so a box beyond the end fails here: an entry of 1.2 exceeds it. A box
    // behind the start has a negative exit and fails too.
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (axis < 0) return false;  // starts inside
  out = SpatialTrace{};
  out.fraction = enter;
  out.point = KRVector{a.x + (b.x - a.x) * enter, a.y + (b.y - a.y) * enter, a.z + (b.z - a.z) * enter};
  float n[3] = {0, 0, 0};
  n[axis] = sign;
  out.normal = KRVector{n[0], n[1], n[2]};
  // Plane distance is the dot product of normal and hit point, the same convention the floor and
  // the configured traces follow.
  out.distance = n[0] * out.point.x + n[1] * out.point.y + n[2] * out.point.z;
  return true;
}

bool FakeWorld(const KRVector& a, const KRVector& b, void*, void*, bool, SpatialTrace& out) {
  // Counted and recorded before the answer is chosen, so configured traces and misses are seen by
  // the tests too.
  ++F().calls;
  F().lastFrom = a;
  F().lastTo = b;
  if (F().world) {
    out = *F().world;
    return true;
  }
  float y = F().floorY;
  // Only a downward crossing hits: the start may lie on the floor, the end must be strictly below.
  // This also keeps the divisor in the next step above zero.
  if (!(a.y >= y && b.y < y)) return false;
  out = SpatialTrace{};
  // From y = 10 to y = -10 over a floor at 0 this is 10 / 20 = 0.5.
  out.fraction = (a.y - y) / (a.y - b.y);
  out.point = KRVector{a.x + (b.x - a.x) * out.fraction, y, a.z + (b.z - a.z) * out.fraction};
  out.normal = KRVector{0, 1, 0};
  out.distance = y;
  out.textureIndex = F().floorTexture;
  out.textureNames = &F().textures;
  // Arbitrary marker; a test checks that it arrives unchanged in the traceWord of the result.
  out.word = 77;
  return true;
}

// World-model pass. It takes no filter, so dropping a rejected world model is left to the server,
// which the segment test checks.
bool FakeWorldModels(const KRVector& a, const KRVector& b, SpatialTrace& out, ObjectHandle* object) {
  if (F().worldModel) {
    out = *F().worldModel;
    *object = F().worldModelObject;
    return true;
  }
  bool hit = false;
  for (ObjectHandle h : F().blockers) {
    KRObject* o = LookupObject(h);
    SpatialTrace t;
    if (!o) continue;
    KRVector mn{o->position.x - o->dims.x, o->position.y - o->dims.y, o->position.z - o->dims.z};
    KRVector mx{o->position.x + o->dims.x, o->position.y + o->dims.y, o->position.z + o->dims.z};
    // The previous fraction is read only after a first hit, since the output holds nothing useful
    // before. The strict comparison lets the earlier blocker win a tie.
    if (SegmentBox(a, b, mn, mx, t) && (!hit || t.fraction < out.fraction)) {
      out = t;
      *object = h;
      hit = true;
    }
  }
  return hit;
}

// Object pass over the live list of the current table. Unlike the world-model pass it receives the
// whole query and applies the filter itself.
bool FakeObjects(const KRVector& a, const KRVector& b, const IntersectQuery& q, SpatialTrace& out,
                 ObjectHandle* object) {
  ++F().objectCalls;
  F().lastFlags = q.flags;
  if (F().object) {
    out = *F().object;
    *object = F().objectObject;
    return true;
  }
  bool hit = false;
  ObjectTable* table = GetCurrentTable();
  for (KRObject* o : table->LiveList()) {
    // World models are left to the blocker list, so one object is never reported by both passes.
    if (o->type != OT_MODEL || !(o->flags & FLAG_SOLID)) continue;
    ObjectHandle h = table->HandleOf(o);
    // The filter runs before the box test, so it is asked about solid models the segment does not
    // touch as well.
    if (q.filter && !q.filter(h, q.userData)) continue;
    KRVector mn{o->position.x - o->dims.x, o->position.y - o->dims.y, o->position.z - o->dims.z};
    KRVector mx{o->position.x + o->dims.x, o->position.y + o->dims.y, o->position.z + o->dims.z};
    SpatialTrace t;
    if (SegmentBox(a, b, mn, mx, t) && (!hit || t.fraction < out.fraction)) {
      out = t;
      *object = h;
      hit = true;
    }
  }
  return hit;
}

// Stands in for the collision move: it records the request and then places the object exactly at
// the target, with nothing stopping it. Riders and moved objects therefore end where the
// arithmetic says.
void FakeMove(ObjectHandle h, const KRVector& target) {
  F().moves.push_back({h, target});
  if (KRObject* o = LookupObject(h)) o->position = target;
}

// Builds a texture header of 164 bytes with the version at offset 4 and the user flags at offset
// 20, the rest zero. Both values are copied in the machine's own byte order.
std::vector<uint8_t> DtxHeader(uint32_t userFlags, int32_t version = -5) {
  std::vector<uint8_t> b(164, 0);
  std::memcpy(b.data() + 4, &version, 4);
  std::memcpy(b.data() + 20, &userFlags, 4);
  return b;
}

// Wires a real server and object table to the fake collision layer and to files held in memory.
// The constructor sets global pointers and hooks that the server code reads, and the destructor
// puts them back to empty, so two fixtures cannot be alive at once.
class SpatialQueryTest : public ::testing::Test {
 protected:
  SpatialQueryTest() {
    // Drops traces, blockers and counters left by the previous test.
    F() = Fake{};
    SetCurrentTable(&table);
    server.SetClassLookup(&FindClass, &CountClasses);
    server.SetFileReader([this](const std::string& path, std::vector<uint8_t>& out) {
      // Counts failed attempts as well, so a test can show that a missing file is not asked for
      // twice.
      ++reads[path];
      auto it = files.find(path);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
    // The upper half is set on purpose: a surface code must carry only the low 16 bits, here 5.
    files["Tex/Stone.dtx"] = DtxHeader(0x00AB0005);
    files["Tex/Metal.dtx"] = DtxHeader(0x0000000C);
    g_pKRServer = &server;
    // Only a non-null value matters to the fake layer, which ignores the tree it is given. A null
    // one makes the server refuse to trace.
    GetEngineGlobals().collisionTree = &tree;
    SpatialQueryHooks& h = GetSpatialQueryHooks();
    h.intersectWorld = &FakeWorld;
    h.intersectWorldModels = &FakeWorldModels;
    h.intersectObjects = &FakeObjects;
    h.moveObjectTo = &FakeMove;
    GetServerWorldHooks().stepObjectPhysics = [](const PhysicsServices&, ObjectHandle o, float dt) {
      F().physicsSteps.push_back({o, dt});
    };
    ResetSpatialQueryNotesForTest();
  }
  ~SpatialQueryTest() override {
    // The world goes first, while the server pointer, hooks and object table its objects may need
    // are still in place.
    server.TeardownWorld();
    g_pKRServer = nullptr;
    GetEngineGlobals().collisionTree = nullptr;
    GetSpatialQueryHooks() = SpatialQueryHooks{};
    GetServerWorldHooks() = ServerWorldHooks{};
    SetCurrentTable(nullptr);
  }
  // Creates an object through the server, as the game would, then sets the fields the queries
  // read. Returns null if the server refuses or the handle does not resolve.
  KRObject* Create(const char* name, KRVector pos, KRVector dims, uint32_t flags = FLAG_SOLID,
                   uint8_t type = OT_MODEL, const ServerClassRecord* cls = &kCrate) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    ocs.flags = flags;
    BaseClass* b = server.CreateObject(cls, &ocs);
    KRObject* o = b ? LookupObject(b->GetHandle()) : nullptr;
    if (o) {
      // Written to the record after creation, because the class constructor has already set its
      // own type. The box half-sizes are not passed through the create struct at all.
      o->type = type;
      o->dims = dims;
      o->flags = flags;
    }
    return o;
  }
  ObjectHandle H(const KRObject* o) const { return table.HandleOf(o); }

  // Path to content for the file reader. A path that is absent here behaves as an unreadable file.
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, int> reads;
  int tree = 0;  // stands in for the collision tree
  // Declared before the server, so it is destroyed after it.
  ObjectTable table;
  EngineServer server;
};

// Derives each field from the fraction, so a result shows which trace it came from: 0.2 gives
// point x = 20, plane distance -20 and word 200. Without a texture index the surface code is
// INVALID_HPOLY.
SpatialTrace Trace(float fraction, int texture = -1) {
  SpatialTrace t;
  t.fraction = fraction;
  t.point = KRVector{fraction * 100, 0, 0};
  t.normal = KRVector{-1, 0, 0};
  t.distance = -fraction * 100;
  t.textureIndex = texture;
  t.textureNames = &F().textures;
  t.word = static_cast<uint32_t>(fraction * 1000);
  return t;
}

// Checks how the three passes are merged. World models compete with the world using a small
// tolerance in their favour, the filter can remove a world model but not the world, and objects
// replace the hit only when strictly nearer and only if flag 1 asks for them.
TEST_F(SpatialQueryTest, SegmentCombinesWorldWorldModelsAndObjects) {
  KRObject* door = Create("door", {50, 0, 0}, {2, 50, 50}, FLAG_SOLID, OT_WORLDMODEL);
  KRObject* guard = Create("guard", {30, 0, 0}, {5, 5, 5});
  struct Case {
    const char* label;
    std::optional<float> world, door, object;
    uint32_t flags;
    bool rejectAll;
    int expectHit;  // 0 none, 1 world, 2 door, 3 guard
    float expectFraction;
  };
  // The two door cases bracket the tolerance: a door 0.0005 farther than the world still wins, one
  // 0.002 farther loses. It lets a door lying flush with a wall be reported instead of the wall.
  const Case cases[] = {
      {"world only", 0.5f, {}, {}, 0, false, 1, 0.5f},
      {"door just beyond the world wins", 0.5f, 0.5005f, {}, 0, false, 2, 0.5005f},
      {"door well beyond the world loses", 0.5f, 0.502f, {}, 0, false, 1, 0.5f},
      {"door alone", {}, 0.7f, {}, 0, false, 2, 0.7f},
      {"filter drops the door", 0.9f, 0.3f, {}, 0, true, 1, 0.9f},
      {"filter drops the door, no world", {}, 0.3f, {}, 0, true, 0, 0},
      {"objects only with flag 1", 0.5f, {}, 0.2f, 0, false, 1, 0.5f},
      {"nearer object replaces", 0.5f, 0.4f, 0.2f, 1, false, 3, 0.2f},
      {"tie keeps the earlier hit", 0.5f, {}, 0.5f, 1, false, 1, 0.5f},
      {"object alone", {}, {}, 0.6f, 1, false, 3, 0.6f},
      {"nothing", {}, {}, {}, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An unset trace falls back to the geometry, which at this height finds nothing, so it acts as
    // a miss.
    F().world = c.world ? std::optional<SpatialTrace>(Trace(*c.world)) : std::nullopt;
    F().worldModel = c.door ? std::optional<SpatialTrace>(Trace(*c.door)) : std::nullopt;
    F().worldModelObject = H(door);
    F().object = c.object ? std::optional<SpatialTrace>(Trace(*c.object)) : std::nullopt;
    F().objectObject = H(guard);
    F().objectCalls = 0;
    IntersectQuery q;
    q.from = {0, 100, 0};  // above the floor and the guard's box: only configured traces hit
    q.to = {100, 100, 0};
    q.flags = c.flags;
    if (c.rejectAll) q.filter = [](ObjectHandle, void*) { return 0; };
    IntersectInfo info;
    uint32_t got = server.IntersectSegment(&q, &info);
    // The object pass must not run at all without the flag, not merely have its result ignored.
    EXPECT_EQ(F().objectCalls, (c.flags & 1) ? 1 : 0);
    if (c.expectHit == 0) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    ASSERT_EQ(got, 1u);
    // Indexed by expectHit, so the order has to follow the numbering given in the case struct.
    const ObjectHandle expected[] = {0, kWorldHandle, H(door), H(guard)};
    EXPECT_EQ(info.object, expected[c.expectHit]);
    EXPECT_FLOAT_EQ(info.point.x, c.expectFraction * 100);
    EXPECT_FLOAT_EQ(info.planeDist, -c.expectFraction * 100);
    EXPECT_EQ(info.planeNormal.x, -1.0f);
    // Computed by the same float expression as in Trace, so both sides truncate alike.
    EXPECT_EQ(info.traceWord, static_cast<uint32_t>(c.expectFraction * 1000));
  }
  // The world object's handle resolves to no record.
  EXPECT_EQ(LookupObject(kWorldHandle), nullptr);
}

// A surface code is 0x40000000 combined with the low 16 bits of the texture's user flags. The type
// is read back by GetPolySurfaceType, so the two calls have to agree on this layout.
TEST_F(SpatialQueryTest, SurfaceCodesComeFromTheHitTextureAndAreCached) {
  struct Case {
    int texture;
    HPOLY expected;
  };
  const Case cases[] = {
      {0, 0x40000005u},   // user flags 0x00AB0005: low 16 bits
      {1, 0x4000000Cu},
      {2, 0x40000000u},   // unreadable texture: surface type 0
      {-1, INVALID_HPOLY},
      {7, INVALID_HPOLY},  // index beyond the model's texture list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    F().floorTexture = c.texture;
    IntersectQuery q;
    q.from = {0, 10, 0};
    q.to = {0, -10, 0};
    IntersectInfo info;
    ASSERT_EQ(server.IntersectSegment(&q, &info), 1u);
    EXPECT_EQ(info.poly, c.expected);
    EXPECT_EQ(info.object, kWorldHandle);
    EXPECT_EQ(info.traceWord, 77u);
    // Starts at a value no case expects, so a call that returned success without writing would be
    // noticed.
    uint32_t surface = 99;
    EXPECT_EQ(server.GetPolySurfaceType(info.poly, &surface), KR_OK);
    // INVALID_HPOLY is accepted and reads as type 0. Masking it would give a different number,
    // hence the separate branch.
    EXPECT_EQ(surface, c.expected == INVALID_HPOLY ? 0u : (c.expected & 0xFFFFu));
  }
  // Repeated hits do not reread texture headers.
  F().floorTexture = 0;
  IntersectQuery q;
  q.from = {0, 10, 0};
  q.to = {0, -10, 0};
  IntersectInfo info;
  server.IntersectSegment(&q, &info);
  EXPECT_EQ(reads["Tex/Stone.dtx"], 1);
  // A failed read is cached too; otherwise each hit on such a surface would try the file again.
  EXPECT_EQ(reads["Tex/Missing.dtx"], 1);
  // Stone, Metal and Missing. The indices -1 and 7 name no texture and add no entry.
  EXPECT_EQ(server.TextureSurfaceCacheSize(), 3u);
  // A header of the wrong version or cut short reads as user flags 0.
  EXPECT_EQ(DtxUserFlagsFromBytes(DtxHeader(0x1234, -4)), 0u);
  std::vector<uint8_t> shortHeader = DtxHeader(0x1234);
  // The flags at offset 20 are still present in 100 bytes, so the zero comes from the length check
  // and not from a lost field.
  shortHeader.resize(100);
  EXPECT_EQ(DtxUserFlagsFromBytes(shortHeader), 0u);
  EXPECT_EQ(DtxUserFlagsFromBytes(DtxHeader(0x1234)), 0x1234u);
}

// Refusals have to come before the first pass, so the world-pass counter is the real evidence
// here, not just the return value.
TEST_F(SpatialQueryTest, BadInputsMissWithoutQueryingTheCollisionLayer) {
  IntersectInfo info;
  IntersectQuery good;
  good.from = {0, 10, 0};
  good.to = {0, -10, 0};
  EXPECT_EQ(server.IntersectSegment(nullptr, &info), 0u);
  EXPECT_EQ(server.IntersectSegment(&good, nullptr), 0u);
  const KRVector bad[] = {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}};
  // Puts each bad vector at the start and then at the end, with the other point valid, so both
  // ends are checked separately.
  for (const KRVector& v : bad) {
    IntersectQuery q = good;
    q.from = v;
    EXPECT_EQ(server.IntersectSegment(&q, &info), 0u);
    q = good;
    q.to = v;
    EXPECT_EQ(server.IntersectSegment(&q, &info), 0u);
  }
  // Ray directions: zero, non-finite.
  const KRVector directions[] = {{0, 0, 0}, {kNaN, -1, 0}, {0, -kInf, 0}};
  for (const KRVector& d : directions) {
    IntersectQuery q = good;
    q.direction = d;
    EXPECT_EQ(server.CastRay(&q, &info), 0u);
  }
  // Covers the segment and ray refusals above together, as the counter has not been reset since
  // the fixture was built.
  EXPECT_EQ(F().calls, 0);
  // Without a loaded world nothing is traced.
  GetEngineGlobals().collisionTree = nullptr;
  EXPECT_EQ(server.IntersectSegment(&good, &info), 0u);
  EXPECT_EQ(F().calls, 0);
}

// The direction is normalised before use: (0,-4,0) becomes (0,-1,0), and from y = 10 the segment
// ends at 10 - 100000 = -99990.
TEST_F(SpatialQueryTest, CastRayTracesAHundredThousandUnitsAlongTheDirection) {
  IntersectQuery q;
  q.from = {5, 10, -3};
  q.direction = {0, -4, 0};
  q.to = {999, 999, 999};  // ignored
  IntersectInfo info;
  ASSERT_EQ(server.CastRay(&q, &info), 1u);
  EXPECT_FLOAT_EQ(F().lastTo.y, 10 - 100000.0f);
  EXPECT_FLOAT_EQ(F().lastTo.x, 5);
  EXPECT_FLOAT_EQ(info.point.y, 0);
  EXPECT_EQ(q.to.x, 999.0f);  // the caller's query is untouched
  // Tiny and huge directions still give a 100000-unit segment.
  for (float scale : {1e-30f, 1e30f}) {
    SCOPED_TRACE(scale);
    // The squares of these lengths, 1e-60 and 1e60, do not fit in a float: one becomes zero, the
    // other infinity. A length computed in plain float would reject or spoil both rays.
    q.direction = {scale, 0, 0};
    server.CastRay(&q, &info);
    EXPECT_FLOAT_EQ(F().lastTo.x, 5 + 100000.0f);
    EXPECT_FLOAT_EQ(F().lastTo.y, 10);
  }
}

// Looks for a substring in the newest 20 log lines only, so a caller has to check before much more
// is logged.
bool Logged(const std::string& needle) {
  for (const std::string& line : LogRing::Instance().NewestLines(20)) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Mode 1 logs a filtered query of length 100 but not one of 80 or 150, nor one without a filter.
// Mode 2 logs the unfiltered query of length 300, and mode 0 logs nothing.
TEST_F(SpatialQueryTest, ActivationTraceLogsTheChosenQueries) {
  KRObject* door = Create("door", {50, 0, 0}, {2, 50, 50}, FLAG_SOLID, OT_WORLDMODEL);
  // The door's near face is at x = 48, so the level segments hit it at 0.48, 0.6, 0.32 and 0.16 of
  // their length. Each prints as "t=0.", which is why the expected text stops there.
  F().blockers = {H(door)};
  // Accepts every object; here only the presence of a filter matters.
  auto accept = [](ObjectHandle, void*) { return 1; };
  struct Case {
    int mode;
    float length;
    bool filter;
    uint32_t flags;
    bool logged;
  };
  const Case cases[] = {
      {1, 100, true, 0, true},    {1, 100, false, 0, false}, {1, 80, true, 0, false},
      {1, 150, true, 0, false},   {2, 300, false, 1, true},  {0, 100, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
    SetActTraceForTest(c.mode);
    // Without this, a line logged by the previous case could satisfy the search of the current
    // one.
    LogRing::Instance().ResetForTest();
    IntersectQuery q;
    q.from = {0, 10, 0};
    q.to = {c.length, 10, 0};
    q.flags = c.flags;
    if (c.filter) q.filter = accept;
    IntersectInfo info;
    EXPECT_EQ(server.IntersectSegment(&q, &info), 1u);  // the door
    EXPECT_EQ(Logged("[acttrace] from=(0,10,0) world got=0 t=-1.000 | wm got=1 t=0."), c.logged);
    if (c.logged) {
      EXPECT_TRUE(Logged("obj='door' nearest=1 kept=1"));
      // The line for the object pass appears only when that pass ran. It finds nothing because no
      // solid model exists in this test.
      EXPECT_EQ(Logged("[acttrace]   objpass got=0 t=-1.000 obj='(none)'"), (c.flags & 1) != 0);
    }
  }
  // The mode is not part of what the fixture resets, so it would carry over into later tests.
  SetActTraceForTest(-1);
}

// The box bottom decides: onFloor sits at 0, nearFloor at 3.5 and inAir at 5, against a reach of
// 4. The lift spans y 0 to 10, so the bottom of onLift rests exactly on its top, with the floor
// out of reach.
TEST_F(SpatialQueryTest, StandingOnReportsTheSurfaceBelowTheBox) {
  KRObject* lift = Create("lift", {0, 5, 0}, {50, 5, 50}, FLAG_SOLID, OT_WORLDMODEL);
  F().blockers = {H(lift)};
  KRObject* onFloor = Create("onFloor", {200, 10, 0}, {10, 10, 10});
  KRObject* nearFloor = Create("nearFloor", {200, 13.5f, 30}, {10, 10, 10});
  KRObject* inAir = Create("inAir", {200, 15, 60}, {10, 10, 10});
  KRObject* onLift = Create("onLift", {0, 20, 0}, {5, 10, 5});
  struct Case {
    KRObject* object;
    ObjectHandle expected;  // 0: nothing below
    HPOLY poly;
  };
  const Case cases[] = {
      {onFloor, kWorldHandle, 0x40000005u},
      {nearFloor, kWorldHandle, 0x40000005u},  // within the 4-unit reach
      {inAir, 0, INVALID_HPOLY},
      {onLift, H(lift), INVALID_HPOLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object->name);
    CollisionInfo info;
    // Stale values that the call has to overwrite, even when nothing is found below.
    info.object = 1234;
    info.stopVelocity = {1, 1, 1};
    EXPECT_EQ(server.GetStandingOn(H(c.object), &info), KR_OK);
    EXPECT_EQ(info.object, c.expected);
    EXPECT_EQ(info.poly, c.poly);
    EXPECT_EQ(info.stopVelocity.x, 0.0f);
    EXPECT_EQ(info.planeNormal.y, c.expected ? 1.0f : 0.0f);
  }
  // Flags that GetStandingOn put into its own query, seen by the object pass. Bit 1 is among them,
  // so objects can be stood on as well.
  EXPECT_EQ(F().lastFlags, 7u);
  CollisionInfo info;
  info.object = 1234;
  // An unknown handle fails but still clears the output, so a caller that ignores the result does
  // not see old data.
  EXPECT_EQ(server.GetStandingOn(0x12345, &info), KR_ERROR);
  EXPECT_EQ(info.object, 0u);
  EXPECT_EQ(info.poly, INVALID_HPOLY);
  EXPECT_EQ(server.GetStandingOn(H(onFloor), nullptr), KR_ERROR);
  // A position that went non-finite finds nothing and does not reach the trees.
  F().calls = 0;
  // Written straight to the record, since MoveObject refuses a non-finite target.
  inAir->position.y = kNaN;
  EXPECT_EQ(server.GetStandingOn(H(inAir), &info), KR_OK);
  EXPECT_EQ(info.object, 0u);
  EXPECT_EQ(F().calls, 0);
}

TEST_F(SpatialQueryTest, LastCollisionStartsClearedAndRefusesNull) {
  CollisionInfo info;
  info.poly = 5;
  EXPECT_EQ(server.GetLastCollision(&info), KR_OK);
  EXPECT_EQ(info.poly, INVALID_HPOLY);
  EXPECT_EQ(info.object, 0u);
  EXPECT_EQ(server.GetLastCollision(nullptr), KR_ERROR);
}

// Collects the names by following the links, in list order. A handle that no longer resolves shows
// as "?" instead of crashing the test.
std::vector<std::string> Names(ObjectList* list) {
  std::vector<std::string> out;
  for (ObjectLink* l = list->first; l; l = l->next) {
    KRObject* o = LookupObject(l->handle);
    out.push_back(o ? o->name : "?");
  }
  return out;
}

// Distance runs from the centre to the nearest point of the box, and an exact match counts. At x =
// 15 the faces of a (10) and b (20) are both 5 away, so radius 5 finds both and 4.99 neither. The
// latest created object is listed first.
TEST_F(SpatialQueryTest, SphereQueryMeasuresToTheBoxAndListsInReverseActiveOrder) {
  Create("a", {0, 0, 0}, {10, 10, 10});
  Create("b", {30, 0, 0}, {10, 10, 10});   // box face at x = 20
  Create("c", {0, 0, 100}, {1, 1, 1});
  Create("d", {23, 4, 0}, {0, 0, 0});      // a point
  struct Case {
    KRVector centre;
    float radius;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, {"a"}},                 // radius 0 still finds the box around the centre
      {{15, 0, 0}, 5, {"b", "a"}},           // both faces exactly at the radius
      {{15, 0, 0}, 4.99f, {}},
      {{15, 0, 0}, 9, {"d", "b", "a"}},      // d at distance sqrt(64 + 16)
      {{0, 0, 90}, 9, {"c"}},
      {{kNaN, 0, 0}, 1000, {}},
      {{0, 0, 0}, kNaN, {}},
      {{0, 0, 0}, kInf, {"d", "c", "b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << "," << c.centre.z << " r=" << c.radius);
    // The list belongs to the caller, who has to give it back with RelinquishList. It is never
    // null here, even for bad input, so an empty list has to be returned as well.
    ObjectList* list = server.FindObjectsTouchingSphere(&c.centre, c.radius);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(list), c.expected);
    EXPECT_EQ(list->count, c.expected.size());
    server.RelinquishList(list);
  }
  ObjectList* none = server.FindObjectsTouchingSphere(nullptr, 100);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0u);
  server.RelinquishList(none);
}

// Boxes that merely touch count as overlapping, and results come in creation order, unlike the
// sphere query.
TEST_F(SpatialQueryTest, ContainersOfAnObjectAndAtAPoint) {
  KRObject* swimmer = Create("swimmer", {0, 0, 0}, {5, 5, 5});
  std::vector<KRObject*> water;
  for (int i = 0; i < 6; ++i) {
    // Centres are 8 apart with half-width 4, so neighbours share a face: water1 spans 4 to 12 and
    // water2 12 to 20. Tests of touching depend on these exact numbers.
    KRObject* w = Create(("water" + std::to_string(i)).c_str(), {8.0f * i, 0, 0}, {4, 4, 4}, FLAG_CONTAINER);
    w->containerCode = static_cast<uint16_t>(10 + i);
    water.push_back(w);
  }
  // Spans x 496 to 504, out of reach even of the long box below, so it must not appear in the
  // results.
  Create("farWater", {500, 0, 0}, {4, 4, 4}, FLAG_CONTAINER);

  // Larger than the limit of four, which shows that the limit is the server's own and not the size
  // of the array.
  ObjectHandle found[10];
  uint32_t flags[10] = {};
  uint32_t count = 99;
  // The swimmer's box (x -5..5) touches water0 and water1 only.
  EXPECT_EQ(server.GetObjectContainers(H(swimmer), found, flags, &count), KR_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(found[0], H(water[0]));
  EXPECT_EQ(found[1], H(water[1]));
  EXPECT_EQ(flags[0], 0x20000000u);
  EXPECT_EQ(flags[1], 0x20000000u);
  // A long box touches all six, but at most four are reported whatever the array holds.
  swimmer->dims = {40, 5, 5};
  EXPECT_EQ(server.GetObjectContainers(H(swimmer), found, nullptr, &count), KR_OK);
  EXPECT_EQ(count, 4u);
  // A container reports itself.
  EXPECT_EQ(server.GetObjectContainers(H(water[5]), found, nullptr, &count), KR_OK);
  ASSERT_GE(count, 1u);
  // water4 ends at 36, where water5 begins, so it is reported too. Only the last place is checked,
  // as water5 was created last.
  EXPECT_EQ(found[count - 1], H(water[5]));
  // Refusals.
  EXPECT_EQ(server.GetObjectContainers(H(swimmer), found, flags, nullptr), KR_ERROR);
  count = 99;
  EXPECT_EQ(server.GetObjectContainers(0x4242, found, flags, &count), KR_ERROR);
  // The count is reset before the refusal, so a caller looping over it reads no entries.
  EXPECT_EQ(count, 0u);
  count = 99;
  EXPECT_EQ(server.GetObjectContainers(H(swimmer), nullptr, flags, &count), KR_ERROR);
  EXPECT_EQ(count, 0u);

  KRVector p{12, 0, 0};
  // Unlike GetObjectContainers, this call takes the capacity of the array, and the next line shows
  // that it stops there.
  EXPECT_EQ(server.FindContainersAtPoint(&p, found, 10), 2u);  // water1 and water2 meet there
  EXPECT_EQ(server.FindContainersAtPoint(&p, found, 1), 1u);
  EXPECT_EQ(server.FindContainersAtPoint(nullptr, found, 10), 0u);
  EXPECT_EQ(server.FindContainersAtPoint(&p, nullptr, 10), 0u);
  KRVector nan{kNaN, 0, 0};
  EXPECT_EQ(server.FindContainersAtPoint(&nan, found, 10), 0u);

  EXPECT_EQ(server.GetContainerCode(H(water[3])), 13);
  EXPECT_EQ(server.GetContainerCode(ObjectHandle{0x4242}), 0);
  uint16_t code = 0;
  // This form returns whether the object was found and writes the code separately, which tells a
  // code of 0 from an unknown handle. The output pointer may be null.
  EXPECT_EQ(server.GetContainerCode(H(water[2]), &code), 1u);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(server.GetContainerCode(H(water[2]), nullptr), 1u);
}

// A volume removed this step (as one does that removes itself when it starts) is no longer a
// container: the player's movement report and the container pass ask the same table.
TEST_F(SpatialQueryTest, AContainerBeingRemovedHoldsNothing) {
  KRObject* swimmer = Create("swimmer", {0, 0, 0}, {5, 5, 5});
  KRObject* water = Create("water", {0, 0, 0}, {50, 50, 50}, FLAG_CONTAINER);
  // No server step runs before the queries, so the removal has to take effect for them at once.
  // The box would otherwise enclose the swimmer completely.
  server.RemoveObject(H(water));
  ObjectHandle found[4];
  uint32_t count = 99;
  EXPECT_EQ(server.GetObjectContainers(H(swimmer), found, nullptr, &count), KR_OK);
  EXPECT_EQ(count, 0u);
  KRVector p{0, 0, 0};
  EXPECT_EQ(server.FindContainersAtPoint(&p, found, 4), 0u);
}

// Raw copy of the memory, in the machine's own byte order.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}
// A string property is a 16-bit length followed by the characters without a terminator; "Start"
// takes 7 bytes.
drev::assets::WorldFileProperty StringProp(const char* name, const std::string& text) {
  drev::assets::WorldFileProperty p;
  p.name = name;
  p.type = drev::assets::kPropString;
  uint16_t len = static_cast<uint16_t>(text.size());
  p.value = Bytes(&len, 2);
  p.value.insert(p.value.end(), text.begin(), text.end());
  return p;
}
// The type comes from the caller because vectors and rotations are both plain floats. The number
// of floats is free, which lets a test build a rotation of 12 bytes instead of 16.
drev::assets::WorldFileProperty FloatsProp(const char* name, uint8_t type, std::vector<float> f) {
  drev::assets::WorldFileProperty p;
  p.name = name;
  p.type = type;
  p.value = Bytes(f.data(), f.size() * 4);
  return p;
}

// Adds a loaded world record to the fixture, for queries that read models and placed objects from
// the world file rather than from the object table.
class SpatialWorldTest : public SpatialQueryTest {
 protected:
  SpatialWorldTest() {
    auto w = std::make_unique<drev::assets::WorldFile>();
    // The position in this list is the model index found in polygon handles. Two names differ only
    // in case, to show that the first one wins; the others cover a polygon count too large for a
    // handle and an empty model.
    const std::pair<const char*, uint32_t> models[] = {
        {"PhysicsBSP", 100}, {"Door01", 3}, {"door01", 9}, {"Huge", 70000}, {"Empty", 0}};
    for (const auto& [name, polys] : models) {
      drev::assets::WorldFileModel m;
      m.name = name;
      m.polygon_count = polys;
      w->models.push_back(m);
    }
    drev::assets::WorldFileObject plain;
    plain.class_name = "StartPoint";
    plain.properties = {StringProp("Name", "Start"), FloatsProp("Pos", drev::assets::kPropVector, {1, 2, 3})};
    drev::assets::WorldFileObject turned;
    turned.class_name = "Camera";
    turned.properties = {StringProp("Name", "Cam"), FloatsProp("Pos", drev::assets::kPropVector, {4, 5, 6}),
                         FloatsProp("Rotation", drev::assets::kPropRotation, {0, 3.14159265f, 0, 0})};
    drev::assets::WorldFileObject shortRot;
    shortRot.class_name = "Camera";
    shortRot.properties = {StringProp("Name", "Short"),
                           FloatsProp("Rotation", drev::assets::kPropRotation, {0.5f, 0, 0})};
    drev::assets::WorldFileObject second;
    second.class_name = "StartPoint";
    // Matches "Start" when case is ignored but comes later, so its position (9,9,9) must never be
    // returned.
    second.properties = {StringProp("Name", "start"), FloatsProp("Pos", drev::assets::kPropVector, {9, 9, 9})};
    w->objects = {plain, turned, shortRot, second};
    // The server takes ownership of the record.
    server.SetWorldRecord(std::move(w), "Test");
  }
};

// A polygon handle is 0x20000000 plus the model index shifted left by 16 plus the polygon index,
// so 0x20010002 is polygon 2 of model 1. The walk starts from INVALID_HPOLY and feeds each handle
// back in.
TEST_F(SpatialWorldTest, NextPolyWalksTheModelNamedLikeTheObject) {
  KRObject* door = Create("DOOR01", {}, {1, 1, 1}, 0, OT_WORLDMODEL);
  HPOLY poly = INVALID_HPOLY;
  std::vector<HPOLY> seen;
  // The bound of 10 ends the loop should the walk never report its end.
  for (int i = 0; i < 10 && server.GetNextPoly(&poly, H(door)) == KR_OK; ++i) seen.push_back(poly);
  // The first model of that name (index 1, three polygons), case-insensitively.
  EXPECT_EQ(seen, (std::vector<HPOLY>{0x20010000u, 0x20010001u, 0x20010002u}));
  // Reaching the end returns an error and resets the handle, so the same variable can start a new
  // walk.
  EXPECT_EQ(poly, INVALID_HPOLY);
  uint32_t surface = 5;
  EXPECT_EQ(server.GetPolySurfaceType(seen[1], &surface), KR_OK);
  EXPECT_EQ(surface, 0u);  // polygon handles read as surface type 0
  EXPECT_EQ(server.GetPolySurfaceType(0x40001234u, nullptr), KR_ERROR);

  struct Case {
    const char* name;
    HPOLY start;
    KRRESULT result;
    HPOLY expected;
  };
  // The polygon index has the low 16 bits, or 65536 values, so the model with 70000 polygons is
  // refused as a whole rather than walked in part.
  const Case cases[] = {
      {"DOOR01", 0x12345678u, KR_OK, 0x20010000u},   // not a polygon handle: start over
      {"DOOR01", 0x20010001u, KR_OK, 0x20010002u},
      {"Huge", INVALID_HPOLY, KR_ERROR, INVALID_HPOLY},  // more polygons than a handle can name
      {"Empty", INVALID_HPOLY, KR_ERROR, INVALID_HPOLY},
      {"Nowhere", INVALID_HPOLY, KR_ERROR, INVALID_HPOLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRObject* o = Create(c.name, {}, {1, 1, 1}, 0, OT_WORLDMODEL);
    HPOLY p = c.start;
    EXPECT_EQ(server.GetNextPoly(&p, H(o)), c.result);
    EXPECT_EQ(p, c.expected);
  }
  EXPECT_EQ(server.GetNextPoly(nullptr, H(door)), KR_ERROR);
  poly = INVALID_HPOLY;
  EXPECT_EQ(server.GetNextPoly(&poly, 0x4242), KR_ERROR);
}

// The models share one texture, so four names make three entries. The missing file gets an entry
// as well.
TEST_F(SpatialWorldTest, WorldTexturesAreCachedOnceEach) {
  auto w = std::make_unique<drev::assets::WorldFile>();
  w->models.resize(2);
  w->models[0].texture_names = {"Tex/Stone.dtx", "Tex/Missing.dtx"};
  w->models[1].texture_names = {"Tex/Stone.dtx", "Tex/Metal.dtx"};
  server.SetWorldRecord(std::move(w), "Textured");
  server.CacheWorldTextureSurfaces();
  EXPECT_EQ(server.TextureSurfaceCacheSize(), 3u);
  EXPECT_EQ(reads["Tex/Stone.dtx"], 1);
  EXPECT_EQ(reads["Tex/Missing.dtx"], 1);
  EXPECT_EQ(server.GetTextureSurfaceCode("Tex/Metal.dtx"), 0x4000000Cu);
  // Still 1 after the lookup above, so the surface code came from the cache and not from a new
  // read.
  EXPECT_EQ(reads["Tex/Metal.dtx"], 1);
}

TEST_F(SpatialWorldTest, WorldObjectPlacementByName) {
  // Values no placement contains, so an output that was left alone can be told from one that was
  // written.
  KRVector pos{-1, -1, -1}, euler{-1, -1, -1};
  KRRotation rot{9, 9, 9, 9};
  // The first match (ASCII case-insensitive) decides; no Rotation leaves the rotation alone.
  EXPECT_EQ(server.FindWorldObjectPlacement("START", &pos, &rot, &euler), 1u);
  EXPECT_EQ(pos.x, 1.0f);
  EXPECT_EQ(pos.z, 3.0f);
  EXPECT_EQ(rot.x, 9.0f);
  EXPECT_EQ(euler.x, -1.0f);

  EXPECT_EQ(server.FindWorldObjectPlacement("Cam", &pos, &rot, &euler), 1u);
  EXPECT_EQ(pos.y, 5.0f);
  // The stored angles are (0, pi, 0). Half a turn about y gives the quaternion y = sin(pi/2) = 1
  // and w = cos(pi/2) = 0.
  EXPECT_NEAR(euler.y, 3.14159265f, 1e-6);
  EXPECT_NEAR(rot.y, 1.0f, 1e-6);
  EXPECT_NEAR(rot.w, 0.0f, 1e-6);
  // Each output is optional; the return value alone tells whether the name exists.
  EXPECT_EQ(server.FindWorldObjectPlacement("Cam", nullptr, nullptr, nullptr), 1u);

  // A 12-byte rotation gives Euler angles but no quaternion; no "Pos" keeps the output.
  pos = {-1, -1, -1};
  rot = {9, 9, 9, 9};
  EXPECT_EQ(server.FindWorldObjectPlacement("Short", &pos, &rot, &euler), 1u);
  EXPECT_EQ(pos.x, -1.0f);
  EXPECT_EQ(rot.x, 9.0f);
  EXPECT_FLOAT_EQ(euler.x, 0.5f);

  EXPECT_EQ(server.FindWorldObjectPlacement("Nobody", &pos, &rot, &euler), 0u);
  EXPECT_EQ(server.FindWorldObjectPlacement("", &pos, &rot, &euler), 0u);
  EXPECT_EQ(server.FindWorldObjectPlacement(nullptr, &pos, &rot, &euler), 0u);
  // Dropping the record makes the lookups fail, including the polygon walk for an object whose
  // name matched a model before.
  server.SetWorldRecord(nullptr, "");
  EXPECT_EQ(server.FindWorldObjectPlacement("Start", &pos, &rot, &euler), 0u);
  HPOLY poly = INVALID_HPOLY;
  EXPECT_EQ(server.GetNextPoly(&poly, H(Create("Door01", {}, {1, 1, 1}, 0, OT_WORLDMODEL))), KR_ERROR);
}

// The collision move is used only for a solid model with gravity and without FLAG_NOCOLLIDEMOVE.
// The physics step follows under the same conditions, except for the Body class, which collides
// but is not stepped.
TEST_F(SpatialQueryTest, MoveObjectPicksCollisionOrPlacementByKind) {
  struct Case {
    const char* label;
    uint8_t type;
    uint32_t flags;
    const ServerClassRecord* cls;
    bool collides;
    bool physics;
  };
  const Case cases[] = {
      {"solid falling model", OT_MODEL, FLAG_SOLID | FLAG_GRAVITY, &kCrate, true, true},
      {"body", OT_MODEL, FLAG_SOLID | FLAG_GRAVITY, &kBody, true, false},
      {"no gravity", OT_MODEL, FLAG_SOLID, &kCrate, false, false},
      {"not solid", OT_MODEL, FLAG_GRAVITY, &kCrate, false, false},
      {"no collide move", OT_MODEL, FLAG_SOLID | FLAG_GRAVITY | FLAG_NOCOLLIDEMOVE, &kCrate, false, false},
      {"world model", OT_WORLDMODEL, FLAG_SOLID | FLAG_GRAVITY, &kCrate, false, false},
  };
  SetThreadFrameTime(25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    F().moves.clear();
    F().physicsSteps.clear();
    KRObject* o = Create(c.label, {0, 100, 0}, {5, 5, 5}, c.flags, c.type, c.cls);
    KRVector target{10, 90, 0};
    EXPECT_EQ(server.MoveObject(H(o), &target), KR_OK);
    // Holds on both paths, since the fake move also ends exactly at the target. The lists of moves
    // and steps tell the paths apart.
    EXPECT_EQ(o->position.x, 10.0f);
    EXPECT_EQ(F().moves.size(), c.collides ? 1u : 0u);
    ASSERT_EQ(F().physicsSteps.size(), c.physics ? 1u : 0u);
    if (c.physics) {
      // The frame time of 25 is in milliseconds and reaches the physics step in seconds.
      EXPECT_FLOAT_EQ(F().physicsSteps[0].second, 0.025f);
    }
  }
  // The fixture does not reset the frame time, so the test does it before it ends.
  SetThreadFrameTime(-1);
  KRObject* o = Create("guarded", {1, 2, 3}, {5, 5, 5});
  KRVector target{1, 2, 3};
  EXPECT_EQ(server.MoveObject(0x4242, &target), KR_ERROR);
  EXPECT_EQ(server.MoveObject(H(o), nullptr), KR_ERROR);
  const KRVector bad[] = {{kNaN, 0, 0}, {0, kInf, 0}};
  for (const KRVector& b : bad) {
    // The position is checked after each refusal because a non-finite coordinate, once stored,
    // would spoil later queries on the object.
    EXPECT_EQ(server.MoveObject(H(o), &b), KR_ERROR);
    EXPECT_EQ(o->position.x, 1.0f);
    EXPECT_EQ(o->position.y, 2.0f);
  }
}

// A solid model under gravity carried to the place it holds gets the physics step alone:
// the collision move would write the same place back. Any other bits of target (one ulp
// off, a zero of the other sign) still take the collision move, and without a collision
// layer the placement (and its note) happens as before.
TEST_F(SpatialQueryTest, MoveObjectToItsOwnPlaceRunsOnlyThePhysicsStep) {
  struct Case {
    const char* label;
    KRVector target;
    bool withLayer;
    size_t moves;
  };
  const KRVector here{0, 100, 0};
  // Negative zero equals zero in an ordinary float comparison, and one ulp from zero is the
  // smallest positive float. Both would be lost if the server compared values or used a tolerance
  // instead of the bits.
  const Case cases[] = {
      {"its own place", here, true, 0},
      {"one ulp off", {std::nextafter(0.0f, 1.0f), 100, 0}, true, 1},
      {"negative zero", {-0.0f, 100, 0}, true, 1},
      {"elsewhere", {10, 100, 0}, true, 1},
      {"its own place, no collision layer", here, false, 0},
  };
  SetThreadFrameTime(25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    F().moves.clear();
    F().physicsSteps.clear();
    // Set for each case, because the previous one may have removed the hook.
    GetSpatialQueryHooks().moveObjectTo = c.withLayer ? &FakeMove : nullptr;
    KRObject* o = Create(c.label, here, {5, 5, 5}, FLAG_SOLID | FLAG_GRAVITY);
    EXPECT_EQ(server.MoveObject(H(o), &c.target), KR_OK);
    EXPECT_EQ(F().moves.size(), c.moves);
    if (c.moves) EXPECT_EQ(std::memcmp(&F().moves[0].second, &c.target, sizeof c.target), 0);
    // Compared as bytes for the same reason: EXPECT_EQ on the floats would accept zero of either
    // sign.
    EXPECT_EQ(std::memcmp(&o->position, &c.target, sizeof c.target), 0);
    ASSERT_EQ(F().physicsSteps.size(), 1u);
    EXPECT_EQ(F().physicsSteps[0].first, H(o));
  }
  SetThreadFrameTime(-1);
}

// A moved world model takes along the objects standing on it, by the same offset. They ride if
// they have gravity or the user flag 0x1000. The lift's top is at y = 5, where the bottoms of
// crate and flagged rest.
TEST_F(SpatialQueryTest, MovingAnElevatorCarriesWhatStandsOnIt) {
  KRObject* lift = Create("lift", {0, 0, 0}, {50, 5, 50}, FLAG_SOLID, OT_WORLDMODEL);
  F().blockers = {H(lift)};
  // At its default height of 0 the floor would run through the lift's box. Far below, it cannot be
  // taken for the surface the riders stand on.
  F().floorY = -1000;
  KRObject* crate = Create("crate", {10, 15, 0}, {10, 10, 10}, FLAG_SOLID | FLAG_GRAVITY);
  KRObject* flagged = Create("flagged", {-30, 10, 20}, {5, 5, 5}, FLAG_SOLID);
  flagged->userFlags = 0x1000;
  KRObject* floating = Create("floating", {0, 15, 30}, {5, 5, 5}, FLAG_SOLID);       // neither bit
  KRObject* above = Create("above", {30, 40, 0}, {5, 5, 5}, FLAG_SOLID | FLAG_GRAVITY);  // too high to stand
  KRObject* aside = Create("aside", {120, 10, 0}, {5, 5, 5}, FLAG_SOLID | FLAG_GRAVITY);

  KRVector up{0, 64, 0};
  EXPECT_EQ(server.MoveObject(H(lift), &up), KR_OK);
  EXPECT_EQ(lift->position.y, 64.0f);
  // The lift rises by 64, so 15 becomes 79 for the crate and 10 becomes 74 for the flagged object.
  EXPECT_EQ(crate->position.y, 79.0f);
  EXPECT_EQ(flagged->position.y, 74.0f);
  EXPECT_EQ(floating->position.y, 15.0f);
  EXPECT_EQ(above->position.y, 40.0f);
  EXPECT_EQ(aside->position.y, 10.0f);
  // Riders move through collision, in table order.
  ASSERT_EQ(F().moves.size(), 2u);
  // The lift itself is placed directly and leaves no entry; only its two riders are recorded.
  EXPECT_EQ(F().moves[0].first, H(crate));
  EXPECT_EQ(F().moves[1].first, H(flagged));

  // Without a collision layer the move still happens, placed directly.
  F().moves.clear();
  GetSpatialQueryHooks().moveObjectTo = nullptr;
  KRVector down{0, 0, 0};
  EXPECT_EQ(server.MoveObject(H(lift), &down), KR_OK);
  // Carried back by 64 from 79, although no collision move took place.
  EXPECT_EQ(crate->position.y, 15.0f);
  EXPECT_TRUE(F().moves.empty());
}

TEST_F(SpatialQueryTest, WithoutACollisionLayerQueriesMiss) {
  // Removes the hooks but leaves the collision tree set, so the misses below come from the absent
  // layer and not from an unloaded world.
  GetSpatialQueryHooks() = SpatialQueryHooks{};
  KRObject* o = Create("o", {0, 10, 0}, {5, 5, 5});
  IntersectQuery q;
  q.from = {0, 10, 0};
  q.to = {0, -10, 0};
  q.flags = 1;
  IntersectInfo info;
  EXPECT_EQ(server.IntersectSegment(&q, &info), 0u);
  CollisionInfo standing;
  // Finding nothing is still a success for a valid object; only a bad handle or a null output is
  // an error.
  EXPECT_EQ(server.GetStandingOn(H(o), &standing), KR_OK);
  EXPECT_EQ(standing.poly, INVALID_HPOLY);
}

}  // namespace
}  // namespace drev::compat
