#pragma once
// What the level-object tests share: the server shell over the real engine server, which
// keeps the game messages sent to clients, the instant effect messages and the sounds it
// was asked to play; worlds of level objects loaded "from the world file"; the game clock;
// saves through the engine's save file; and small stand-ins for the character classes that
// triggers and removers test by name (CCharacter, CPlayerObj, Body; the AI is the game's own).
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/server/server_console.h"
#include "drev/server/console_var_tracker.h"
#include "game/drev/server/shell_fixture.h"
#include "support/server/level_world_writer.h"
#include "../save_record_support.h"

namespace drev::test {

// A level object that keeps every trigger text it receives, with its sender.
class Recorder : public GameBase {
 public:
  Recorder() : GameBase(OT_MODEL) {}
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    if (id == MID_TRIGGER) received.emplace_back(sender, ReadTriggerText(msg));
    return GameBase::HandleObjectMessage(sender, id, msg);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& r : received) out.push_back(r.second);
    return out;
  }
  std::vector<std::pair<ObjectHandle, std::string>> received;
};

// The character classes as far as the level objects look at them.
class StandInCharacter : public Recorder {
 public:
  StandInCharacter() { AddAggregate(&damage); }
  CDestructible damage;
};
class StandInPlayer : public StandInCharacter, public IServerPlayer {
 public:
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    auto* ocs = static_cast<ObjectCreateStruct*>(data);
    if (id == MID_PRECREATE && ocs && !ocs->name[0] && argument != PRECREATE_SAVEGAME)
      std::snprintf(ocs->name, sizeof ocs->name, "Player");
    return StandInCharacter::HandleEngineMessage(id, data, argument);
  }
  BaseClass* PlayerObject() override { return this; }
  void SendCameraPosition() override { ++cameraPositionsSent; }
  void AddScore(int32_t points) override { scoresAdded.push_back(points); }
  int cameraPositionsSent = 0;
  std::vector<int32_t> scoresAdded;
};

extern const ServerClassRecord Recorder_ClassRecord;

// A sound the engine was asked to play.
struct PlayedSound {
  std::string file;
  KRVector position;
  float radius = 0;
  uint8_t priority = 0;
  uint32_t flags = 0;
  uint8_t volume = 0;
  HSOUNDDE handle = 0;
};

class LevelEngine : public ShellEngine {
 public:
  explicit LevelEngine(const GameDataFiles& files = {}) : ShellEngine(files) {}
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (!info) return KR_MISSING_OUTPUT;
    info->soundHandle = ++lastSound;
    sounds.push_back({info->fileName, info->position, info->outerRadius, info->priority, info->flags, info->volume,
                      info->soundHandle});
    return KR_OK;
  }
  KRRESULT KillSound(HSOUNDDE sound) override {
    killed.push_back(sound);
    return KR_OK;
  }
  KRRESULT KillSoundLoop(HSOUNDDE sound) override { return KillSound(sound); }
  KRRESULT IsSoundDone(HSOUNDDE sound, uint32_t* done) override {
    if (done) *done = finished.count(sound) ? 1 : 0;
    return KR_OK;
  }
  IKRMessage* StartSpecialEffectMessage(BaseClass* object) override {
    ++effectStarts;
    return ShellEngine::StartSpecialEffectMessage(object);
  }
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector* pos) override {
    IKRMessage* msg = ShellEngine::StartInstantSpecialEffectMessage(pos);
    instant_.insert(msg);
    return msg;
  }
  KRRESULT EndMessage(IKRMessage* msg) override { return EndMessage2(msg, 0); }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    if (instant_.erase(msg)) {
      uint64_t n = 0;
      const uint8_t* bytes = static_cast<drev::compat::MessageBuffer*>(msg)->GetWrittenBytes(&n);
      instantEffects.emplace_back(bytes, bytes + n);
    }
    return ShellEngine::EndMessage2(msg, flags);
  }
  // A scene of the test in place of the collision layer's segment queries.
  std::function<uint32_t(IntersectQuery*, IntersectInfo*)> intersect;
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override {
    return intersect ? intersect(query, info) : ShellEngine::IntersectSegment(query, info);
  }
  std::vector<std::string> SoundFiles() const {
    std::vector<std::string> out;
    for (const PlayedSound& s : sounds) out.push_back(s.file);
    return out;
  }

  std::vector<PlayedSound> sounds;
  std::vector<HSOUNDDE> killed;
  std::set<HSOUNDDE> finished;
  HSOUNDDE lastSound = 0;
  int effectStarts = 0;
  std::vector<std::vector<uint8_t>> instantEffects;

 private:
  std::set<IKRMessage*> instant_;
};

