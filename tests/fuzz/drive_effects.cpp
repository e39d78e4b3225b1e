// The effect messages a server sends its clients: each input is one special-effect message
// (its SFX id, then the fields) routed by the client's effect manager over the effect test
// data, the effects it made stepped for a second, then cleared.
#include <cstring>

#include "engine/server/message_buffer.h"
#include "fuzz/fuzz_readers.h"
#include "game/drev/client/sfx/sfx_test_client.h"
#include "game/drev/client/sfx/sfx_test_data.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace drev::fuzz {

namespace {

// Sets up one effect manager with a test client whose wall stands at x = 600, and keeps it for all
// inputs. DriveEffectMessages initialises the manager again, fixes the random seed, routes one
// message, steps 60 frames and removes the effects. RemoveAll must leave the lists empty, or
// effects of one input would be counted for the next. The outcome tells whether the message made
// an effect.
struct EffectWorld {
  EffectWorld() {
    client.wall = true;
    client.wallX = 600;
    client.hitSurface = test::kWallSurface;
    server = client.AddObject(KRVector{0, 50, 0}, 1);
    mgr.SetHost(&host);
    mgr.Init(&client);
  }
  // Members are destroyed in reverse order, so the manager goes before the host and the client it
  // holds pointers to.
  test::EffectData data;
  test::SfxTestClient client;
  test::SfxTestHost host;
  CSFXMgr mgr;
  ObjectHandle server = 0;
};

int LiveEffects(CSFXMgr& mgr) {
  int n = 0;
  // The total runs over the lists of all effect ids, so an effect is counted whichever list it
  // went to.
  for (int id = 0; id < CSFXMgr::kNumSFXLists; ++id) n += static_cast<int>(mgr.List(id).Count());
  return n;
}

std::string Message(uint8_t id, const GameMessageWriter& body) {
  std::string s(1, static_cast<char>(id));
  s.append(reinterpret_cast<const char*>(body.Data()), body.Size());
  return s;
}

}  // namespace

