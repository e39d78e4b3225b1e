#pragma once
// The root of every server game object class. The engine owns the object's memory
// and its engine record; it talks to the game object only through the virtual slots
// and the handle field below. Implemented by the game's server library.
#include "ikr_message.h"
#include "kr_types.h"

class BaseClass;

// Reusable behaviour embedded in a game object; it sees every message first.
class IAggregate {
 public:
  IAggregate() = default;
  virtual ~IAggregate() = default;
  virtual uint32_t HandleEngineMessage(BaseClass* owner, uint32_t messageId, void* data, float argument) { return 1; }
  virtual uint32_t HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
    return 1;
  }

  IAggregate* next = nullptr;  // the owner's list link
};

class BaseClass {
 public:
  explicit BaseClass(uint8_t objectType = 0) : objectType_(objectType) {}
  virtual ~BaseClass();
  // Slot 1: fans the message out to the aggregates, then turns the standard creation
  // properties into the request on PreCreate. Always 1.
  virtual uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument);
  // Slot 2: fans the message out to the aggregates. Always 1.
  virtual uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg);

  // Pushes at the front; an aggregate is attached at most once.
  void AddAggregate(IAggregate* aggregate);
  // 1 when found and unlinked, 0 otherwise.
  uint32_t RemoveAggregate(IAggregate* aggregate);

  ObjectHandle GetHandle() const { return handle_; }
  // Written by the engine right after the engine record is allocated.
  void SetHandle(ObjectHandle handle) { handle_ = handle; }
  uint8_t GetDefaultObjectType() const { return objectType_; }
  IAggregate* FirstAggregate() const { return aggregates_; }

  BaseClass(const BaseClass&) = delete;
  BaseClass& operator=(const BaseClass&) = delete;

 protected:
  void SetDefaultObjectType(uint8_t type) { objectType_ = type; }

 private:
  void ReadCreationProperties(ObjectCreateStruct& ocs);

  IAggregate* aggregates_ = nullptr;
  ObjectHandle handle_ = 0;
  uint8_t objectType_ = 0;
};
