#pragma once
// The player object over the real engine server and the real server shell: the combat
// attribute data with a "Player" model record and the server's "Player" attributes, a
// world with a start point, the messages the server sends kept (to the client, to every
// client, instant effects), a scripted answer for the use ray, and the local client.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/message_buffer.h"
#include "drev/shared/game_messages.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/combat_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"
#include "support/temp_dir.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {

inline constexpr const char* kPlayerFigure = "Models/Figure.abc";
inline constexpr KRVector kStart{100, 0, 50};

// Model records: the combat ones and the player's ("Player": 100 of 120 hit points, 10 of
// 50 armour; "Zero": no maximum hit points).
inline std::string PlayerModelButesText() {
  ButeBuilder b;
  b.Tag("Skeleton0").Str("Node0Name", "Head").Num("Node0DamageFactor", 2).Str("Node1Name", "Torso");
  b.Tag("Style0").Str("Name", "Plain");
  b.Tag("Style1").Str("Name", "Dress");
  b.Tag("Model0")
      .Str("Name", "Player")
      .Num("Skeleton", 0)
      .Num("Mass", 70)
      .Num("HitPoints", 100)
      .Num("MaxHitPoints", 120)
      .Num("Armor", 10)
      .Num("MaxArmor", 50);
  b.Tag("Model1").Str("Name", "Zero").Num("Skeleton", 0).Num("HitPoints", 10);
  // Voices: "Crier" with a nationality and a sex, "Loner" with a sex only.
  b.Tag("Model2").Str("Name", "Crier").Str("Nationality", "Northern").Str("Sex", "Female").Num("Skeleton", 0);
  b.Tag("Model3").Str("Name", "Loner").Str("Sex", "Female").Num("Skeleton", 0);
  // The model a client's unknown model name selects.
  b.Tag("Model4").Str("Name", "HERO").Num("Skeleton", 0).Num("HitPoints", 100).Num("MaxHitPoints", 100);
  return b.Text();
}

inline std::string PlayerServerButesText() {
  ButeBuilder b;
  b.Tag("Player")
      .Num("WalkSpeed", 60)
      .Num("RunSpeed", 110)
      .Num("JumpSpeed", 40)
      .Num("ZipCordSpeed", 300)
      .Num("LadderSpeed", 90)
      .Num("SwimSpeed", 70)
      .Num("ActivateDistance", 100)
      .Num("WalkFootstepVolume", 0.5)
      .Num("RunFootstepVolume", 1)
      .Str("DefaultModel", kPlayerFigure)
      .Str("DefaultSkin", "Skins/Figure.dtx")
      .Str("DefaultWeapon", "Sidearm");
  b.Tag("Misc").Num("SummaryDelay", 15);
  return b.Text();
}

// The voices' tags: the name has its death cry, the nationality its pains, the sex its
// barks and pains.
inline std::string PlayerServerSoundText() {
  ButeBuilder b;
  b.Tag("Crier").Numbered("Death", {"Snd\\CrierDeath.wav"});
  b.Tag("Northern").Numbered("Pain", {"Snd\\NorthPain0.wav", "Snd\\NorthPain1.wav"});
  b.Tag("Female").Numbered("Pain", {"Snd\\HerPain.wav"}).Numbered("Bark", {"Snd\\HerBark.wav"});
  b.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\");
  return b.Text();
}

// A message the server sent: to a client (or every client, client null) or an effect.
struct Sent {
  ClientRecord* client = nullptr;
  uint8_t id = 0;  // 0: an instant effect
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
  IKRMessage* Reader() const { return drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size()); }
  GameBodyView Body() const { return GameBodyView(bytes.data(), bytes.size()); }
};