Outcome DriveEffectMessages(const uint8_t* data, size_t size) {
  static EffectWorld world;
  world.mgr.Init(&world.client);
  // A fixed seed makes an input give the same random choices on each run, so a failure can be
  // repeated.
  SeedRandom(3);
  auto* msg = compat::MessageBuffer::CreateReader(data, size);
  world.mgr.HandleSFXMsg(world.server, msg);
  msg->Release();
  // Counted before the steps, because a short effect such as the 0.2 second lightning seed may be
  // gone after a second.
  const bool made = LiveEffects(world.mgr) > 0;
  for (int i = 0; i < 60; ++i) {
    world.client.time += 1.0f / 60;
    world.mgr.UpdateSpecialFX();
  }
  world.mgr.RemoveAll();
  Check(LiveEffects(world.mgr) == 0, "every effect goes on RemoveAll");
  return made ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> EffectMessagesSeeds() {
  std::vector<Seed> seeds;
  GameMessageWriter w;
  WeaponFX shot;
  shot.weaponId = 0;
  shot.ammoId = 0;
  shot.surfaceType = test::kWallSurface;
  shot.flags = WFX_SENT | WFX_IGNORE_SILENCED_FIRE_SOUND | WFX_IGNORE_ALT_FIRE_SOUND;
  shot.clientId = 3;
  // The shot starts where EffectWorld puts the server object and ends on its wall at x = 600, with
  // the normal pointing back along the path.
  shot.startPos = KRVector{0, 50, 0};
  shot.impactPos = KRVector{600, 50, 0};
  shot.normal = KRVector{-1, 0, 0};
  WriteWeaponFX(w, shot);
  seeds.push_back({"weapon-shot.bin", Message(SFX_WEAPON, w)});
  const std::string whole = Message(SFX_WEAPON, w);
  // The id and the first 10 bytes of the body remain.
  seeds.push_back({"weapon-shot-cut.bin", whole.substr(0, 11), true});

  // One writer serves all seeds, so it must be cleared before each new body; otherwise the bytes
  // would follow those of the last one.
  w.Clear();
  ParticleSystemFXBody ps;
  ps.dims = KRVector{10, 10, 10};
  ps.particlesPerSecond = 30;
  ps.particleLifetime = 1;
  ps.particleRadius = 640;
  std::strcpy(ps.texture, "Fx\\Dust.dtx");
  WriteParticleSystemFX(w, ps);
  seeds.push_back({"particle-system.bin", Message(SFX_PARTICLESYSTEM, w)});
  // At 1/60 second a step this asks for about 1.7e28 particles, more than a 64-bit integer can
  // hold.
  ps.particlesPerSecond = 1e30f;
  w.Clear();
  WriteParticleSystemFX(w, ps);
  seeds.push_back({"particle-rate-past-any-budget.bin", Message(SFX_PARTICLESYSTEM, w), true});

  w.Clear();
  LightningFXBody bolt;
  bolt.end = KRVector{0, 200, 0};
  bolt.lifetime = 0.2f;
  bolt.maxDelay = 0.5f;
  bolt.numSegments = 8;
  bolt.createLight = 1;
  WriteLightningFX(w, bolt);
  seeds.push_back({"lightning.bin", Message(SFX_LIGHTNING, w)});

  w.Clear();
  SteamFXBody steam;
  steam.range = 100;
  steam.particleVelocity = 50;
  steam.particleCount = 3;
  steam.createDelta = 0.1f;
  std::strcpy(steam.soundName, "Snd\\Hiss.wav");
  WriteSteamFX(w, steam);
  seeds.push_back({"steam.bin", Message(SFX_STEAM, w)});
  // Its whole batch on every step, of particles that outlive the second: the store's share.
  steam.range = 1000;
  // At this speed a particle needs 1000 seconds to cover its range, and 255 a step over 60 steps
  // ask for 15,300 in all.
  steam.particleVelocity = 1;
  steam.particleCount = 255;
  steam.createDelta = 0;
  steam.startScale = steam.endScale = 1;
  w.Clear();
  WriteSteamFX(w, steam);
  seeds.push_back({"steam-batch-every-step-outliving-the-run.bin", Message(SFX_STEAM, w), true});

  w.Clear();
  DebrisFX debris;
  debris.position = KRVector{10, 40, 0};
  debris.debrisId = 0;
  WriteDebrisFX(w, debris);
  seeds.push_back({"debris.bin", Message(SFX_DEBRIS, w)});

  w.Clear();
  LaserTriggerFX laser;
  laser.dims = KRVector{10, 50, 50};
  laser.alpha = 0.5f;
  WriteLaserTriggerFX(w, laser);
  seeds.push_back({"laser-trigger.bin", Message(SFX_LASERTRIGGER, w)});
  // Only the size changes; the rest of the trigger stays as in the sound seed.
  laser.dims = KRVector{};
  w.Clear();
  WriteLaserTriggerFX(w, laser);
  seeds.push_back({"laser-trigger-without-dims.bin", Message(SFX_LASERTRIGGER, w), true});
  w.Clear();
  PolyGridFXBody grid;
  grid.dims = KRVector{64, 8, 64};
  grid.color1 = 0xF800;
  grid.color2 = 0x001F;
  grid.xScaleMin = grid.yScaleMin = 1;
  grid.xScaleMax = grid.yScaleMax = 2;
  grid.xScaleDuration = grid.yScaleDuration = 0.5f;
  grid.alpha = 0.8f;
  std::strcpy(grid.texture, "Fx\\Water.dtx");
  grid.numPolies = 0x7fff;
  grid.plasmaType = 1;
  for (uint8_t& rate : grid.ringRate) rate = 40;
  WritePolyGridFX(w, grid);
  seeds.push_back({"poly-grid.bin", Message(SFX_POLYGRID, w)});
  // Written by hand as an id byte and two body bytes, since no writer is used for this id.
  seeds.push_back({"unrouted-id.bin", std::string("\x0b\x01\x02", 3), true});
  return seeds;
}

}  // namespace drev::fuzz
