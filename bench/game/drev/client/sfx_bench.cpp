// The effect manager's cost. (1) UpdateSpecialFX over 2,000 live effects of mixed kinds
// against a plain loop calling the same Update on the same effects held in one dense array;
// goal within 1.25x. (2) Automatic fire, 20 shots a second for 10 s in 90 Hz client steps
// with every sub-effect on: each shot's weapon effect made through its message, the router,
// the records and the manager, against the same sub-effects made from create structs filled
// in advance and updated in one dense array; goal within 1.5x, and no allocation per step
// beyond the effects themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "counted_allocations.h"
#include "base_particle_system_fx.h"
#include "base_scale_fx.h"
#include "debris_fx.h"
#include "dynamic_light_fx.h"
#include "engine/server/message_buffer.h"
#include "fx_bute_mgr.h"
#include "game/drev/client/sfx/sfx_test_client.h"
#include "game/drev/client/sfx/sfx_test_data.h"
#include "game_random.h"
#include "muzzle_flash_fx.h"
#include "particle_emitters_fx.h"
#include "ribbon_fx.h"
#include "sfx_mgr.h"
#include "shell_casing_fx.h"
#include "sound_mgr.h"
#include "steam_mark_fx.h"
#include "surface_mgr.h"
#include "timing_reporter.h"
#include "weapon_mgr.h"

