// The game at scale: the stress level (tests/support/demo/stress_level.h) with 8, 16, 32 and
// 64 human AIs, played headless through the engine server, the game's server shell and the
// game's client shell for a fixed number of 60 Hz steps after a warm-up. The player stands in
// the middle firing the demo pistol ten rounds a second at the humans and the crates (its
// hit scans make the impacts, tracers and shells of every shot); the guards patrol and fight
// the player and the other side. Characters take no damage, so the fight goes on.
//
// Per size: the server step (engine tick: the server shell, the level objects, the AIs) and
// the client game step (the effect messages the step sent, handed to the client shell, and
// its update: effects and interface) per frame, on the thread's CPU clock (the machine is
// shared); the same level with the humans frozen in place (no command, every reaction
// "Nothing": their senses still poll) as the baseline; the allocations of the steady steps,
// server and client; and the growth of the server step from 16 to 64 AIs. Goals last.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_volumes.h"
#include "app/base/alloc_stats.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/character_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/message_buffer.h"
#include "engine/server/spatial_query_collision.h"
#include "game/drev/client/shell_test_client.h"
#include "drev/client/game_client_shell.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"
#include "support/demo/stress_level.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"
#include "support/world/model_scene.h"
#include "alternating_turns.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

namespace {

constexpr int kSizes[] = {8, 16, 32, 64};
constexpr int kWarmSteps = 900;  // every human hit at least once, every pool grown
constexpr int kRounds = 3, kStepsPerRound = 200;
constexpr float kStep = 1.0f / 60.0f;
constexpr double kServerGoalMs = 2.0, kClientGoalMs = 1.0, kGrowthGoal = 4.5;

// The player as the AIs sense it: a good character.
class StressPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetGood() { alignment_ = ALIGN_GOOD; }
};

}  // namespace

using CPlayerObj = StressPlayer;
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, 0)

namespace {

// The engine server, keeping the effect messages a step sends for the client step: the
// bytes of each, with the object it is about, in storage kept from step to step.
class StressEngine : public drev::test::GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  void PrintToConsole(const char*, ...) override { ++consoleLines; }
  IKRMessage* StartSpecialEffectMessage(BaseClass* object) override {
    effect_ = true;
    effectObject_ = object ? object->GetHandle() : 0;
    return GameDataEngine::StartSpecialEffectMessage(object);
  }
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector* pos) override {
    effect_ = true;
    effectObject_ = 0;
    return GameDataEngine::StartInstantSpecialEffectMessage(pos);
  }
  IKRMessage* StartMessage(ClientRecord* client, uint8_t id) override {
    effect_ = false;
    return GameDataEngine::StartMessage(client, id);
  }
  IKRMessage* StartMessageToObject(BaseClass* sender, ObjectHandle recipient, uint32_t id) override {
    effect_ = false;
    return GameDataEngine::StartMessageToObject(sender, recipient, id);
  }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    if (effect_) {
      effect_ = false;
      const auto* written = dynamic_cast<drev::compat::MessageBuffer*>(msg);
      uint64_t n = 0;
      const uint8_t* bytes = written ? written->GetWrittenBytes(&n) : nullptr;
      if (bytes && n) {
        sent.push_back({effectObject_, bytes_.size(), static_cast<size_t>(n)});
        bytes_.insert(bytes_.end(), bytes, bytes + n);
      }
    }
    return GameDataEngine::EndMessage2(msg, flags);
  }
  struct Sent {
    ObjectHandle object;
    size_t offset, length;
  };
  const uint8_t* Bytes(const Sent& s) const { return bytes_.data() + s.offset; }
  void Reserve() {
    sent.reserve(1 << 14);
    bytes_.reserve(1 << 21);
  }
  void Clear() {
    sent.clear();
    bytes_.clear();
  }

  std::vector<Sent> sent;
  uint64_t consoleLines = 0;

 private:
  std::vector<uint8_t> bytes_;
  bool effect_ = false;
  ObjectHandle effectObject_ = 0;
};

