#pragma once
// What the server framework tests share: the real engine server over in-memory files with
// its console lines kept, one object table, the command manager, and small game classes
// that record what reaches them.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "drev/server/command_mgr.h"
#include "drev/server/destructible.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/message_buffer.h"
#include "engine/server/object_table.h"
#include "engine/server/server_console.h"
#include "drev/server/game_base.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "support/game_shared/game_data_engine.h"
#include "save_record_support.h"

extern const ServerClassRecord CPlayerObj_ClassRecord;

namespace drev::test {

// A level object that keeps every trigger text it receives.
class TestLamp : public GameBase {
 public:
  TestLamp() : GameBase(OT_MODEL) {}
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    if (id == MID_TRIGGER) {
      received.emplace_back(ReadTriggerText(msg));
      if (onTrigger) onTrigger(received.back());
    }
    return GameBase::HandleObjectMessage(sender, id, msg);
  }
  std::vector<std::string> received;
  std::function<void(const std::string&)> onTrigger;
};

// A breakable object.
class TestCrate : public GameBase {
 public:
  TestCrate() : GameBase(OT_MODEL) { AddAggregate(&damage); }
  CDestructible damage;
};

// The player, as far as the framework asks of it.
class TestPlayer : public GameBase, public IServerPlayer {
 public:
  TestPlayer() : GameBase(OT_MODEL) { AddAggregate(&damage); }
  // The player object calls itself "Player", as the level's scripts name it.
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    auto* ocs = static_cast<ObjectCreateStruct*>(data);
    if (id == MID_PRECREATE && ocs && !ocs->name[0] && argument != PRECREATE_SAVEGAME)
      std::snprintf(ocs->name, sizeof ocs->name, "Player");
    return GameBase::HandleEngineMessage(id, data, argument);
  }
  BaseClass* PlayerObject() override { return this; }
  // Kill counts set on this player, kept outside it: a level change frees the player.
  void SetKillCount(int32_t count) override {
    if (killCounts) killCounts->push_back(count);
    IServerPlayer::SetKillCount(count);
  }
  std::vector<int32_t>* killCounts = nullptr;
  // A fresh spawn asks for the level-start autosave; a restored player does not.
  void Respawn(uint8_t mode) override {
    respawns.push_back(mode);
    if (mode != 3 && GetGameServerShell()) GetGameServerShell()->SetAutosavePending(true);
  }
  bool HandleClientUpdate(IKRMessage*) override { ++updates; return true; }
  void HandleClientMovement(IKRMessage*) override { ++movements; }
  void HandleActivateMessage(IKRMessage* msg) override {
    ++activations;
    lastBody = Unread(msg);
  }
  void ToggleGodMode() override { godMode = !godMode; ++godToggles; }
  void FillHealth() override { ++healthFills; }
  void RunExitTriggers() override { ++exitTriggers; }
  void HandleClientStateMessage(IKRMessage* msg) override {
    ++stateMessages;
    lastBody = Unread(msg);
  }
  void SetStatusFlag(uint8_t flag) override { status = flag; }
  void DoWeaponChange(uint8_t weapon) override { this->weapon = weapon; }
  void HandleWeaponSoundMessage(IKRMessage* msg) override {
    ++weaponSounds;
    lastBody = Unread(msg);
  }
  void HandleWeaponFire(IKRMessage* msg) override {
    ++shots;
    lastBody = Unread(msg);
  }
  // Keeps the client's data block; the shell frees the message.
  bool SetClientSaveData(IKRMessage* msg) override {
    clientData = Unread(msg);
    return false;
  }
  bool HandleClientInfo(IKRMessage*) override { return ++infos > 0; }
  void ApplyLoadout() override { ++loadouts; }
  // The bytes a handler was left to read.
  static std::vector<uint8_t> Unread(IKRMessage* msg) {
    uint32_t count = 0;
    const uint8_t* bytes = msg ? msg->TakeUnreadBytes(0xFFFFFFFFu, &count) : nullptr;
    return bytes ? std::vector<uint8_t>(bytes, bytes + count) : std::vector<uint8_t>();
  }
  CDestructible damage;
  std::vector<uint8_t> respawns;
  std::vector<uint8_t> lastBody, clientData;
  int updates = 0, movements = 0, activations = 0, godToggles = 0, healthFills = 0, exitTriggers = 0;
  int stateMessages = 0, weaponSounds = 0, shots = 0, infos = 0, loadouts = 0;
  uint8_t status = 0, weapon = 0;
};

extern const ServerClassRecord TestLamp_ClassRecord;
extern const ServerClassRecord TestCrate_ClassRecord;

class ServerFramework {
 public:
  explicit ServerFramework(const GameDataFiles& files = {}) : engine(files) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    BindGameServerInterfaces(&engine);
    ResetClassTestCache();
    SetVar("ShowTriggers", "0");
    SetVar("SetDamage", "1");
    SetVar("DamageScale", "1");
    SetVar("HealScale", "1");
    g_nActiveCinematicCameras = 0;
    g_nRunningCinematics = 0;
  }
  ~ServerFramework() {
    engine.TeardownWorld();
    BindGameServerInterfaces(nullptr);
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  void SetVar(const char* name, const char* value) { engine.SetConsoleVar(name, value); }
  template <class T>
  T* Create(const ServerClassRecord& cls, const char* name, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    if (name) std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    return static_cast<T*>(engine.CreateObject(&cls, &ocs));
  }
  void EndTick() {
    engine.FlushPendingFrees();
    table.FlushRemovals();
  }
  // Runs the command manager's update with the given frame time (seconds).
  void Step(float seconds) {
    drev::compat::SetThreadFrameTime(seconds * 1000.0f);
    commands.Update();
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  int Lines(const std::string& text) const { return engine.CountLines(text); }
  // An object's blob written by engine message 8 with the given save indices, read back
  // into another object by message 7 with the given restore table.
  std::vector<uint8_t> SaveBlob(BaseClass* object, std::unordered_map<ObjectHandle, uint32_t> indices) {
    return SaveObjectRecord(engine, object, std::move(indices));
  }
  void LoadBlob(BaseClass* object, const std::vector<uint8_t>& blob, std::vector<ObjectHandle> table) {
    LoadObjectRecord(engine, object, blob, std::move(table));
  }

  drev::compat::ObjectTable table;
  GameDataEngine engine;
  CCommandMgr commands;
};

}  // namespace drev::test
