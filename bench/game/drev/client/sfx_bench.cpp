// The effect manager's cost. (1) UpdateSpecialFX over 2,000 live effects of mixed kinds
// against a plain loop calling the same Update on the same effects held in one dense array;
// goal within 1.25x. (2) Automatic fire, 20 shots a second for 10 s in 90 Hz client steps
// with every sub-effect on: each shot's weapon effect made through its message, the router,
// the records and the manager, against the same sub-effects made from create structs filled
// in advance and updated in one dense array; goal within 1.5x, and no allocation per step
// beyond the effects themselves. Each pair is timed in alternating turns, the figure being
// the median ratio over the turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "alternating_turns.h"
#include "counted_allocations.h"
#include "drev/client/sfx/base_particle_system_fx.h"
#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/debris_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "engine/server/message_buffer.h"
#include "drev/shared/fx_bute_mgr.h"
#include "game/drev/client/sfx/sfx_test_client.h"
#include "game/drev/client/sfx/sfx_test_data.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/muzzle_flash_fx.h"
#include "drev/client/sfx/particle_emitters_fx.h"
#include "drev/client/sfx/ribbon_fx.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/shell_casing_fx.h"
#include "drev/shared/sound_mgr.h"
#include "drev/client/sfx/steam_mark_fx.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::SfxTestClient;
using drev::test::SfxTestHost;

constexpr double kUpdateGoal = 1.25;
constexpr double kFireGoal = 1.5;
// One client step in seconds. It is given to the physics states as the frame time and added to the
// client's clock, so the two advance together.
constexpr float kStep = 1.0f / 90;

// A sound manager that plays nothing and keeps nothing.
class QuietSounds : public CGameSoundMgr {
 public:
  // Each play returns a new non-zero number, so a caller that keeps the result sees a distinct
  // sound each time.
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
    // Lifetimes of a million seconds, here and below, keep effects from expiring during the run.
    // That matters because the dense array holds bare pointers to them, and one the manager
    // removed would leave its pointer dangling.
    beam.fDuration = 1e6f;
    beam.fWidth = 2;
    // The followed objects are shared: effects of different kinds created with the same index hang
    // on the same object, which is how 600 objects serve more followers than that.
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
      // The struct carries the address of the scene's own record. The destructor removes the
      // effects before the members go, so the record is still there for as long as they are.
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
    // Collects the live effects only after all of them have been created, walking the manager's
    // lists by id and skipping empty slots. The pointers are borrowed: the manager still owns the
    // effects.
    for (int id = 0; id < CSFXMgr::kNumSFXLists; ++id) {
      CSFXList& list = mgr.List(id);
      for (uint32_t i = 0; i < list.Capacity(); ++i)
        if (CSpecialFX* fx = list.Get(i)) dense.push_back(fx);
    }
  }
  ~UpdateScene() {
    // Effects go first, while the client, host, beam record and followed objects still exist. The
    // factories are static to the manager class and would outlast this scene, so they are cleared
    // as well.
    mgr.RemoveAll();
    for (uint8_t id : {SFX_CHARACTER, SFX_NODELINES, SFX_BODY}) CSFXMgr::SetFactory(id, nullptr);
  }
  // Lifts each followed object by 0.01 a step, so followers have a changed position to copy. Both
  // sides of a turn call it, which puts its cost equally on each.
  void Tick() {
    client.time += kStep;
    for (ObjectHandle s : servers) client.Find(s)->pos.y += 0.01f;
  }

  SfxTestClient client;
  SfxTestHost host;
  CSFXMgr mgr;
  BeamFXRecord beam;
  std::vector<ObjectHandle> servers;
  // Not owned here; the effects are deleted through the manager's RemoveAll, not through this
  // array.
  std::vector<CSpecialFX*> dense;
};

// Points at a local of main, which stays alive until the benchmarks have finished.
UpdateScene* g_update = nullptr;
size_t g_liveEffects = 0;