class PlayerEngine : public GameDataEngine {
 public:
  PlayerEngine() : GameDataEngine(Files()) {}
  explicit PlayerEngine(GameDataFiles files) : GameDataEngine(std::move(files)) {}
  static GameDataFiles Files() {
    GameDataFiles files = CombatGameData();
    files["Attributes\\ModelButes.txt"] = PlayerModelButesText();
    files["Attributes\\ServerButes.txt"] = PlayerServerButesText();
    files["Attributes\\ServerSnd.txt"] = PlayerServerSoundText();
    return files;
  }
  IKRMessage* StartMessage(ClientRecord* client, uint8_t id) override { return Keep(client, id); }
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector*) override { return Keep(nullptr, 0); }
  KRRESULT EndMessage(IKRMessage* msg) override { return EndMessage2(msg, 0); }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    auto it = started_.find(msg);
    if (it == started_.end()) return GameDataEngine::EndMessage2(msg, flags);
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    sent.push_back({it->second.first, it->second.second, flags, std::vector<uint8_t>(bytes, bytes + n)});
    started_.erase(it);
    buffer->Release();
    return KR_OK;
  }
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (info) sounds.push_back(info->fileName);
    return GameDataEngine::PlaySound(info);
  }
  std::vector<std::string> sounds;
  KRRESULT GetGameInfo(void** data, uint32_t* size) override {
    if (!info.gameType) return GameDataEngine::GetGameInfo(data, size);
    *data = &info;
    *size = sizeof info;
    return KR_OK;
  }
  // The client's 20-byte data block, handed out when a test asks for it.
  KRRESULT GetClientData(ClientRecord* client, void** data, uint32_t* size) override {
    if (!giveClientData) return GameDataEngine::GetClientData(client, data, size);
    *data = clientData;
    *size = sizeof clientData;
    return KR_OK;
  }
  bool giveClientData = false;
  char clientData[20] = {};
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* out) override {
    if (!intersect) return GameDataEngine::IntersectSegment(query, out);
    queries.push_back(*query);
    return intersect(*query, out) ? 1 : 0;
  }
  // What stands under an object, when the test says (else the engine's own answer).
  KRRESULT GetStandingOn(ObjectHandle handle, CollisionInfo* info) override {
    if (!standingOn) return GameDataEngine::GetStandingOn(handle, info);
    *info = standingOn(handle);
    return KR_OK;
  }
  std::function<CollisionInfo(ObjectHandle)> standingOn;
  // Polygons 900 and above are of the invisible surface (202), the others of surface 0.
  KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) override {
    *surface = poly >= 900 && poly != INVALID_HPOLY ? 202 : 0;
    return KR_OK;
  }
  KRRESULT GetWorldBox(KRVector* minimum, KRVector* maximum) override {
    *minimum = worldMin;
    *maximum = worldMax;
    return KR_OK;
  }
  std::vector<const Sent*> Of(uint8_t id) const {
    std::vector<const Sent*> out;
    for (const Sent& m : sent) {
      if (m.id == id) out.push_back(&m);
    }
    return out;
  }
  std::vector<PlayerInfoBody> Infos() const {
    std::vector<PlayerInfoBody> out;
    for (const Sent* m : Of(MID_PLAYER_INFO)) {
      GameBodyView r = m->Body();
      PlayerInfoBody b;
      b.kind = r.U8();
      b.item = r.U8();
      b.subItem = r.U8();
      b.value = r.Float();
      out.push_back(b);
    }
    return out;
  }

  std::vector<Sent> sent;
  ServerGameInfo info{};
  std::function<bool(const IntersectQuery&, IntersectInfo*)> intersect;
  std::vector<IntersectQuery> queries;
  KRVector worldMin{-5000, -5000, -5000};
  KRVector worldMax{5000, 5000, 5000};

 private:
  IKRMessage* Keep(ClientRecord* client, uint8_t id) {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    started_[msg] = {client, id};
    return msg;
  }
  std::map<IKRMessage*, std::pair<ClientRecord*, uint8_t>> started_;
};

