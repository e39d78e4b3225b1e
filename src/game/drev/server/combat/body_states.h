#pragma once
// The body states: what a dead body does, one pooled state object per body. Each kind's
// class takes CFactory of itself first and CBodyState second; Body::SetState releases the
// old state and takes the new one from its kind's pool.
#include <cstdint>

#include "drev/server/factory.h"
#include "ikr_message.h"
#include "kr_types.h"

class Body;

class CBodyState {
 public:
  virtual ~CBodyState() = default;
  virtual void Construct() = 0;
  virtual void Destruct() = 0;
  virtual void Release() = 0;
  virtual void Init(Body* body);
  virtual void Restore(Body* body) { body_ = body; }
  virtual void Update() {}
  virtual void HandleTouch(ObjectHandle) {}
  virtual void Save(IKRMessage*) {}
  virtual void Load(IKRMessage*) {}
  virtual bool IsAtRest() { return false; }

  Body* GetBody() const { return body_; }

 protected:
  // The start every kind shares: bind, flags for a body that moves by itself, still.
  void CommonStart(Body* body);
  Body* body_ = nullptr;
};

// A body state of the kind's class, or null when the kind has none or its pool cannot
// grow; Construct has run.
CBodyState* TakeBodyState(int32_t kind);

#define DREV_BODY_STATE(T)                       \
  class T : public CFactory<T>, public CBodyState { \
   public:                                       \
    DREV_POOLED(T)

DREV_BODY_STATE(CBodyStateNormal)
  void Init(Body* body) override;
  void Restore(Body* body) override;
  void Update() override;
  bool IsAtRest() override;
};

DREV_BODY_STATE(CBodyStateChair)
  void Init(Body* body) override;
  bool IsAtRest() override { return true; }
};

DREV_BODY_STATE(CBodyStateCrush)
  void Init(Body* body) override;
  bool IsAtRest() override { return true; }
};

DREV_BODY_STATE(CBodyStatePoison)
  void Init(Body* body) override;
  bool IsAtRest() override { return true; }
};

DREV_BODY_STATE(CBodyStateAcid)
  void Init(Body* body) override;
  bool IsAtRest() override { return true; }
};

DREV_BODY_STATE(CBodyStateArrow)
  void Init(Body* body) override;
  bool IsAtRest() override { return true; }
};

DREV_BODY_STATE(CBodyStateLaser)
  void Init(Body* body) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  float timer = 0;
};

DREV_BODY_STATE(CBodyStateDecay)
  void Init(Body* body) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  float timer = 0;
};

DREV_BODY_STATE(CBodyStateFade)
  void Init(Body* body) override;
  void Update() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  float timer = -1.0f;
};

DREV_BODY_STATE(CBodyStateExplode)
  void Init(Body* body) override;
  void Restore(Body* body) override;
  void Update() override;
  void HandleTouch(ObjectHandle object) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  int32_t landed = 0;
  KRVector restPosition;
  uint32_t start = 0xFFFFFFFFu, loop = 0xFFFFFFFFu, stop = 0xFFFFFFFFu;
};

DREV_BODY_STATE(CBodyStateLedge)
  void Init(Body* body) override;
  void Restore(Body* body) override;
  void Update() override;
  void HandleTouch(ObjectHandle object) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  int32_t phase = 0;
  float duration = 0;
  KRVector fall;
  int32_t volume = -1;
  uint32_t start = 0xFFFFFFFFu, loop = 0xFFFFFFFFu, stop = 0xFFFFFFFFu;
};

DREV_BODY_STATE(CBodyStateStairs)
  void Init(Body* body) override;
  void Restore(Body* body) override;
  void Update() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  KRVector direction;
  int32_t volume = -1;
  int32_t phase = 0;
  uint32_t start = 0xFFFFFFFFu, loop = 0xFFFFFFFFu, stop = 0xFFFFFFFFu;
};

DREV_BODY_STATE(CBodyStateUnderwater)
  void Init(Body* body) override;
  void Restore(Body* body) override;
  void Update() override;
  void HandleTouch(ObjectHandle object) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  int32_t bottomTouched = 0;
  uint32_t start = 0xFFFFFFFFu, loop = 0xFFFFFFFFu, stop = 0xFFFFFFFFu;
};

#undef DREV_BODY_STATE