drev::bench::AlternatingTurns& g_updateTurns = drev::bench::Turns("update");
drev::bench::AlternatingTurns& g_fireTurns = drev::bench::Turns("fire");

// Each turn: 20 client steps through the manager and 20 over the dense array (the side that
// goes first alternates), the same effects advancing on both sides.
void BM_UpdateSpecialFX(benchmark::State& state) {
  constexpr int kSteps = 20;
  g_update->mgr.Init(&g_update->client);  // the current manager again after the fire scenes
  int dead = 0;
  for (auto _ : state) {
    g_updateTurns.Turn(
        [&] {
          for (int i = 0; i < kSteps; ++i) {
            g_update->Tick();
            // Counting the false returns keeps the result of Update in use. An effect that reports
            // its end is not taken out of the array, since the manager owns it.
            for (CSpecialFX* fx : g_update->dense) dead += fx->Update() ? 0 : 1;
          }
        },
        [&] {
          for (int i = 0; i < kSteps; ++i) {
            g_update->Tick();
            g_update->mgr.UpdateSpecialFX();
          }
        },
        kSteps, kSteps);
  }
  benchmark::DoNotOptimize(dead);
}

// ---- (2) automatic fire ----

// The burst sprays a grid of 20 points on the wall, 12 units apart, so marks never crowd (a
// crowded spot makes no new mark, which only the manager's side would see).
constexpr int kSprayPoints = 20;
// Rows of five: shot 7 gives row 1, column 2, that is (600, 38, 0), and shot 27 lands on the same
// point. Heights run from 26 to 62 and z from -24 to 24. The x of 600 has to agree with the wall
// the fire scenes set up.
KRVector SprayPoint(int shot) {
  const int k = shot % kSprayPoints;
  return KRVector{600, 26.0f + 12.0f * static_cast<float>(k / 5), -24.0f + 12.0f * static_cast<float>(k % 5)};
}

// A world for one side of the fire benchmark, with a floor and a wall at x 600. The 20 shot
// messages are encoded once in the constructor, differing only in the impact point, so firing
// later costs reading and routing but no writing.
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
    shot.normal = KRVector{-1, 0, 0};
    for (int k = 0; k < kSprayPoints; ++k) {
      shot.impactPos = SprayPoint(k);
      GameMessageWriter w;
      // The effect id goes in front of the weapon data, because HandleSFXMsg receives the whole
      // message and has to tell from it which effect to make.
      w.U8(SFX_WEAPON);
      // The writer lives for one round of the loop, so its bytes are copied into the scene's own
      // storage.
      WriteWeaponFX(w, shot);
      bytes[k].assign(w.Data(), w.Data() + w.Size());
    }
    // One reader serves all shots. Fire points it at the next message's bytes, so no reader has to
    // be created per shot.
    msg = drev::compat::MessageBuffer::CreateReader(bytes[0].data(), bytes[0].size());
  }
  // The next shot's message through the router.
  void Fire() {
    // The counter runs on across turns and wraps over the 20 messages, so shot 20 sends the first
    // one again.
    const std::vector<uint8_t>& b = bytes[fired++ % kSprayPoints];
    msg->ResetReader(b.data(), b.size());
    mgr.HandleSFXMsg(0, msg);
  }
  ~FireScene() {
    // Effects are removed while the client and sounds still exist, and the reader is released
    // before the byte buffers it points into are destroyed.
    mgr.RemoveAll();
    msg->Release();
  }
  SfxTestClient client;
  SfxTestHost host;
  QuietSounds sounds;
  CSFXMgr mgr;
  ObjectHandle shooter = 0;
  std::vector<uint8_t> bytes[kSprayPoints];
  drev::compat::MessageBuffer* msg = nullptr;
  int fired = 0;
};

