#pragma once
// GameBase: the base of most level objects, characters, projectiles and pickups. It names
// unnamed objects, watches linked objects, answers the trigger words VISIBLE and SOLID,
// runs animation string keys as level commands, saves that state and shows a debug box.
#include "base_class.h"
#include "ikr_server.h"
#include "drev/server/server_class_registry.h"

class GameBase : public BaseClass {
 public:
  explicit GameBase(uint8_t objectType = 0);
  ~GameBase() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  virtual void CreateDebugBox();
  virtual void RemoveDebugBox();
  virtual void UpdateDebugBox();
  virtual KRVector GetDebugBoxColor();
  // Next update in delta seconds (below 0 counts as 0); without keepActive the object
  // goes dormant after it (right away for 0).
  virtual void SetNextUpdate(float delta, bool keepActive = false);

  // Watches handle: engine message 4 arrives when it goes away.
  void AddLinkedObject(ObjectHandle handle);
  void HandleTriggerMsg(ObjectHandle sender, const char* text);

  ObjectHandle DebugBox() const { return debugBox_; }
  const ObjectList* LinkedObjects() const { return linked_; }
  uint32_t RememberedFlags() const { return rememberedFlags_; }

 protected:
  ObjectHandle debugBox_ = 0;
  ObjectList* linked_ = nullptr;
  uint32_t rememberedFlags_ = 0;
  int32_t savedValue_ = 4;
  HSTRING savedString_ = nullptr;

 private:
  void ReleaseLinked();
  void RunModelStringKey(const ArgList* args);
};

extern const ServerClassRecord GameBase_ClassRecord;
// The process-wide counter behind "noname%d" (tests read it to know the next name).
int32_t NextNonameNumber();
