#pragma once
// What the character, weapon and attachment tests share: the real engine server over the
// combat attribute data (combat_data_writer.h) with the model service bound to a file
// system of model files, the messages the server sends to clients and the instant effects
// kept, worlds of level objects loaded from the world file, and small concrete classes:
// a character with human attachments, a player-like fighter (class "CPlayerObj") and a
// pickup that records what reaches it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/base/log.h"
#include "drev/shared/attach_bute_mgr.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/characters/character.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/message_buffer.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/global_mgr.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "support/game_shared/combat_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "drev/server/weapons/weapons.h"
#include "../save_record_support.h"

namespace drev::test {

// A message the server sent: to the client shell (game messages) or as an instant effect.
struct SentMessage {
  uint8_t id = 0;  // the game message id; 0 for an instant effect
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
  GameBodyView Body() const { return GameBodyView(bytes.data(), bytes.size()); }
};

class CombatEngine : public GameDataEngine {
 public:
  CombatEngine() : GameDataEngine(CombatGameData()) {}
  IKRMessage* StartMessage(ClientRecord*, uint8_t id) override { return Keep(id); }
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector*) override { return Keep(0); }
  KRRESULT EndMessage(IKRMessage* msg) override { return EndMessage2(msg, 0); }
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (info) sounds.push_back(info->fileName);
    return GameDataEngine::PlaySound(info);
  }
  std::vector<std::string> sounds;
  // A scene of the test in place of the collision layer's segment queries.
  std::function<uint32_t(IntersectQuery*, IntersectInfo*)> intersect;
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override {
    return intersect ? intersect(query, info) : GameDataEngine::IntersectSegment(query, info);
  }
  // Collision records of a test in place of the physics' own.
  std::optional<CollisionInfo> lastCollision;
  std::optional<CollisionInfo> standingOn;
  KRRESULT GetLastCollision(CollisionInfo* info) override {
    if (!lastCollision) return GameDataEngine::GetLastCollision(info);
    if (info) *info = *lastCollision;
    return KR_OK;
  }
  KRRESULT GetStandingOn(ObjectHandle handle, CollisionInfo* info) override {
    if (!standingOn) return GameDataEngine::GetStandingOn(handle, info);
    if (info) *info = *standingOn;
    return KR_OK;
  }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    auto it = started_.find(msg);
    if (it == started_.end()) return GameDataEngine::EndMessage2(msg, flags);
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    sent.push_back({it->second, flags, std::vector<uint8_t>(bytes, bytes + n)});
    started_.erase(it);
    buffer->Release();
    return KR_OK;
  }
  std::vector<const SentMessage*> Sent(uint8_t id) const {
    std::vector<const SentMessage*> out;
    for (const SentMessage& m : sent) {
      if (m.id == id) out.push_back(&m);
    }
    return out;
  }
  std::vector<SentMessage> sent;

 private:
  IKRMessage* Keep(uint8_t id) {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    started_[msg] = id;
    return msg;
  }
  std::map<IKRMessage*, uint8_t> started_;
};

// A character of the tests: human attachments, its model id and style from the
// properties "Model" / "Style" (names of the model attributes).
class TestCharacter : public CCharacter {
 public:
  void CreateAttachments() override {
    if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kHuman);
  }
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    if (id == MID_PRECREATE && (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP)) {
      char text[64] = {};
      const CModelButeMgr* models = CModelButeMgr::Instance();
      if (models && g_pKRServer->GetPropString("Model", text, sizeof text) == KR_OK) modelId_ = models->FindModel(text);
      if (models && g_pKRServer->GetPropString("Style", text, sizeof text) == KR_OK) style_ = models->FindStyle(text);
    }
    return CCharacter::HandleEngineMessage(id, data, argument);
  }
  void SetModel(int32_t model, int32_t style) {
    modelId_ = model;
    style_ = style;
  }
  void SetAlignment(int32_t a) { alignment_ = a; }
  void SetCrosshair(int32_t a) { crosshairAlignment_ = a; }
  void EnableTrackers(bool twitch, bool blink) {
    twitchEnabled_ = twitch ? 1 : 0;
    blinkEnabled_ = blink ? 1 : 0;
  }
  void SetAnimator(CAnimator* animator) { animator_ = animator; }
  void AddStuck(ObjectHandle object, int32_t node) {
    stuck_[stuckCount_].object = object;
    stuck_[stuckCount_].node = node;
    ++stuckCount_;
  }
  void SetStuckCount(int32_t n) { stuckCount_ = n; }
  void SetFields(float soundRadius, float runSpeed, uint8_t flags) {
    soundRadius_ = soundRadius;
    runSpeed_ = runSpeed;
    effectFlags_ = flags;
  }
  void SetHitBox(ObjectHandle h) { hitBox_ = h; }
  void SetNodeDetection(bool on) { hitNodeDetection_ = on ? 1 : 0; }
  void SetSkeleton(int32_t skeleton) { skeletonId_ = skeleton; }
  void SetContainer(int32_t code) { containerCode_ = code; }
  void SetCurrentVolume(int32_t v) { currentVolume_ = v; }
  void SetShowDeadBody(float v) { showDeadBody_ = v; }
  bool SetDims(const KRVector* dims, bool force) override { return refuseDims ? false : CCharacter::SetDims(dims, force); }
  bool refuseDims = false;
  std::string HeadSkin() { return GetHeadSkinFilename(); }
};

