/*
 * Each Start call hands out a buffer writer and remembers it by its pointer. Ending that message
 * copies the written bytes into the list of client messages or the list of effect messages, then
 * releases the buffer, so tests see finished messages only. The framework's constructor puts its
 * table and engine into process-wide slots before an object is made, and its destructor tears the
 * world down before emptying them, so only one framework can be in use at a time. Removed objects
 * are cleared away at EndTick, which Advance calls once after its last step.
 */
#pragma once
// The real engine server with what the effect, display and logic objects send kept: game
// messages to clients, effect messages (bound or instant), sounds started and stopped.
// Objects are made as from the world file (kind 1) or from a property string (kind 2),
// and game time moves with Advance, which runs the engine's updates.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/server/engine_globals.h"
#include "engine/server/kr_object.h"
#include "engine/server/message_buffer.h"
#include "engine/server/property_record.h"
#include "../server_fixture.h"
#include "support/server/hex_bytes.h"

namespace drev::test {

// Who or what the message is for is filled in at its start, the bytes only at its end. An effect
// started with a null object also has object 0, so it looks the same as an instant one.
struct KeptMessage {
  ClientRecord* client = nullptr;
  uint8_t id = 0;
  ObjectHandle object = 0;  // effect messages: the bound object (0 for an instant one)
  std::vector<uint8_t> bytes;
};

class FxEngine : public GameDataEngine {
 public:
  IKRMessage* StartMessage(ClientRecord* client, uint8_t id) override {
    return Begin({client, id, 0, {}}, false);
  }
  IKRMessage* StartSpecialEffectMessage(BaseClass* object) override {
    return Begin({nullptr, 0, object ? object->GetHandle() : 0, {}}, true);
  }
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector*) override { return Begin({}, true); }
  KRRESULT EndMessage(IKRMessage* msg) override { return EndMessage2(msg, 0); }
  // A message that did not come from Begin goes on to the engine's own version. For a kept one the
  // flags are dropped.
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    auto it = started_.find(msg);
    if (it == started_.end()) return GameDataEngine::EndMessage2(msg, flags);
    // The cast holds because the keys of started_ come from Begin alone, which makes
    // MessageBuffers.
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    // The bytes belong to the buffer, so they are copied before its release.
    it->second.first.bytes.assign(bytes, bytes + n);
    (it->second.second ? effects : sent).push_back(it->second.first);
    // A stale entry would make an unrelated message at a reused address look like a kept one.
    started_.erase(it);
    buffer->Release();
    return KR_OK;
  }
  KRRESULT SetObjectSFXMessage(ObjectHandle, IKRMessage*) override {
    ++sfxMessagesIgnored;
    return KR_OK;
  }
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    // The handle is set before the copy, so the entry in played carries it and can be matched with
    // killed or killedLoops. The first handle is 1, which leaves 0 free to mean no sound.
    info->soundHandle = ++lastSound;
    played.push_back(*info);
    return KR_OK;
  }
  KRRESULT KillSound(HSOUNDDE sound) override {
    killed.push_back(sound);
    return KR_OK;
  }
  KRRESULT KillSoundLoop(HSOUNDDE sound) override {
    killedLoops.push_back(sound);
    return KR_OK;
  }
  KRRESULT GetSoundDuration(HSOUNDDE, float* duration) override {
    *duration = soundDuration;
    return KR_OK;
  }
  // Segment queries (and the rays made of them) answered by the test; without an answer
  // the engine's own query runs.
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    // With a hook set, its false is a miss and does not fall back to the engine. The engine is
    // asked only when there is no hook or a pointer is null.
    if (segmentHit && q && info) return segmentHit(*q, info) ? 1 : 0;
    return GameDataEngine::IntersectSegment(q, info);
  }
  // The pointers lead into sent, so a client message that ends later can make them invalid. Fetch
  // them again after sending more.
  std::vector<const KeptMessage*> Sent(uint8_t id) const {
    std::vector<const KeptMessage*> out;
    for (const KeptMessage& m : sent) {
      if (m.id == id) out.push_back(&m);
    }
    return out;
  }

  std::vector<KeptMessage> sent, effects;
  std::vector<PlaySoundInfo> played;
  std::vector<HSOUNDDE> killed, killedLoops;
  uintptr_t lastSound = 0;
  float soundDuration = 2.0f;
  int sfxMessagesIgnored = 0;
  std::function<bool(const IntersectQuery&, IntersectInfo*)> segmentHit;

 private:
  IKRMessage* Begin(KeptMessage m, bool effect) {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    started_[msg] = {m, effect};
    return msg;
  }
  // The flag picks the list at the end of the message: true for effects, false for sent.
  std::map<IKRMessage*, std::pair<KeptMessage, bool>> started_;
};

// One property of a made-up world-file object.
struct Prop {
  // The kind decides which field counts: text for kText, value for kReal, kLong and kBool, v for
  // kVector and kColour.
  enum Kind { kText, kReal, kLong, kBool, kVector, kColour } kind;
  std::string name;
  std::string text;
  float value = 0;
  KRVector v;
};
inline Prop Text(const char* name, const char* text) { return {Prop::kText, name, text}; }
inline Prop Real(const char* name, float value) { return {Prop::kReal, name, "", value}; }
// The number travels as a float, which holds whole numbers exactly up to 16777216.
inline Prop Long(const char* name, int32_t value) { return {Prop::kLong, name, "", static_cast<float>(value)}; }
inline Prop Bool(const char* name, bool on) { return {Prop::kBool, name, "", on ? 1.0f : 0.0f}; }
inline Prop Vec(const char* name, KRVector v) { return {Prop::kVector, name, "", 0, v}; }
inline Prop Colour(const char* name, KRVector v) { return {Prop::kColour, name, "", 0, v}; }