namespace {

using drev::test::SfxTestClient;
using drev::test::SfxTestHost;

constexpr double kUpdateGoal = 1.25;
constexpr double kFireGoal = 1.5;
constexpr float kStep = 1.0f / 90;

// A sound manager that plays nothing and keeps nothing.
class QuietSounds : public CGameSoundMgr {
 public:
  uintptr_t PlaySound(PlaySoundInfo* info) override { return ++count; }
  KRVector GetObjectPos(ObjectHandle) override { return KRVector{}; }
  uintptr_t count = 0;
};

// Ids whose classes later work brings, counted here as base effects following their object.
template <uint8_t Id>
CSpecialFX* Follower() {
  return new CBaseBehaviourFX<Id>();
}

// ---- (1) 2,000 live effects ----

struct UpdateScene {
  UpdateScene() {
    SeedRandom(5);
    client.floor = true;
    mgr.SetHost(&host);
    mgr.Init(&client);
    ClientPhysicsState::Normal().SetFrameTime(kStep);
    ClientPhysicsState::Liquid().SetFrameTime(kStep);
    CSFXMgr::SetFactory(SFX_CHARACTER, Follower<SFX_CHARACTER>);
    CSFXMgr::SetFactory(SFX_NODELINES, Follower<SFX_NODELINES>);
    CSFXMgr::SetFactory(SFX_BODY, Follower<SFX_BODY>);
    beam.fDuration = 1e6f;
    beam.fWidth = 2;
    for (int i = 0; i < 600; ++i) servers.push_back(client.AddObject(KRVector{float(i), 0, 0}, 1));
    auto server = [&](int i) { return servers[static_cast<size_t>(i) % servers.size()]; };
    for (int i = 0; i < 200; ++i) {
      BSCREATESTRUCT bs;
      std::strcpy(bs.szFile, "Fx\\Flare.spr");
      bs.vInitialScale = KRVector{1, 1, 1};
      bs.vFinalScale = KRVector{3, 3, 3};
      bs.fInitialAlpha = 1;
      bs.fLifeTime = 1e6f;
      bs.bUseUserColors = true;
      mgr.CreateSFX(SFX_BASESCALE, &bs);
      PLFXCREATESTRUCT pl;
      pl.vEndPos = KRVector{10, float(i), 0};
      pl.fLifeTime = pl.fAlphaLifeTime = 1e6f;
      mgr.CreateSFX(SFX_POLYLINE, &pl);
      SFXCREATESTRUCT follow;
      follow.hServerObj = server(i);
      mgr.CreateSFX(SFX_CHARACTER, &follow);
      mgr.CreateSFX(SFX_BODY, &follow);
    }
    for (int i = 0; i < 500; ++i) {
      SFXCREATESTRUCT follow;
      follow.hServerObj = server(i);
      mgr.CreateSFX(SFX_NODELINES, &follow);
    }
    for (int i = 0; i < 100; ++i) {
      DEBRISCREATESTRUCT d;
      d.vPos = KRVector{float(i), 50, 0};
      d.nNumDebris = 5;
      d.fMinLifeTime = d.fMaxLifeTime = 1e6f;
      d.vMaxVel = KRVector{10, 100, 10};
      mgr.CreateSFX(SFX_DEBRIS, &d);
      LTCREATESTRUCT lt;
      lt.hServerObj = server(i);
      lt.body.dims = KRVector{10, 50, 50};
      lt.body.alpha = 0.5f;
      lt.body.createSprites = 0;
      mgr.CreateSFX(SFX_LASERTRIGGER, &lt);
    }
    for (int i = 0; i < 50; ++i) {
      DLCREATESTRUCT dl;
      dl.fMinTime = 0;
      dl.fRampUpTime = 1e6f;
      mgr.CreateSFX(SFX_DYNAMICLIGHT, &dl);
      PSCREATESTRUCT ps;
      ps.fParticlesPerSecond = 30;
      ps.fParticleLifetime = 1;
      ps.fParticleRadius = 640;
      mgr.CreateSFX(SFX_PARTICLESYSTEM, &ps);
      VBCREATESTRUCT vb;
      vb.hServerObj = server(i);
      mgr.CreateSFX(SFX_VOLUMEBRUSH, &vb);
      LFXCREATESTRUCT l;
      l.body.end = KRVector{0, 100, 0};
      l.body.lifetime = 0.2f;
      l.body.maxDelay = 1;
      l.body.numSegments = 4;
      mgr.CreateSFX(SFX_LIGHTNING, &l);
      BEAMCREATESTRUCT b;
      b.vEndPos = KRVector{0, 0, 100};
      b.pBeamFX = &beam;
      mgr.CreateSFX(SFX_BEAM, &b);
      BPSCREATESTRUCT bps;
      bps.bAlphaOverLife = true;
      mgr.CreateSFX(SFX_BULLETTRAIL, &bps);
      SFXCREATESTRUCT follow;
      follow.hServerObj = server(i);
      mgr.CreateSFX(SFX_DEATH, &follow);
      mgr.CreateSFX(SFX_GIB, &follow);
      PARTICLESHOWERCREATESTRUCT sh;
      sh.vDir = KRVector{0, 100, 0};
      sh.nParticles = 10;
      sh.fDuration = 1e6f;
      mgr.CreateSFX(SFX_PARTICLESHOWER, &sh);
      RANDOMSPARKSCREATESTRUCT sp;
      sp.vDir = KRVector{0, 0, 50};
      sp.fDuration = 1e6f;
      mgr.CreateSFX(SFX_RANDOMSPARKS, &sp);
    }
    for (int id = 0; id < CSFXMgr::kNumSFXLists; ++id) {
      CSFXList& list = mgr.List(id);
      for (uint32_t i = 0; i < list.Capacity(); ++i)
        if (CSpecialFX* fx = list.Get(i)) dense.push_back(fx);
    }
  }
  ~UpdateScene() {
    mgr.RemoveAll();
    for (uint8_t id : {SFX_CHARACTER, SFX_NODELINES, SFX_BODY}) CSFXMgr::SetFactory(id, nullptr);
  }
  void Tick() {
    client.time += kStep;
    for (ObjectHandle s : servers) client.Find(s)->pos.y += 0.01f;
  }

