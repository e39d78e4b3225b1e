// The player's tick riding the motorcycle in VR on a box world: CMoveMgr::Update with the
// vehicle's speed, steering and engine sound, the view model's place, animation and gauges
// and the rig's hands on the bar (a scripted headset and model service) against the same
// collision queries, model-service calls and bridge hand-overs made directly in a plain loop,
// in alternating turns; the steady ticks' allocations are counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "alternating_turns.h"
#include "counted_allocations.h"
#include "app/base/alloc_stats.h"
#include "game/drev/client/move_world_client.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/move_mgr.h"
#include "support/game_shared/game_data_writer.h"
#include "drev/client/vehicle_services.h"

namespace {

using drev::test::CollisionScene;
using drev::test::MoveWorldClient;
using drev::test::WorldModelBuilder;

// Upper limit for the median ratio of the subject's time to the plain loop's; at 1.5 a plain tick
// of 10 us allows a riding tick of 15 us.
constexpr double kGoal = 1.5;
// One side of a turn is 120 ticks of 1/60 s, two seconds of riding. The printed figures are
// divided by this same constant, so both loops must run exactly this many ticks.
constexpr int kTicks = 120;
constexpr float kDt = 1.0f / 60.0f;

// A headset holding both hands on the grips and a model service with the seated pose, the
// grips and one bar node: every call answers from fields.
class ScriptedRig : public VehicleServices {
 public:
  void SetPlayerOnVehicle(bool) override {}
  void SetVehicleModelObject(ObjectHandle) override {}
  // The arguments go into a running sum, so the call does a little work that depends on them; a
  // null position adds nothing.
  void SetVehicleTransform(const KRVector* p, const KRRotation*) override { sink += p ? p->x : 0; }
  void SetVehicleLean(float r) override { sink += r; }
  void SetVehicleSeatOffset(const KRVector*) override {}
  void SetVehicleHandsModel(ObjectHandle, const uint64_t*) override {}
  void SetVehicleGripPoint(int, const KRVector* p, bool) override { sink += p ? p->y : 0; }
  void SetVehicleCameraYawDelta(float r) override { sink += r; }
  void SetWeaponModelObject(ObjectHandle) override {}
  bool IsVrModeActive() override { return true; }
  // The same input on each call, hand 1 with 0.8 in the second slot, so the ride does not vary
  // from one turn to the next.
  bool GetVrVehicleStick(int* hand, float t[2]) override {
    *hand = 1;
    t[0] = 0, t[1] = 0.8f;
    return true;
  }
  // The hands ride with the view model, on its grips.
  bool GetVrHandPose(int hand, KRVector* p, KRRotation* r) override {
    // Grips are recomputed from the view model's current place on each call: a model at x 100 puts
    // them at x 83 and 123. If the client is not set yet or the lookup fails, the last grips are
    // returned and the call still succeeds.
    KRVector model;
    if (client && client->GetObjectPos(model_, &model) == KR_OK) {
      grips[0] = {model.x - 20 + 3, model.y, model.z};
      grips[1] = {model.x + 20 + 3, model.y, model.z};
    }
    *p = grips[hand];
    *r = KRRotation{};
    return true;
  }
  bool GetVrHeadPose(KRVector* p, KRVector* lean) override {
    *p = KRVector{};
    *lean = KRVector{6, 0, 0};
    return true;
  }
  void RequestVrHaptic(int, float a, float) override { sink += a; }
  ObjectHandle FindAttachmentByName(ObjectHandle, const char*) override { return 4242; }
  uint32_t GetModelNodeCount(ObjectHandle) override { return 1; }
  // Only the first letter of the node name is compared, and case counts: upper-case L gives the
  // point at x -20, lower-case r the one at x 20, and other names the middle point at height 140.
  bool GetNodePosInAnim(ObjectHandle, const char* node, const char*, KRVector* p) override {
    *p = node[0] == 'L' ? KRVector{-20, 100, 30} : node[0] == 'r' ? KRVector{20, 100, 30} : KRVector{0, 140, 0};
    return true;
  }
  bool GetNodeVertexCentreInAnim(ObjectHandle, const char*, const char*, KRVector* c) override {
    *c = KRVector{};
    return true;
  }
  bool GetNodeVertexBoundsInAnim(ObjectHandle, const char* node, const char*, KRVector* lo, KRVector* hi,
                                 KRVector* c) override {
    // The exact name "grip" gets the box at x -10 to -6 with its centre at -8; any other node gets
    // the mirror image at x 6 to 10.
    const bool left = std::strcmp(node, "grip") == 0;
    *lo = left ? KRVector{-10, -1, -1} : KRVector{6, -1, -1};
    *hi = left ? KRVector{-6, 1, 1} : KRVector{10, 1, 1};
    *c = left ? KRVector{-8, 0, 0} : KRVector{8, 0, 0};
    return true;
  }
  bool GetSocketTransformInAnim(ObjectHandle, const char*, const char*, KRVector* p, KRRotation* r) override {
    *p = KRVector{};
    *r = KRRotation{};
    return true;
  }
  bool GetNodeVertexBounds(ObjectHandle, int32_t, KRVector* lo, KRVector* hi, KRVector* a, KRVector* b) override {
    *lo = {-30, 95, 25}, *hi = {30, 105, 35}, *a = {-25, 100, 30}, *b = {25, 100, 30};
    return true;
  }
  bool BuildHandOverlapMask(ObjectHandle, ObjectHandle, const char*, const char*, float, const KRRotation&,
                            const KRVector&, uint64_t m[2]) override {
    m[0] = 1, m[1] = 0;
    return true;
  }
  bool FindNode(ObjectHandle, const char* name, uint64_t* node) override {
    *node = std::strcmp(name, "wristL") == 0 ? 5 : std::strcmp(name, "wristR") == 0 ? 6 : 2;
    return true;
  }
  bool GetNodeTransform(ObjectHandle, uint64_t node, KRVector* p, KRRotation* r) override {
    *p = grips[node == 5 ? 0 : 1];
    *r = KRRotation{};
    return true;
  }
  bool FindSocket(ObjectHandle, const char*, uint64_t*) override { return false; }
  bool GetSocketTransform(ObjectHandle, uint64_t, KRVector*, KRRotation*) override { return false; }