// The client engine of the test tree, its sounds and objects counted instead of listed: the
// lists would grow with every shot, and they are the bench's, not the game's.
class StressClient : public drev::test::ShellTestClient {
 public:
  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct*) override {
    if (out) *out = nextObject;
    return out;
  }
  KRRESULT RemoveObject(ObjectHandle) override { return KR_OK; }
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (!info) return KR_MISSING_OUTPUT;
    ++soundsPlayed;
    info->soundHandle = 1;
    return KR_OK;
  }
  uint64_t soundsPlayed = 0;
};

drev::test::GameDataFiles Files(int humans, bool frozen) {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::StressAttributeFiles()) files[name] = text;
  files["Attributes/AnimationsHuman.txt"] = drev::test::DemoHumanAnimationScript();
  files[std::string("WORLDS/") + drev::test::kStressWorldName + ".dat"] = drev::test::StressLevelBytes(humans, frozen);
  return files;
}

struct Figures {
  double serverMs = 0, clientMs = 0;
  uint64_t serverAllocations = 0, clientAllocations = 0;
  int humans = 0, inVolumes = 0, effects = 0, fighting = 0;
  uint64_t shots = 0, messages = 0, errors = 0;
};

// The level loaded and played.
struct Scene {
  Scene(int humans, bool frozen) : engine(Files(humans, frozen)) {
    for (const auto& [path, spec] : drev::test::StressModelFiles()) models.AddFile(path, spec);
    // One table: the client shell's effects look at the objects the server moves.
    drev::compat::GetEngineWorlds().clientTable = drev::compat::GetEngineWorlds().serverTable;
    g_pKRServer = &engine;
    drev::compat::InstallSpatialQueryCollision();
    drev::compat::InstallServerWorldCollision();
    engine.Reserve();
    engine.SetSpawnAll(true);
    engine.SetConsoleVar("ShowTriggers", "0");
    ResetClassTestCache();
    shell = CreateGameServerShell(&engine);
    engine.SetServerShell(shell);
    drev::compat::SetGameTime(clock);
    SetInfiniteAmmo(true);
    g_bAutoSaved = 1;
    loaded = engine.LoadWorld(drev::test::kStressWorldName, 1) == KR_OK;
    engine.Tick();
    // What the first save after a level's load leaves set: the AIs run from here on.
    g_bAutoSaved = 1;
    const KRVector dims{24, 53, 24};
    ObjectCreateStruct pocs;
    std::snprintf(pocs.name, sizeof pocs.name, "Player");
    pocs.pos = drev::test::kStressPlayer;
    player = static_cast<StressPlayer*>(engine.CreateObject(&CPlayerObj_ClassRecord, &pocs));
    if (player) {
      player->SetGood();
      engine.SetObjectDims(player->GetHandle(), &dims);
      player->Destructible().SetCanDamage(false);
      gun.Init(player->GetHandle(), 0);
      const int32_t pistol = PistolId();
      gun.ObtainWeapon(pistol, CWeapons::kDefaultAmmo, 1000, false);
      gun.ChangeWeapon(pistol);
    }
    for (int i = 0; i < humans; ++i) {
      ObjectHandle h = 0;
      ObjectHandleArray found{&h, 1, 0};
      engine.FindNamedObjects(drev::test::StressHumanName(i).c_str(), found, nullptr, 1);
      auto* ai = found.count ? dynamic_cast<CAIHuman*>(engine.HandleToObject(h)) : nullptr;
      if (!ai) continue;
      ai->Destructible().SetCanDamage(false);
      Arm(ai);
      list.push_back(ai);
      KRVector p;
      engine.GetObjectPos(ai->GetHandle(), &p);
      spawned.push_back(p);
    }
    StartClient();
  }
  ~Scene() {
    if (client) {
      client->OnEngineTerm();
      DeleteClientShell(client);
    }
    engine.TeardownWorld();
    engine.SetServerShell(nullptr);
    delete shell;
    SetInfiniteAmmo(false);
    drev::compat::RemoveServerCollision();
    g_pKRServer = nullptr;
    g_bAutoSaved = 0;
  }
  static int32_t PistolId() {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    for (int32_t id = 0; weapons && id < 64; ++id) {
      const WeaponRecord* r = weapons->GetWeapon(id);
      if (r && std::strcmp(r->szName, "DemoPistol") == 0) return id;
    }
    return 0;
  }
  static void Arm(CAIHuman* h) {
    if (!h->Attachments()) return;
    CAttachmentPosition* hand = h->Attachments()->FindPosition("RightHand");
    if (!hand || !hand->attachment) return;
    CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
    if (CWeapon* w = inventory.GetCurrentWeapon()) {
      inventory.AddAmmo(w->GetAmmoId(), 1000);
      w->ReloadClip(0, -1);
    }
    h->UpdateWeapons();
  }
  void StartClient() {
    for (const auto& [path, text] : drev::test::StartUpGameData()) clientEngine.SetFile(path, text);
    for (const auto& [path, text] : drev::test::StressAttributeFiles()) clientEngine.SetFile(path, text);
    for (const auto& [path, bytes] : drev::test::DemoInterfaceFiles()) clientEngine.SetFile(path, bytes);
    client = static_cast<CGameClientShell*>(CreateClientShell(&clientEngine));
    clientOk = client->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    client->OnEnterWorld();
    client->Interface().ChangeState(GS_PLAYING);
    reader = drev::compat::MessageBuffer::CreateReader(nullptr, 0);
  }
  // Ten rounds a second from the player: at the humans in turn, every third at a crate.
  void Fire() {
    if (!player || ++fireStep % 6 != 0) return;
    KRVector from, at;
    engine.GetObjectPos(player->GetHandle(), &from);
    from.y += 20;
    ++fired;
    if (fired % 3 == 0 || list.empty()) {
      at = KRVector{static_cast<float>((fired * 97) % 2048), 10, static_cast<float>((fired * 57) % 2048)};
    } else {
      engine.GetObjectPos(list[static_cast<size_t>(fired) % list.size()]->GetHandle(), &at);
    }
    KRVector d = at - from;
    const float len = std::sqrt(VectorDot(d, d));
    if (len < 1) return;
    d = d * (1.0f / len);
    CWeapon* w = gun.GetCurrentWeapon();
    if (!w) return;
    w->ReloadClip(0, -1);
    WeaponFireInfo info;
    info.firedFrom = player->GetHandle();
    info.direction = d;
    info.firePosition = from;
    info.flashPosition = from;
    info.seed = static_cast<uint8_t>(2 + fired % 250);
    info.timestamp = static_cast<uint32_t>(clock * 1000);
    w->DoFire(info);
  }
  void ServerStep() {
    clock += kStep;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(kStep * 1000.0f);
    Fire();
    engine.Tick();
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  void ClientStep() {
    clientEngine.time = clock;
    for (const StressEngine::Sent& s : engine.sent) {
      reader->ResetReader(engine.Bytes(s), s.length);
      client->OnSpecialEffectMessage(s.object, reader);
    }
    client->PreUpdate();
    client->Update();
  }
  void Step() {
    engine.Clear();
    ServerStep();
    messages += engine.sent.size();
    ClientStep();
  }
  int InVolumes() {
    int n = 0;
    for (CAIHuman* h : list) {
      KRVector p;
      engine.GetObjectPos(h->GetHandle(), &p);
      n += CAIVolumeMgr::Instance()->FindContainingVolume(p, 64, nullptr, true) ? 1 : 0;
    }
    return n;
  }
  int Effects() {
    int n = 0;
    for (int id = 0; id < CSFXMgr::kNumSFXLists; ++id) n += static_cast<int>(client->SFXMgr().List(id).Count());
    return n;
  }

  drev::test::ModelScene models;
  StressEngine engine;
  IServerShell* shell = nullptr;
  StressPlayer* player = nullptr;
  CWeapons gun;
  std::vector<CAIHuman*> list;
  std::vector<KRVector> spawned;
  StressClient clientEngine;
  CGameClientShell* client = nullptr;
  drev::compat::MessageBuffer* reader = nullptr;
  bool loaded = false, clientOk = false;
  float clock = 1.0f;
  uint64_t fireStep = 0, fired = 0, messages = 0;
};

uint64_t TakeAllocations() {
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  uint64_t n = 0;
  for (const auto& c : counts) n += c.allocations;
  return n;
}

Figures Play(int humans, bool frozen) {
  Figures f;
  Scene scene(humans, frozen);
  f.humans = static_cast<int>(scene.list.size());
  if (!scene.loaded || !scene.clientOk || !scene.player) {
    std::printf("the stress level of %d humans did not load\n", humans);
    return f;
  }
  f.inVolumes = scene.InVolumes();
  for (int i = 0; i < kWarmSteps; ++i) scene.Step();
  const uint64_t firedBefore = scene.fired, messagesBefore = scene.messages, linesBefore = scene.engine.consoleLines;
  double bestServer = 1e9, bestClient = 1e9;
  // With VORLEN_ALLOC_SITES set, the counted round's allocation sites are reported; set to
  // "server", those of the server steps alone.
  const char* sitesSwitch = std::getenv("VORLEN_ALLOC_SITES");
  const bool sites = sitesSwitch && std::strcmp(sitesSwitch, "0") != 0;
  const bool serverSitesOnly = sites && std::strcmp(sitesSwitch, "server") == 0;
  for (int round = 0; round < kRounds; ++round) {
    double server = 0, client = 0;
    // Allocations counted over the first round, server and client apart.
    const bool count = round == 0;
    if (count) {
      drev::engine::SetAllocStatsEnabledForTest(true);
      drev::engine::SetAllocSitesEnabledForTest(sites);
      TakeAllocations();
    }
    for (int i = 0; i < kStepsPerRound; ++i) {
      scene.engine.Clear();
      double t0 = drev::bench::ThreadSeconds();
      scene.ServerStep();
      double t1 = drev::bench::ThreadSeconds();
      if (count) f.serverAllocations += TakeAllocations();
      if (count && serverSitesOnly) drev::engine::SetAllocSitesEnabledForTest(false);
      scene.messages += scene.engine.sent.size();
      t1 = drev::bench::ThreadSeconds();
      scene.ClientStep();
      const double t2 = drev::bench::ThreadSeconds();
      if (count) f.clientAllocations += TakeAllocations();
      if (count && serverSitesOnly) drev::engine::SetAllocSitesEnabledForTest(true);
      server += t1 - t0;
      client += t2 - t1;
    }
    if (count && sites) {
      std::printf("Allocation sites, %d humans%s:\n", humans, frozen ? " frozen" : "");
      drev::engine::ReportAllocStats();
      drev::engine::SetAllocSitesEnabledForTest(false);
    }
    if (count) drev::engine::SetAllocStatsEnabledForTest(false);
    bestServer = std::min(bestServer, server / kStepsPerRound);
    bestClient = std::min(bestClient, client / kStepsPerRound);
  }
  f.serverMs = bestServer * 1e3;
  f.clientMs = bestClient * 1e3;
  f.effects = scene.Effects();
  f.shots = scene.fired - firedBefore;
  f.messages = scene.messages - messagesBefore;
  f.errors = scene.engine.consoleLines - linesBefore;
  int states[64] = {};
  int moved = 0;
  for (size_t i = 0; i < scene.list.size(); ++i) {
    CAIHuman* h = scene.list[i];
    if (h->GetHumanState()) ++states[std::clamp(h->GetHumanState()->GetType(), 0, 63)];
    KRVector p;
    scene.engine.GetObjectPos(h->GetHandle(), &p);
    moved += std::hypot(p.x - scene.spawned[i].x, p.z - scene.spawned[i].z) > 32 ? 1 : 0;
  }
  std::string kinds;
  for (int k = 0; k < 64; ++k) {
    if (states[k]) kinds += " " + std::to_string(k) + ":" + std::to_string(states[k]);
  }
  std::printf("  %d humans%s: states%s; %d moved from their places\n", humans, frozen ? " frozen" : "", kinds.c_str(), moved);
  for (CAIHuman* h : scene.list) {
    f.fighting += h->GetHumanState() && h->GetHumanState()->GetType() != kHumanStatePatrol &&
                          h->GetHumanState()->GetType() != kHumanStateIdle
                      ? 1
                      : 0;
  }
  return f;
}

}  // namespace

