#pragma once
// CSpecialFX: the base of every client effect, and SFXCREATESTRUCT, the base of every create
// struct. An effect may own one client-world object, which goes with it, and may be bound to a
// replicated server object whose position and velocity it follows. The effect manager
// (CSFXMgr) makes, updates and deletes every effect.
#include <cstddef>
#include <new>

#include "ikr_client.h"
#include "drev/shared/sfx_messages.h"

struct SFXCREATESTRUCT {
  SFXCREATESTRUCT() = default;
  SFXCREATESTRUCT(const SFXCREATESTRUCT&) = default;
  SFXCREATESTRUCT& operator=(const SFXCREATESTRUCT&) = default;
  virtual ~SFXCREATESTRUCT() = default;
  // The fields after the SFX id, as the wire layout of the family member (sfx_messages.h);
  // the base writes and reads nothing. The server object never travels: the receiver binds
  // the message's object.
  virtual void Write(GameMessageWriter& w) const {}
  virtual void Read(GameBodyView& r) {}

  ObjectHandle hServerObj = 0;
};

// The unread rest of a reading message as a bounded view (fields past its end read as zero).
GameBodyView TakeMessageBody(IKRMessage* msg);

class CSpecialFX {
 public:
  CSpecialFX() = default;
  CSpecialFX(const CSpecialFX&) = delete;
  CSpecialFX& operator=(const CSpecialFX&) = delete;
  // Removes the client object when there is an engine client and one.
  virtual ~CSpecialFX();

  // Effects come and go with every shot: a deleted effect's block is kept, by its size, for
  // the next effect of that size. The kept blocks of a size are at most as many as were live
  // at once, under a cap; past it a block goes back to the heap.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size, const std::nothrow_t&) noexcept;
  // Over-aligned effects (a character's node corrections) come from the heap as they are.
  static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
  static void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return ::operator new(size, align, std::nothrow);
  }
  static void operator delete(void* block, std::size_t, std::align_val_t align) noexcept {
    ::operator delete(block, align);
  }
  static void operator delete(void* block, std::size_t, std::align_val_t align, const std::nothrow_t&) noexcept {
    ::operator delete(block, align);
  }
  // Keeps blocks for n effects of the size now (at most the cap), so that the first n made
  // in play allocate nothing.
  static void KeepRoom(std::size_t size, std::size_t n);
  // Blocks of the size kept now (tests).
  static std::size_t KeptBlocks(std::size_t size);

  // Removes the client object; the effect stays allocated.
  virtual void Term();
  // False for a null client; stores it and reads the bound server object's position.
  virtual bool CreateObject(IKRClient* client);
  // False for a null struct; binds its server object.
  virtual bool Init(const SFXCREATESTRUCT* cs);
  // False for a null message; binds the server object.
  virtual bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg);
  // Follows the server object (position, velocity over the frame time); false asks the
  // manager to remove the effect.
  virtual bool Update();
  // Asks the manager to delete the effect at its next pass; asking unbinds the server object.
  virtual void WantRemove(bool remove = true);
  virtual void OnTouchNotify(CollisionInfo* info, float force) {}
  virtual void OnModelKey(ObjectHandle object, void* args) {}
  // Game message 231's payload for this effect.
  virtual bool OnServerMessage(IKRMessage* msg) { return msg != nullptr; }
  virtual uint8_t GetSFXId() const { return SFX_NONE; }

  bool IsWaitingForRemove() const { return wantRemove_; }
  ObjectHandle GetServerObj() const { return serverObject_; }
  ObjectHandle GetObject() const { return clientObject_; }
  IKRClient* GetClient() const { return client_; }
  const KRVector& GetServerVelocity() const { return serverVelocity_; }
  const KRVector& GetLastServerPos() const { return lastServerPos_; }

 protected:
  // Removes the client object and clears the handle.
  void RemoveClientObject();

  IKRClient* client_ = nullptr;
  ObjectHandle clientObject_ = 0;
  ObjectHandle serverObject_ = 0;
  KRVector lastServerPos_;
  KRVector serverVelocity_;
  bool wantRemove_ = false;
};

namespace sfx {
// Sets and clears bits of an object's flag word. The word the engine reports carries its
// "drawn last frame" bit 0x10, which is never the object's own: it is left out of the word
// written back.
void ChangeObjectFlags(IKRClient* client, ObjectHandle object, uint32_t set, uint32_t clear);
}  // namespace sfx

// An effect class whose only behaviour is the base's: it binds and follows its server object
// and makes no client object.
template <uint8_t Id>
class CBaseBehaviourFX : public CSpecialFX {
 public:
  uint8_t GetSFXId() const override { return Id; }
};
// The camera effect: made only by client code asking the factory for id 13, kept in the
// manager's camera list.
using CCameraFX = CBaseBehaviourFX<SFX_CAMERA>;
using CDeathFX = CBaseBehaviourFX<SFX_DEATH>;
using CGibFX = CBaseBehaviourFX<SFX_GIB>;
using CPlayerSoundFX = CBaseBehaviourFX<SFX_PLAYERSOUND>;
using CSprinklesFX = CBaseBehaviourFX<SFX_SPRINKLES>;
using CSoundFX = CBaseBehaviourFX<SFX_SOUND>;
using CVideoFX = CBaseBehaviourFX<SFX_VIDEO>;
