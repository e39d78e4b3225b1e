#pragma once
// What the level-object tests share: the server shell over the real engine server (the
// messages sent to clients are kept), worlds of level objects loaded "from the world file",
// the game clock, and small stand-ins for the character classes that triggers and
// removers test by name (CCharacter, CPlayerObj, CAI, Body).
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "game/drev/server/shell_fixture.h"
#include "support/server/level_world_writer.h"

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
};
class StandInAI : public StandInCharacter {};
class StandInBody : public Recorder {};

extern const ServerClassRecord Recorder_ClassRecord;

}  // namespace drev::test

extern const ServerClassRecord CCharacter_ClassRecord;
extern const ServerClassRecord CPlayerObj_ClassRecord;
extern const ServerClassRecord CAI_ClassRecord;
extern const ServerClassRecord Body_ClassRecord;

namespace drev::test {

class LevelFixture : public ShellFramework {
 public:
  explicit LevelFixture(bool multiplayer = false, uint8_t gameType = 0) : ShellFramework(multiplayer, gameType) {
    engine.SetSpawnAll(true);
    drev::compat::SetGameTime(0);
  }
  // Writes the world and loads it with every class; the light animations are registered as
  // the client world load registers them.
  bool Load(const LevelWorldWriter& world, const std::string& name = "level") {
    const std::string bytes = world.Bytes();
    engine.SetFile("WORLDS/" + name + ".dat", bytes);
    if (engine.LoadWorld(name.c_str(), 1) != KR_OK) return false;
    return RegisterWorldLightAnims(bytes);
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
  // Game time now; one engine tick at a time (updates that are due run, touches happen).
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
  // An object's save record written by engine message 8 with the given save indices, and
  // read back into another object by message 7 with the given restore table.
  std::vector<uint8_t> SaveBlob(BaseClass* object, std::unordered_map<ObjectHandle, uint32_t> indices = {}) {
    engine.SetSaveIndexMap(std::move(indices));
    auto* writer = drev::compat::MessageBuffer::CreateWriter();
    object->HandleEngineMessage(MID_SAVEOBJECT, writer, 0);
    uint64_t count = 0;
    const uint8_t* bytes = writer->GetWrittenBytes(&count);
    std::vector<uint8_t> out(bytes, bytes + count);
    writer->Release();
    engine.SetSaveIndexMap({});
    return out;
  }
  void LoadBlob(BaseClass* object, const std::vector<uint8_t>& blob, std::vector<ObjectHandle> table = {}) {
    engine.SetRestoreTable(std::move(table));
    auto* reader = drev::compat::MessageBuffer::CreateReader(blob.data(), blob.size());
    object->HandleEngineMessage(MID_LOADOBJECT, reader, 0);
    reader->Release();
    engine.SetRestoreTable({});
  }
  // Log lines (the ring of recent lines) that contain the text.
  static int LogLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : LogRing::Instance().NewestLines()) n += line.find(text) != std::string::npos;
    return n;
  }
  void Trigger(BaseClass* target, const char* text, BaseClass* sender = nullptr) {
    SendTriggerMsgToObject(sender, target->GetHandle(), text);
  }
};

}  // namespace drev::test