  // World positions indexed by hand, written by GetVrHandPose and read by GetNodeTransform.
  KRVector grips[2];
  IKRClient* client = nullptr;
  ObjectHandle model_ = 0;
  float sink = 0;
};

struct Ride {
  Ride() : scene(World()), client(scene) {
    for (const auto& [path, text] : drev::test::StartUpGameData()) client.SetFile(path, text);
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    ok = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    // The scripted rig goes in before the mover is initialised and put on the vehicle, so that the
    // services the mover reaches from then on are the scripted ones.
    VehicleServices::Replace(&rig);
    player = client.AddPlayer({0, 0, -3500});
    move.Init(&client);
    move.OnEnterWorld();
    client.vars["VehicleCameraFollow"] = 1;
    move.SetPhysicsModel(1);
    // The vehicle model's handle can be asked for only once SetPhysicsModel has run. Until these
    // two fields are set, hand poses come from the stored grips.
    rig.client = &client;
    rig.model_ = move.GetVehicleModel();
    client.commandsOn = {0};
    // One second of riding before anything is measured, so the rig is placed and the bike is
    // moving when the benchmark reads its state.
    for (int i = 0; i < 60; ++i) Tick();
    // The plain loop's rider has the same start line and half extents as the player but stands 200
    // units to the side, so the two do not run into each other.
    drev::compat::KRObject* b = scene.AddModel("rider", {200, 53, -3500}, {24, 53, 24}, 0x62001);
    baseline = scene.HandleOf(b);
    ObjectCreateStruct ocs;
    ocs.objectType = OT_MODEL;
    client.CreateObject(&baselineModel, &ocs);
  }
  ~Ride() {
    // The mover leaves the world while the rig is still installed. The rig is then unhooked before
    // the members are destroyed, so the services do not keep a pointer to a dead object.
    move.OnExitWorld();
    VehicleServices::Replace(nullptr);
    shell->OnEngineTerm();
    DeleteClientShell(shell);
  }
  static WorldModelBuilder World() {
    WorldModelBuilder w;
    w.AddRoom({-4096, 0, -4096}, {4096, 400, 4096}, 32);
    return w;
  }
  void Tick() {
    client.time += kDt;
    move.Update();
  }
  // Puts both riders back on the start line by writing their positions directly, with no collision
  // query. Height 53 is the half height, so the feet rest on the floor at 0. Zeroing the heading
  // keeps the course along +z; the speed is not set here.
  void Reset() {
    drev::compat::LookupObject(player)->position = {0, 53, -3500};
    drev::compat::LookupObject(baseline)->position = {200, 53, -3500};
    move.SetVehicleHeading(0);
  }
  void Subject() {
    for (int t = 0; t < kTicks; ++t) Tick();
  }
  // The same queries and hand-overs, the bike kept straight at the subject's speed.
  float Plain() {
    // Collision calls go straight to the engine client inside the test client, leaving the
    // wrapper's own cost out of the baseline.
    drev::compat::EngineClient& real = client.real;
    VehicleServices& vs = rig;
    // Read once, so all 120 ticks of this loop cover equal distances at the speed the subject has
    // reached.
    const float speed = move.GetVehicleSpeed();
    float out = 0;
    for (int t = 0; t < kTicks; ++t) {
      int hand = -1;
      float triggers[2];
      vs.GetVrVehicleStick(&hand, triggers);
      KRVector pos;
      KRRotation rot;
      real.GetObjectPos(baseline, &pos);
      const KRVector want{pos.x, pos.y, pos.z + speed * kDt};
      real.MoveObjectTo(baseline, &want, 0);
      real.GetObjectPos(baseline, &pos);
      // Starts far below the world so the first hit replaces it; the maximum then keeps the
      // highest ground under the nine probes.
      float rest = -1e9f;
      // Half a unit inside the box's half width of 24, so the outer probes stay under the rider's
      // own footprint.
      const float c = 23.5f;
      const float offsets[9][2] = {{0, 0}, {c, c}, {-c, c}, {c, -c}, {-c, -c}, {c, 0}, {-c, 0}, {0, c}, {0, -c}};
      for (const auto& o : offsets) {
        IntersectQuery q;
        q.from = {pos.x + o[0], pos.y, pos.z + o[1]};
        // The probe reaches 256 units below the feet: from a centre at 53 it ends at -256. A hit
        // on the floor at 0 gives a rest height of 53.
        q.to = {q.from.x, pos.y - (53 + 256), q.from.z};
        q.flags = 3;
        IntersectInfo info;
        if (real.IntersectSegment(&q, &info)) rest = std::max(rest, info.point.y + 53);
      }
      const KRVector snap{pos.x, rest, pos.z};
      real.MoveObjectTo(baseline, &snap, 0x100);
      real.GetObjectRotation(baseline, &rot);
      vs.SetVehicleCameraYawDelta(0);
      vs.SetVehicleTransform(&pos, &rot);
      const KRVector at{pos.x, pos.y + 100, pos.z + 30};
      real.SetObjectPos(baselineModel, &at);
      real.SetObjectRotation(baselineModel, &rot);
      vs.SetVehicleLean(0);
      KRVector head, lean;
      vs.GetVrHeadPose(&head, &lean);
      for (int h = 0; h < 2; ++h) {
        KRVector hp, wp;
        KRRotation hr, wr;
        // The hand pose has to come before the node transform, because it refreshes the grips that
        // the transform returns.
        vs.GetVrHandPose(h, &hp, &hr);
        vs.GetNodeTransform(baselineModel, 5 + h, &wp, &wr);
        vs.SetVehicleGripPoint(h, &wp, true);
        out += hp.x + wp.y;
      }
      vs.RequestVrHaptic(1, 0.5f, kDt);
      out += static_cast<float>(client.GetModelAnimation(baselineModel));
      for (int m = 0; m < 4; ++m) {
        KRRotation q;
        client.RotateAboutAxis(q, KRVector{0, 1, 0}, 0.1f * static_cast<float>(m));
        KRMatrix matrix;
        client.RotationToMatrix(matrix, q);
        out += matrix.m[0];
      }
    }
    // The caller passes the sum to DoNotOptimize, so the results gathered in the loop count as
    // used.
    return out;
  }