class FxFramework {
 public:
  FxFramework() {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    BindGameServerInterfaces(&engine);
    ResetClassTestCache();
    engine.SetConsoleVar("ShowTriggers", "0");
    engine.SetConsoleVar("DamageScale", "1");
    engine.SetConsoleVar("SetDamage", "1");
    // A time taken from the clock at creation reads 10, which tells it from a field left at 0.
    drev::compat::SetGameTime(10.0f);
  }
  ~FxFramework() {
    // This runs while the table, the interfaces and the clock are still in place, so objects can
    // use them as they go.
    engine.TeardownWorld();
    BindGameServerInterfaces(nullptr);
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
    drev::compat::SetGameTime(0.0f);
  }

  // An object as the world file makes it (create kind 1).
  template <class T = BaseClass>
  T* FromWorld(const ServerClassRecord& cls, const char* name, const std::vector<Prop>& props, KRVector pos = {}) {
    drev::compat::PropertyRecord record;
    record.className = cls.name;
    record.AddString("Name", name);
    for (const Prop& p : props) {
      switch (p.kind) {
        case Prop::kText: record.AddString(p.name, p.text); break;
        case Prop::kReal: record.AddReal(p.name, p.value); break;
        // Whole numbers use the same call as reals and differ only in the type tag.
        case Prop::kLong: record.AddReal(p.name, p.value, PT_LONGINT); break;
        case Prop::kBool: record.AddBool(p.name, p.value != 0); break;
        case Prop::kVector: record.AddVector(p.name, p.v); break;
        case Prop::kColour: record.AddVector(p.name, p.v, PT_COLOR); break;
      }
    }
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    // The cast is unchecked: T must be a type that cls really creates.
    return static_cast<T*>(engine.CreateObjectFromRecord(&cls, &ocs, record, 1.0f, 1.0f));
  }
  // An object from a property string (create kind 2).
  template <class T = BaseClass>
  T* FromString(const ServerClassRecord& cls, const char* props, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    // Only the position is set here; a name has to come from the property string.
    ocs.pos = pos;
    return static_cast<T*>(engine.CreateObjectProps(&cls, &ocs, props));
  }
  template <class T = BaseClass>
  T* Plain(const ServerClassRecord& cls, const char* name, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    return static_cast<T*>(engine.CreateObject(&cls, &ocs));
  }

  void Trigger(BaseClass* target, const char* text) { SendTriggerMsgToObject(nullptr, target->GetHandle(), text); }
  // Game time moves to now + seconds in steps, the engine's updates running at each.
  void Advance(float seconds, float step = 0.05f) {
    const float end = drev::compat::GetGameTime() + seconds;
    // The small slack keeps float rounding from adding a sliver of a step. Advance(0.1f) from 10
    // updates at 10.05 and 10.1, and not once more for a rest of a millionth.
    while (drev::compat::GetGameTime() + 1e-4f < end) {
      drev::compat::SetGameTime(std::min(end, drev::compat::GetGameTime() + step));
      // The frame time is in milliseconds, 50 for the default step, and is set only around the
      // update.
      drev::compat::SetThreadFrameTime(step * 1000.0f);
      engine.Tick();
      drev::compat::SetThreadFrameTime(-1.0f);
    }
    EndTick();
  }
  void EndTick() {
    engine.FlushPendingFrees();
    table.FlushRemovals();
  }
  bool Alive(ObjectHandle h) { return engine.HandleToObject(h) != nullptr; }
  drev::compat::KRObject* Record(ObjectHandle h) { return drev::compat::LookupObject(h); }
  uint32_t UserFlags(BaseClass* o) { return engine.GetObjectUserFlags(o->GetHandle()); }
  float Alpha(BaseClass* o) {
    float r, g, b, a;
    engine.GetObjectColor(o->GetHandle(), &r, &g, &b, &a);
    return a;
  }
  KRVector Rgb(BaseClass* o) {
    float r, g, b, a;
    engine.GetObjectColor(o->GetHandle(), &r, &g, &b, &a);
    return {r, g, b};
  }
  int Lines(const std::string& text) const { return engine.CountLines(text); }

  // The object's save blob (engine message 8), read into a fresh object of the same class
  // that went through a restore's creation (kind 3).
  template <class T>
  T* SaveAndRestore(T* object, const ServerClassRecord& cls) {
    auto* writer = drev::compat::MessageBuffer::CreateWriter();
    object->HandleEngineMessage(MID_SAVEOBJECT, writer, 0);
    uint64_t count = 0;
    const uint8_t* bytes = writer->GetWrittenBytes(&count);
    // The copy outlives both buffers: the writer is released at once, and the reader works on blob
    // until its own release.
    const std::vector<uint8_t> blob(bytes, bytes + count);
    writer->Release();
    ObjectCreateStruct ocs;
    // No properties or name are given, so the saved fields reach the new object through the load
    // message alone. The first object stays in the world beside it.
    auto* fresh = static_cast<T*>(engine.CreateObjectFromClass(&cls, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
    auto* reader = drev::compat::MessageBuffer::CreateReader(blob.data(), blob.size());
    fresh->HandleEngineMessage(MID_LOADOBJECT, reader, 0);
    reader->Release();
    return fresh;
  }

  // Declared before the engine, so it is destroyed after it.
  drev::compat::ObjectTable table;
  FxEngine engine;
  CCommandMgr commands;
};

}  // namespace drev::test