class LevelFixture {
 public:
  // The files are there when the shell loads the attribute managers.
  explicit LevelFixture(bool multiplayer = false, uint8_t gameType = 0, const GameDataFiles& files = {})
      : engine(files) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    if (multiplayer) {
      engine.provideInfo = true;
      engine.info.gameType = gameType;
    }
    engine.SetSpawnAll(true);
    g_pKRServer = &engine;
    ResetClassTestCache();
    engine.SetConsoleVar("ShowTriggers", "0");
    engine.SetConsoleVar("DebugMessages", "0");
    engine.SetConsoleVar("SetDamage", "1");
    engine.SetConsoleVar("DamageScale", "1");
    g_nRunningCinematics = 0;
    g_nActiveCinematicCameras = 0;
    // The stand-in player never counts down: a restored keyframer runs as it does once the
    // restored player has had its first updates.
    g_nPlayerWarmUp = -1;
    // LogLines counts this test's lines only.
    LogRing::Instance().ResetForTest();
    shell.reset(static_cast<CGameServerShell*>(CreateGameServerShell(&engine)));
    engine.SetServerShell(shell.get());
    client = engine.GetNextClientRecord(nullptr);
    drev::compat::SetGameTime(0);
  }
  ~LevelFixture() {
    engine.TeardownWorld();
    engine.SetServerShell(nullptr);
    shell.reset();
    BindGameServerInterfaces(nullptr);
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
    std::filesystem::current_path(previous_);
  }
  LevelFixture(const LevelFixture&) = delete;
  LevelFixture& operator=(const LevelFixture&) = delete;

  // An attribute file the managers read ("Attributes/..."); set before the shell loads them
  // by making a new fixture, or reload the manager by hand.
  void SetFile(const std::string& path, const std::string& text) { engine.SetFile(path, text); }

  // Writes the world and loads it with every class; the light animations are registered as
  // the client world load registers them.
  bool Load(const LevelWorldWriter& world, const std::string& name = "level") {
    const std::string bytes = world.Bytes();
    engine.SetFile("WORLDS/" + name + ".dat", bytes);
    if (engine.LoadWorld(name.c_str(), 1) != KR_OK) return false;
    world_ = name;
    return RegisterWorldLightAnims(bytes);
  }
  // Saves the level through the shell into the engine's save file, loads the world again
  // without its objects and restores them from the file, as a restore request does.
  bool SaveAndRestore(const char* file = "Save\\level.sav") {
    if (!shell->SaveGameObjects(file)) return false;
    if (engine.LoadWorld(world_.c_str(), 4) != KR_OK) return false;
    return engine.RestoreObjects(file, 3, 1) == KR_OK;
  }
  // The first live object of that name (or class), as its game class.
  template <class T = BaseClass>
  T* Find(const char* name) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    engine.FindNamedObjects(name, list, nullptr, 1);
    return list.count ? dynamic_cast<T*>(engine.HandleToObject(found[0])) : nullptr;
  }
  uint32_t Count(const char* name) {
    ObjectHandle found[64];
    ObjectHandleArray list{found, 64, 0};
    engine.FindNamedObjects(name, list, nullptr, 64);
    return list.count;
  }
  template <class T = BaseClass>
  T* Make(const ServerClassRecord& cls, const char* name, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    if (name) std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    return dynamic_cast<T*>(engine.CreateObject(&cls, &ocs));
  }
  // A class of the registry made from a property string (create kind 2).
  BaseClass* MakeFromProps(const char* className, const char* props, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    ocs.pos = pos;
    return engine.CreateObjectProps(engine.GetClass(className), &ocs, props);
  }
  static drev::compat::KRObject* Record(const BaseClass* object) {
    return object ? drev::compat::LookupObject(object->GetHandle()) : nullptr;
  }
  // Game time now; one engine tick (due updates run, touches happen).
  void At(float seconds) { drev::compat::SetGameTime(seconds); }
  void Tick() { engine.Tick(); }
  void TickAt(float seconds) {
    At(seconds);
    engine.Tick();
  }
  // Removals queued this tick take effect.
  void EndTick() { engine.FlushPendingFrees(); }
  std::vector<const SentMessage*> Sent(uint8_t id) const {
    std::vector<const SentMessage*> out;
    for (const SentMessage& m : engine.sent) {
      if (m.id == id) out.push_back(&m);
    }
    return out;
  }
  void Send(BaseClass* target, const char* text, BaseClass* sender = nullptr) {
    SendTriggerMsgToObject(sender, target->GetHandle(), text);
  }
  // A server console variable's text; "<none>" when it does not exist.
  static std::string Var(const char* name) {
    drev::compat::ServerConVarStore::Instance().FlushThreadValues();  // fog values wait for the tick's end
    const char* value = ServerVarText(name);
    return value ? value : "<none>";
  }
  // An object's save record written by engine message 8 with the given save indices, and
  // read back into another object by message 7 with the given restore table.
  std::vector<uint8_t> SaveBlob(BaseClass* object, std::unordered_map<ObjectHandle, uint32_t> indices = {}) {
    return SaveObjectRecord(engine, object, std::move(indices));
  }
  void LoadBlob(BaseClass* object, const std::vector<uint8_t>& blob, std::vector<ObjectHandle> table = {}) {
    LoadObjectRecord(engine, object, blob, std::move(table));
  }
  // Log lines (the ring of recent lines) that contain the text.
  static int LogLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : LogRing::Instance().NewestLines()) n += line.find(text) != std::string::npos;
    return n;
  }
  int ConsoleLines(const std::string& text) const { return engine.CountLines(text); }

 private:
  TempDir folder_;
  std::filesystem::path previous_;
  std::string world_;

 public:
  drev::compat::ObjectTable table;
  LevelEngine engine;
  std::unique_ptr<CGameServerShell> shell;
  ClientRecord* client = nullptr;
};

}  // namespace drev::test

extern const ServerClassRecord CCharacter_ClassRecord;
extern const ServerClassRecord CPlayerObj_ClassRecord;
extern const ServerClassRecord CAI_ClassRecord;
extern const ServerClassRecord Body_ClassRecord;