int main() {
  std::printf("The stress level, %d warm steps, then %d rounds of %d steps at 60 Hz (the fastest round's mean; "
              "times on the thread's CPU clock, the machine shared as it is)\n",
              kWarmSteps, kRounds, kStepsPerRound);
  Figures live[4], frozen[4];
  for (int s = 0; s < 4; ++s) {
    live[s] = Play(kSizes[s], false);
    frozen[s] = Play(kSizes[s], true);
    const Figures& l = live[s];
    const Figures& z = frozen[s];
    std::printf("%2d AIs (%d spawned, %d in a volume; %d out of patrol): server step %.3f ms (frozen %.3f ms, ratio %.2f), "
                "client game step %.3f ms (frozen %.3f ms), %d live effects, %llu shots and %llu effect messages in "
                "%d steps, allocations in %d steady steps: server %llu, client %llu (frozen %llu, %llu), console lines %llu\n",
                kSizes[s], l.humans, l.inVolumes, l.fighting, l.serverMs, z.serverMs, z.serverMs > 0 ? l.serverMs / z.serverMs : 0.0,
                l.clientMs, z.clientMs, l.effects, static_cast<unsigned long long>(l.shots),
                static_cast<unsigned long long>(l.messages), kRounds * kStepsPerRound, kStepsPerRound,
                static_cast<unsigned long long>(l.serverAllocations), static_cast<unsigned long long>(l.clientAllocations),
                static_cast<unsigned long long>(z.serverAllocations), static_cast<unsigned long long>(z.clientAllocations),
                static_cast<unsigned long long>(l.errors));
  }
  const double growth = live[1].serverMs > 0 ? live[3].serverMs / live[1].serverMs : 0;
  std::printf("Server step growth from 16 to 64 AIs: %.2fx (frozen %.2fx)\n", growth,
              frozen[1].serverMs > 0 ? frozen[3].serverMs / frozen[1].serverMs : 0.0);
  bool noAllocations = true;
  for (int s = 0; s < 4; ++s) {
    noAllocations = noAllocations && live[s].serverAllocations == 0 && live[s].clientAllocations == 0;
  }
  auto verdict = [](bool ok) { return ok ? "PASS" : "SHORT"; };
  std::printf("Goal: 64 AIs, server step under %.1f ms a frame: %.3f ms, %s\n", kServerGoalMs, live[3].serverMs,
              verdict(live[3].serverMs > 0 && live[3].serverMs < kServerGoalMs));
  std::printf("Goal: 64 AIs, client game step under %.1f ms a frame: %.3f ms, %s\n", kClientGoalMs, live[3].clientMs,
              verdict(live[3].clientMs > 0 && live[3].clientMs < kClientGoalMs));
  std::printf("Goal: server step growth from 16 to 64 AIs at most %.1fx: %.2fx, %s\n", kGrowthGoal, growth,
              verdict(growth > 0 && growth <= kGrowthGoal));
  std::printf("Goal: no allocation in steady play, server and client, at every size: %s\n", verdict(noAllocations));
  return 0;
}