  // Construction follows this order and destruction reverses it: the client is built on the scene,
  // and the mover is destroyed before the rig and the client it was given.
  CollisionScene scene;
  MoveWorldClient client;
  CGameClientShell* shell = nullptr;
  bool ok = false;
  ScriptedRig rig;
  CMoveMgr move;
  ObjectHandle player = 0, baseline = 0, baselineModel = 0;
};

// These results are copied out here because the Ride is gone by the time main prints them.
uint64_t g_allocations = 0, g_plainAllocations = 0;
int g_warmUpRides = 0;
bool g_placed = false, g_handsOn = false;

void BM_RideTick(benchmark::State& state) {
  Ride ride;
  if (!ride.ok) {
    state.SkipWithError("the client shell did not start");
    return;
  }
  g_placed = ride.move.IsRigPlaced();
  g_handsOn = ride.move.IsHandOnBar(0) && ride.move.IsHandOnBar(1);
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("ride");
  // The collision grid files an object in a cell the first time it enters it, and the bike,
  // still gathering speed, reaches further on each of the first rides: ride the course until
  // a ride of both loops allocates nothing, so that what is counted is the tick's own.
  for (g_warmUpRides = 1; g_warmUpRides <= 10; ++g_warmUpRides) {
    ride.Reset();
    // Both loops run inside the count, since each moves its own object through the collision grid
    // and either can still cause a first-time allocation.
    const uint64_t n = drev::bench::CountedAllocations([&] {
      benchmark::DoNotOptimize(ride.Plain());
      ride.Subject();
    });
    if (n == 0) break;
  }
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  // The counts taken here are not used; the same array is filled again after the timed loop, and
  // those are the figures reported.
  drev::engine::TakeAllocCounts(counts);
  for (auto _ : state) {
    // Reset happens outside the turn, so putting the riders back is not part of either side's
    // time.
    ride.Reset();
    turns.Turn(
        [&] {
          // The two tags serve only as labels that keep the sides' allocations apart: this one
          // marks the plain loop and kAllocProduce marks the subject.
          drev::engine::AllocTagScope tag(drev::engine::kAllocServer);
          benchmark::DoNotOptimize(ride.Plain());
        },
               [&] {
                 drev::engine::AllocTagScope tag(drev::engine::kAllocProduce);
                 ride.Subject();
               });
  }
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  // Totals over all timed turns, not per tick, so a single allocation in any tick shows up as a
  // non-zero figure.
  g_allocations = counts[drev::engine::kAllocProduce].allocations;
  g_plainAllocations = counts[drev::engine::kAllocServer].allocations;
}
BENCHMARK(BM_RideTick)->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("ride");
  // Medians are seconds for a whole side of a turn: 0.0012 s over 120 ticks prints as 10 us a
  // tick.
  std::printf("\nRiding tick in VR (rig placed %s, both hands on the bar %s): %.1f us a tick, the same calls directly "
              "%.1f us; steady allocations (after %d ride(s) over the course) %llu (the plain loop %llu)\n",
              g_placed ? "yes" : "no", g_handsOn ? "yes" : "no", turns.MedianSubjectSeconds() / kTicks * 1e6,
              turns.MedianBaselineSeconds() / kTicks * 1e6, g_warmUpRides, static_cast<unsigned long long>(g_allocations),
              static_cast<unsigned long long>(g_plainAllocations));
  drev::bench::PrintTurnsGoal("Riding tick vs its queries and hand-overs", turns, drev::bench::Ratio::kSubjectOverBaseline,
                              kGoal);
  // The exit code does not depend on the goal; a miss is visible only in the printed text.
  return 0;
}