// A client message built with the body writers and handed to the shell.
inline void SendToShell(IServerShell* shell, ClientRecord* client, uint8_t id,
                        const std::function<void(IKRMessage*)>& write) {
  auto* out = drev::compat::MessageBuffer::CreateWriter();
  if (write) write(out);
  uint64_t n = 0;
  const uint8_t* bytes = out->GetWrittenBytes(&n);
  auto* reader = drev::compat::MessageBuffer::CreateReader(bytes, n);
  shell->OnMessage(client, id, reader);
  reader->Release();
  out->Release();
}

class PlayerFixture {
 public:
  explicit PlayerFixture(uint8_t gameType = 0) : PlayerFixture(gameType, PlayerEngine::Files()) {}
  // Over other attribute files (PlayerEngine::Files() changed by the test).
  PlayerFixture(uint8_t gameType, GameDataFiles files) : engine(std::move(files)) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    // The default model, and the files the model records name ("chars\\models\\<model>_<style>.abc").
    for (const char* file : {kPlayerFigure, "chars/models/Player_Plain.abc", "chars/models/Player_Dress.abc",
                             "chars/models/Zero_Plain.abc"}) {
      scene.AddFile(file, PlayerFigureModel());
    }
    engine.info.gameType = gameType;
    engine.SetSpawnAll(true);
    engine.InstallGlobal();
    ResetClassTestCache();
    g_nRunningCinematics = 0;
    g_nActiveCinematicCameras = 0;
    drev::compat::SetGameTime(1.0f);
    shell.reset(static_cast<CGameServerShell*>(CreateGameServerShell(&engine)));
    engine.SetServerShell(shell.get());
    client = engine.GetNextClientRecord(nullptr);
  }
  ~PlayerFixture() {
    engine.TeardownWorld();
    engine.FlushPendingFrees();
    engine.SetServerShell(nullptr);
    shell.reset();
    BindGameServerInterfaces(nullptr);
    g_bAutoSaved = 0;
    std::filesystem::current_path(previous_);
  }
  PlayerFixture(const PlayerFixture&) = delete;
  PlayerFixture& operator=(const PlayerFixture&) = delete;

  // A world with the start point (and what the test adds), loaded.
  bool Load(LevelWorldWriter& world) {
    engine.SetFile("WORLDS/level.dat", world.Bytes());
    return engine.LoadWorld("level", 1) == KR_OK;
  }
  static LevelWorldWriter StartWorld() {
    LevelWorldWriter world;
    world.Add("GameStartPoint", "GameStartPoint0", kStart).Rotation("Rotation", 0, 1.5f, 0);
    return world;
  }
  // The client enters: the shell makes the player at the start point and respawns it.
  CPlayerObj* Enter() {
    player = AsPlayerObj(shell->OnClientEnterWorld(client, nullptr, 0));
    return player;
  }
  // Loads the start world, enters, and says the client is in the world (message 201).
  CPlayerObj* EnterInWorld() {
    LevelWorldWriter world = StartWorld();
    if (!Load(world) || !Enter()) return nullptr;
    Send(MID_CLIENT_IN_WORLD, nullptr);
    return player;
  }
  void Send(uint8_t id, const std::function<void(IKRMessage*)>& write) { SendToShell(shell.get(), client, id, write); }
  void Update(float seconds = 0.05f) {
    drev::compat::SetThreadFrameTime(seconds * 1000.0f);
    player->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  KRVector Pos() const {
    KRVector p;
    engine.GetObjectPos(player->GetHandle(), &p);
    return p;
  }
  void Place(const KRVector& p) { engine.SetObjectPos(player->GetHandle(), &p); }
  static int LogLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : LogRing::Instance().NewestLines()) n += line.find(text) != std::string::npos;
    return n;
  }

  TempDir folder_;
  std::filesystem::path previous_;
  ModelScene scene;
  mutable PlayerEngine engine;
  std::unique_ptr<CGameServerShell> shell;
  ClientRecord* client = nullptr;
  CPlayerObj* player = nullptr;
};

}  // namespace drev::test