  SfxTestClient client;
  SfxTestHost host;
  CSFXMgr mgr;
  BeamFXRecord beam;
  std::vector<ObjectHandle> servers;
  std::vector<CSpecialFX*> dense;
};

UpdateScene* g_update = nullptr;
size_t g_liveEffects = 0;

void BM_UpdateSpecialFX(benchmark::State& state) {
  g_update->mgr.Init(&g_update->client);  // the current manager again after the fire scenes
  for (auto _ : state) {
    g_update->Tick();
    g_update->mgr.UpdateSpecialFX();
  }
}

void BM_DenseUpdate(benchmark::State& state) {
  g_update->mgr.Init(&g_update->client);
  int dead = 0;
  for (auto _ : state) {
    g_update->Tick();
    for (CSpecialFX* fx : g_update->dense) dead += fx->Update() ? 0 : 1;
  }
  benchmark::DoNotOptimize(dead);
}

// ---- (2) automatic fire ----

struct FireScene {
  FireScene() {
    SeedRandom(11);
    client.floor = true;
    client.wall = true;
    client.wallX = 600;
    client.hitSurface = drev::test::kWallSurface;
    host.soundMgr = &sounds;
    mgr.SetHost(&host);
    mgr.Init(&client);
    ClientPhysicsState::Normal().SetFrameTime(kStep);
    ClientPhysicsState::Liquid().SetFrameTime(kStep);
    shooter = client.AddObject(KRVector{0, 50, 0});
    WeaponFX shot;
    shot.shooter = shooter;
    shot.weaponId = 0;
    shot.ammoId = 0;
    shot.surfaceType = drev::test::kWallSurface;
    shot.flags = WFX_SENT | WFX_IGNORE_SILENCED_FIRE_SOUND | WFX_IGNORE_ALT_FIRE_SOUND;
    shot.clientId = 3;
    shot.startPos = KRVector{0, 50, 0};
    shot.impactPos = KRVector{600, 50, 0};
    shot.normal = KRVector{-1, 0, 0};
    GameMessageWriter w;
    w.U8(SFX_WEAPON);
    WriteWeaponFX(w, shot);
    bytes.assign(w.Data(), w.Data() + w.Size());
    msg = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
  }
  ~FireScene() {
    mgr.RemoveAll();
    msg->Release();
  }
  drev::test::EffectData data;
  SfxTestClient client;
  SfxTestHost host;
  QuietSounds sounds;
  CSFXMgr mgr;
  ObjectHandle shooter = 0;
  std::vector<uint8_t> bytes;
  drev::compat::MessageBuffer* msg = nullptr;
};

// The same sub-effects from structs filled once, in one dense array.
struct DirectFire {
  explicit DirectFire(FireScene& s) : scene(s) {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    const CFXButeMgr* fx = CFXButeMgr::Instance();
    const WeaponRecord* weapon = weapons->GetWeapon(0);
    const AmmoRecord* ammo = weapons->GetAmmo(0);
    const KRVector start{0, 50, 0}, impact{600, 50, 0}, normal{-1, 0, 0}, dir{1, 0, 0};
    s.client.RotationFromForwardUp(shotRot, dir, KRVector{0, 1, 0});
    s.client.RotationFromForwardUp(surfaceRot, normal, KRVector{0, 1, 0});
    shell.rRot = shotRot;
    shell.vStartPos = start + dir * weapon->fHHBreachOffset;
    shell.nAmmoId = 0;
    muzzle.pWeapon = weapon;
    muzzle.hParent = s.shooter;
    muzzle.vPos = start;
    muzzle.rRot = shotRot;
    mark.vPos = impact;
    mark.rRot = surfaceRot;
    mark.fScale = ammo->pImpactFX->fMarkScale;
    mark.nSurfaceType = drev::test::kWallSurface;
    tracer.vStartPos = start;
    tracer.vEndPos = impact;
    tracer.pTracerFX = ammo->pTracerFX;
    beam.vStartPos = start;
    beam.vEndPos = impact;
    beam.pBeamFX = ammo->pFireFX->pBeamFX[0];
    debris.rRot = surfaceRot;
    debris.vPos = impact;
    debris.nDebrisId = 0;
    const ScaleFXRecord* flare = fx->GetScaleFXByName("Flare");
    const ScaleFXRecord* glint = fx->GetScaleFXByName("Glint");
    for (int k = 0; k < 2; ++k) {
      const ScaleFXRecord* r = k == 0 ? flare : glint;
      BSCREATESTRUCT& b = scale[k];
      b.rRot = surfaceRot;
      b.vPos = impact + dir * r->fDirOffset;
      b.dwFlags = 0x205;
      b.vInitialScale = r->vInitialScale;
      b.vFinalScale = r->vFinalScale;
      b.vInitialColor = r->vInitialColor;
      b.vFinalColor = r->vFinalColor;
      b.fLifeTime = r->fLifeTime;
      b.fInitialAlpha = r->fInitialAlpha;
      b.fFinalAlpha = r->fFinalAlpha;
      b.bUseUserColors = true;
      std::strcpy(b.szFile, r->szFile);
    }
    const PShowerFXRecord* grit = fx->GetPShowerFXByName("Grit");
    shower.vPos = impact;
    shower.vDir = normal * grit->fMaxVel;
    shower.vColor1 = grit->vColor1;
    shower.vColor2 = grit->vColor2;
    shower.nParticles = static_cast<uint8_t>(grit->nMaxParticles);
    shower.fDuration = grit->fMaxDuration;
    std::strcpy(shower.szTexture, grit->szTexture);
    const DLightFXRecord* pop = fx->GetDLightFXByName("Pop");
    light.vColor = pop->vColor;
    light.vPos = impact;
    light.fMinRadius = pop->fMinRadius;
    light.fMaxRadius = pop->fMaxRadius;
    light.fRampUpTime = pop->fRampUpTime;
    light.fMaxTime = pop->fMaxTime;
    light.fMinTime = pop->fMinTime;
    light.fRampDownTime = pop->fRampDownTime;
    light.dwFlags = 65;
    poly.vPos = impact;
    poly.vNormal = normal;
    poly.vDir = dir;
    poly.record = *fx->GetPolyDebrisFXByName("Shards");
  }
  ~DirectFire() {
    for (CSpecialFX* fx : live) {
      fx->Term();
      delete fx;
    }
  }
  template <typename T>
  void Make(const SFXCREATESTRUCT& cs, bool updateOnce = false) {
    auto* fx = new T();
    if (fx->Init(&cs) && fx->CreateObject(&scene.client)) {
      if (updateOnce) fx->Update();
      live.push_back(fx);
    } else {
      fx->Term();
      delete fx;
    }
  }
  void Shot() {
    Make<CShellCasingFX>(shell);
    Make<CMuzzleFlashFX>(muzzle);
    Make<CMarkSFX>(mark);
    Make<CTracerFX>(tracer, true);
    Make<CBeamFX>(beam);
    Make<CDebrisFX>(debris);
    Make<CBaseScaleFX>(scale[0], true);
    Make<CBaseScaleFX>(scale[1], true);
    Make<CParticleShowerFX>(shower);
    Make<CParticleShowerFX>(shower);
    Make<CDynamicLightFX>(light);
    Make<CPolygonDebrisFX>(poly);
  }
  void Update() {
    for (size_t i = 0; i < live.size();) {
      if (live[i]->Update()) {
        ++i;
        continue;
      }
      live[i]->Term();
      delete live[i];
      live[i] = live.back();
      live.pop_back();
    }
  }
  FireScene& scene;
  KRRotation shotRot, surfaceRot;
  SHELLCREATESTRUCT shell;
  MUZZLEFLASHCREATESTRUCT muzzle;
  MARKCREATESTRUCT mark;
  TRCREATESTRUCT tracer;
  BEAMCREATESTRUCT beam;
  DEBRISCREATESTRUCT debris;
  BSCREATESTRUCT scale[2];
  PARTICLESHOWERCREATESTRUCT shower;
  DLCREATESTRUCT light;
  POLYDEBRISCREATESTRUCT poly;
  std::vector<CSpecialFX*> live;
};

uint64_t g_routerAllocs = 0, g_directAllocs = 0, g_shots = 0;

// Ten seconds of fire: a shot whenever 20 a second are due.
template <typename Fire, typename Update>
void TenSeconds(SfxTestClient& client, Fire fire, Update update) {
  int shots = 0;
  for (int step = 1; step <= 900; ++step) {
    client.time += kStep;
    const int due = step * 20 / 90;
    while (shots < due) {
      fire();
      ++shots;
    }
    update();
  }
}

using drev::bench::CountedAllocations;

void BM_AutomaticFireThroughRouter(benchmark::State& state) {
  FireScene scene;
  if (scene.data.loaded != 1) {
    state.SkipWithError("the effect data did not load");
    return;
  }
  auto run = [&] {
    TenSeconds(
        scene.client,
        [&] {
          scene.msg->ResetReader(scene.bytes.data(), scene.bytes.size());
          scene.mgr.HandleSFXMsg(0, scene.msg);
        },
        [&] { scene.mgr.UpdateSpecialFX(); });
  };
  run();  // warm
  g_routerAllocs = CountedAllocations(run);
  for (auto _ : state) run();
}

void BM_AutomaticFireDirect(benchmark::State& state) {
  FireScene scene;
  if (scene.data.loaded != 1) {
    state.SkipWithError("the effect data did not load");
    return;
  }
  DirectFire direct(scene);
  auto run = [&] { TenSeconds(scene.client, [&] { direct.Shot(); }, [&] { direct.Update(); }); };
  run();
  g_directAllocs = CountedAllocations(run);
  g_shots = 200;
  for (auto _ : state) run();
}

BENCHMARK(BM_UpdateSpecialFX)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DenseUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_AutomaticFireThroughRouter)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(3);
BENCHMARK(BM_AutomaticFireDirect)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  UpdateScene scene;
  g_update = &scene;
  g_liveEffects = scene.dense.size();
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double mgr = reporter.Seconds("BM_UpdateSpecialFX"), dense = reporter.Seconds("BM_DenseUpdate");
  const double routed = reporter.Seconds("BM_AutomaticFireThroughRouter"),
               direct = reporter.Seconds("BM_AutomaticFireDirect");
  bool fireOk = false;
  double fireRatio = 0;
  if (routed > 0 && direct > 0) {
    fireRatio = routed / direct;
    // The router's path makes one weapon effect a shot on top of the same sub-effects.
    fireOk = fireRatio <= kFireGoal && g_routerAllocs <= g_directAllocs + g_shots;
    std::printf("\nAutomatic fire, 10 s at 20 shots/s in 90 Hz steps: router %.2f ms, direct %.2f ms; allocations "
                "%llu through the router, %llu direct, %llu shots\n",
                routed * 1e3, direct * 1e3, static_cast<unsigned long long>(g_routerAllocs),
                static_cast<unsigned long long>(g_directAllocs), static_cast<unsigned long long>(g_shots));
  }
  if (mgr > 0 && dense > 0) {
    const double ratio = mgr / dense;
    std::printf("UpdateSpecialFX over %zu live effects: manager %.1f us, dense loop %.1f us\n", g_liveEffects,
                mgr * 1e6, dense * 1e6);
    std::printf("Automatic fire vs direct sub-effects: ratio %.2f, goal <= %.2f, %s\n", fireRatio, kFireGoal,
                fireOk ? "PASS" : "SHORT");
    std::printf("UpdateSpecialFX vs dense loop: ratio %.2f, goal <= %.2f, %s\n", ratio, kUpdateGoal,
                ratio <= kUpdateGoal && g_liveEffects >= 2000 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