// The player as the inventory sees it: a character of class "CPlayerObj" with a client
// and player attachments, keeping the change-weapon requests it is asked to send.
class TestFighter : public CCharacter, public IServerPlayer {
 public:
  void CreateAttachments() override {
    if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kPlayer);
  }
  BaseClass* PlayerObject() override { return this; }
  void SendWeaponChange(uint8_t command, uint8_t flag, float value) override {
    changes.push_back({command, flag, value});
  }
  void SendStealth() override { CCharacter::SendStealth(); }
  void SetSkeleton(int32_t skeleton) { skeletonId_ = skeleton; }
  void SetNodeDetection(bool on) { hitNodeDetection_ = on ? 1 : 0; }
  struct Change {
    uint8_t command;
    uint8_t flag;
    float value;
  };
  std::vector<Change> changes;
};

// A pickup: keeps every object message that reaches it (id and bytes).
class TestPickup : public GameBase {
 public:
  TestPickup() : GameBase(OT_MODEL) {}
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    uint32_t n = 0;
    const uint8_t* bytes = msg ? msg->TakeUnreadBytes(0xFFFFFFFFu, &n) : nullptr;
    received.push_back({id, bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>()});
    return GameBase::HandleObjectMessage(sender, id, msg);
  }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> received;
};

// The projectile class the launcher's ammunition names.
class TestShell : public GameBase {
 public:
  TestShell() : GameBase(OT_MODEL) {}
};

// An attached object class named by the attachment records.
class TestTrinket : public GameBase {
 public:
  TestTrinket() : GameBase(OT_MODEL) {}
};

// The game's shared managers plus the attachment records, loaded for the test's life.
class CombatManagers : public CGlobalMgr {
 public:
  void ReportInitError(const char* manager, const char* file) override {
    ADD_FAILURE() << "game data " << manager << " " << file;
  }
};

inline constexpr const char* kFigureFile = "Models/Figure.abc";

class CharacterFixture {
 public:
  CharacterFixture() {
    scene.AddFile(kFigureFile, PlayerFigureModel());
    engine.SetSpawnAll(true);
    engine.InstallGlobal();
    BindGameServerInterfaces(&engine);
    ResetClassTestCache();
    managers.Init(&engine);
    attach.Init(&engine, "Attributes\\Attachments.txt");
    sounds.Init(&engine, "Attributes\\ServerSnd.txt");
    drev::compat::SetGameTime(1.0f);
    g_bAutoSaved = 1;
  }
  ~CharacterFixture() {
    engine.TeardownWorld();
    engine.FlushPendingFrees();
    BindGameServerInterfaces(nullptr);
    g_bAutoSaved = 0;
  }
  CharacterFixture(const CharacterFixture&) = delete;
  CharacterFixture& operator=(const CharacterFixture&) = delete;

  // An object of the class made by code at pos, with the figure model unless told otherwise.
  template <class T>
  T* Make(const ServerClassRecord& cls, const char* name, KRVector pos = {}, const char* model = kFigureFile) {
    ObjectCreateStruct ocs;
    if (name) std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    if (model) std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", model);
    ocs.pos = pos;
    return dynamic_cast<T*>(engine.CreateObject(&cls, &ocs));
  }
  // Writes the world and loads it with every class ("from the world file").
  bool Load(const LevelWorldWriter& world, const std::string& name = "level") {
    engine.SetFile("WORLDS/" + name + ".dat", world.Bytes());
    return engine.LoadWorld(name.c_str(), 1) == KR_OK;
  }
  template <class T = BaseClass>
  T* Find(const char* name) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    engine.FindNamedObjects(name, list, nullptr, 1);
    return list.count ? dynamic_cast<T*>(engine.HandleToObject(found[0])) : nullptr;
  }
  static drev::compat::KRObject* Record(const BaseClass* object) {
    return object ? drev::compat::LookupObject(object->GetHandle()) : nullptr;
  }
  std::vector<uint8_t> SaveBlob(BaseClass* object, std::unordered_map<ObjectHandle, uint32_t> indices = {}) {
    return SaveObjectRecord(engine, object, std::move(indices));
  }
  void LoadBlob(BaseClass* object, const std::vector<uint8_t>& blob, std::vector<ObjectHandle> table = {}) {
    LoadObjectRecord(engine, object, blob, std::move(table), PRECREATE_SAVEGAME);
  }
  // A fresh object of the class as a restore makes it (PreCreate and InitialUpdate of kind 3).
  template <class T>
  T* MakeRestored(const ServerClassRecord& cls, const char* name) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kFigureFile);
    return dynamic_cast<T*>(engine.CreateObjectFromClass(&cls, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  }
  // Log lines (the ring of recent lines) that contain the text.
  static int LogLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : LogRing::Instance().NewestLines()) n += line.find(text) != std::string::npos;
    return n;
  }

  ModelScene scene;
  CombatEngine engine;
  CombatManagers managers;
  CAttachButeMgr attach;
  CServerSoundMgr sounds;
};

}  // namespace drev::test

extern const ServerClassRecord TestCharacter_ClassRecord;
extern const ServerClassRecord CPlayerObj_ClassRecord;
extern const ServerClassRecord TestPickup_ClassRecord;
extern const ServerClassRecord TestTrinket_ClassRecord;
extern const ServerClassRecord TestShell_ClassRecord;