// The same sub-effects from structs filled once, in one dense array.
struct DirectFire {
  // Fills each struct once from the weapon, ammo and effect records, so a shot later needs no
  // lookup. The record pointers are used without a check: the effect data must be loaded and must
  // contain the names asked for below.
  explicit DirectFire(FireScene& s) : scene(s) {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    const CFXButeMgr* fx = CFXButeMgr::Instance();
    // Weapon 0 and ammo 0, the same ids that FireScene writes into its messages; both sides must
    // use the same records to be comparable.
    const WeaponRecord* weapon = weapons->GetWeapon(0);
    const AmmoRecord* ammo = weapons->GetAmmo(0);
    // Fixed geometry along +x: a shot from (0, 50, 0) to the wall at 600. Only the mark is moved
    // to the spray points later; the other effects keep this impact.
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
      // The sprite is shifted along the shot's direction by the record's offset: an offset of -2
      // would put it at x 598, in front of the wall.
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
    // The shower leaves along the wall's normal at the record's top speed, so a speed of 100 gives
    // (-100, 0, 0), back toward the shooter.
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
    // The polygon debris record is copied into the struct, whereas the tracer and beam structs
    // above hold pointers to theirs.
    poly.record = *fx->GetPolyDebrisFXByName("Shards");
  }
  // Effects still alive at the end are shut down and freed here, since no manager knows about
  // them. The scene must outlive this object, which the order of declaration in BM_AutomaticFire
  // ensures.
  ~DirectFire() {
    for (CSpecialFX* fx : live) {
      fx->Term();
      delete fx;
    }
  }
  // Makes one effect through Init, then CreateObject, which is skipped if Init fails. On failure
  // the effect is terminated and deleted and never enters the array. With updateOnce it gets a
  // first Update straight away, whose result is ignored; an effect that has ended is picked up by
  // the next regular Update.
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
  // Twelve effects a shot, counting both sprites and both showers, so ten seconds of fire asks for
  // 200 x 12 = 2,400.
  void Shot() {
    Make<CShellCasingFX>(shell);
    Make<CMuzzleFlashFX>(muzzle);
    // The mark is the one struct changed per shot, so successive marks land on different points of
    // the grid as they do on the router's side.
    mark.vPos = SprayPoint(fired++);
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
      // The last effect fills the gap and the index stays put, so the moved effect still gets its
      // update in this step. With A, B, C and B ending, C moves to slot 1 and is updated next. If
      // the ended effect is the last one, the assignment changes nothing and the pop removes it.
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
  // Owns its effects: they leave only through Update or the destructor, each of which calls Term
  // before deleting.
  std::vector<CSpecialFX*> live;
  int fired = 0;
};

// Allocations over ten seconds of fire, in the shots and in the client steps.
struct FireAllocations {
  // Kept apart because only the step counts are held to the goal; the router's shots also make a
  // weapon effect of their own.
  uint64_t shots = 0, steps = 0;
};
FireAllocations g_routerAllocs, g_directAllocs;

// Ten seconds of fire: a shot whenever 20 a second are due.
template <typename Fire, typename Update>
void TenSeconds(SfxTestClient& client, Fire fire, Update update) {
  int shots = 0;
  for (int step = 1; step <= 900; ++step) {
    client.time += kStep;
    // Whole-number arithmetic on the step index, so no rounding error builds up: step 4 gives 0,
    // step 5 gives 1, step 9 gives 2 and step 900 gives 200.
    const int due = step * 20 / 90;
    while (shots < due) {
      fire();
      ++shots;
    }
    // Runs after the shots, so an effect made in this step is also updated in it.
    update();
  }
}

using drev::bench::CountedAllocations;

// The same ten seconds, with each shot and each step wrapped in its own count and added to the
// matching total. The loop around them is not counted.
template <typename Fire, typename Update>
FireAllocations CountedTenSeconds(SfxTestClient& client, Fire fire, Update update) {
  FireAllocations counted;
  TenSeconds(client, [&] { counted.shots += CountedAllocations(fire); },
             [&] { counted.steps += CountedAllocations(update); });
  return counted;
}

// Each turn: ten seconds of fire through the router and ten seconds of the same
// sub-effects made directly (the side that goes first alternates), each side in a world of
// its own (its client, manager and marks) over the same records.
void BM_AutomaticFire(benchmark::State& state) {
  // Declared first so that it is destroyed last: the direct structs hold pointers to the loaded
  // records.
  drev::test::EffectData data;
  if (data.loaded != 1) {
    state.SkipWithError("the effect data did not load");
    return;
  }
  FireScene routedScene, directScene;
  DirectFire direct(directScene);
  auto routedShot = [&] { routedScene.Fire(); };
  auto routedStep = [&] { routedScene.mgr.UpdateSpecialFX(); };
  auto directShot = [&] { direct.Shot(); };
  auto directStep = [&] { direct.Update(); };
  auto routed = [&] {
    // Each side makes its own manager current before it fires, because the other side's run has
    // left a different one in place. The scenes are not emptied between runs, so effects still
    // alive carry over into the next ten seconds.
    routedScene.mgr.Init(&routedScene.client);
    TenSeconds(routedScene.client, routedShot, routedStep);
  };
  auto made = [&] {
    directScene.mgr.Init(&directScene.client);
    TenSeconds(directScene.client, directShot, directStep);
  };
  // One uncounted run each lets containers grow and the number of live effects settle before
  // allocations are counted.
  routed();  // warm
  made();
  routedScene.mgr.Init(&routedScene.client);
  // Allocations are counted in a run of their own before the timed loop, so the counting adds
  // nothing to the measured times.
  g_routerAllocs = CountedTenSeconds(routedScene.client, routedShot, routedStep);
  directScene.mgr.Init(&directScene.client);
  g_directAllocs = CountedTenSeconds(directScene.client, directShot, directStep);
  // The baseline comes first and the subject second. No step counts are passed, so the times are
  // for the whole ten seconds.
  for (auto _ : state) g_fireTurns.Turn(made, routed);
}

// The update benchmark is registered ahead of the fire one. Its 15 turns run 20 steps on each
// side, so the 2,000 effects are advanced 600 steps in all.
BENCHMARK(BM_UpdateSpecialFX)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_AutomaticFire)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  // Built before the benchmarks start, so creating 2,000 effects falls outside any timing.
  UpdateScene scene;
  g_update = &scene;
  g_liveEffects = scene.dense.size();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nUpdateSpecialFX over %zu live effects: manager %.1f us a step, dense loop %.1f us\n", g_liveEffects,
              g_updateTurns.MedianSubjectSeconds() * 1e6, g_updateTurns.MedianBaselineSeconds() * 1e6);
  // The client steps allocate nothing beyond what the same effects allocate when updated
  // directly; the shots add the router's one weapon effect each.
  const bool allocOk = g_routerAllocs.steps <= g_directAllocs.steps;
  // The fire times are scaled by 1e3 into milliseconds for a full run of ten seconds, unlike the
  // update times above, which are microseconds for a single step.
  std::printf("Automatic fire, 10 s at 20 shots/s in 90 Hz steps: router %.2f ms, direct %.2f ms; allocations in "
              "the 200 shots %llu through the router, %llu direct; in the 900 steps %llu through the manager, %llu "
              "direct, goal no more, %s\n",
              g_fireTurns.MedianSubjectSeconds() * 1e3, g_fireTurns.MedianBaselineSeconds() * 1e3,
              static_cast<unsigned long long>(g_routerAllocs.shots), static_cast<unsigned long long>(g_directAllocs.shots),
              static_cast<unsigned long long>(g_routerAllocs.steps), static_cast<unsigned long long>(g_directAllocs.steps),
              allocOk ? "PASS" : "SHORT");
  drev::bench::PrintTurnsGoal("UpdateSpecialFX over 2,000 live effects vs a dense loop", g_updateTurns,
                              drev::bench::Ratio::kSubjectOverBaseline, kUpdateGoal);
  drev::bench::PrintTurnsGoal("Automatic fire through the router vs direct sub-effects", g_fireTurns,
                              drev::bench::Ratio::kSubjectOverBaseline, kFireGoal);
  // Missed goals are reported in the text alone; the exit code stays 0.
  return 0;
}
