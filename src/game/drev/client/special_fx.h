#pragma once
// CSpecialFX: the base of every client effect. An effect may own one client-world object,
// which goes with the effect; it may be bound to a replicated server object. The effect
// framework adds the creation and update slots; the effect lists (CSFXList) need only the
// parts here.
#include "ikr_client.h"
#include "sfx_messages.h"

class CSpecialFX {
 public:
  CSpecialFX() = default;
  CSpecialFX(const CSpecialFX&) = delete;
  CSpecialFX& operator=(const CSpecialFX&) = delete;
  // Removes the client object when there is an engine client and one.
  virtual ~CSpecialFX();

  // Asks the manager to delete the effect at its next pass; asking unbinds the server object.
  virtual void WantRemove(bool remove = true);
  virtual uint8_t GetSFXId() const { return SFX_NONE; }

  bool IsWaitingForRemove() const { return wantRemove_; }
  ObjectHandle GetServerObj() const { return serverObject_; }
  ObjectHandle GetObject() const { return clientObject_; }

 protected:
  IKRClient* client_ = nullptr;
  ObjectHandle clientObject_ = 0;
  ObjectHandle serverObject_ = 0;
  KRVector lastServerPos_;
  KRVector serverVelocity_;
  bool wantRemove_ = false;
};
