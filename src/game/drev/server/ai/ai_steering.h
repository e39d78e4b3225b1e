#pragma once
// Steering: the dog and the shark move as a point mass with limited force and speed
// (CSteerable) driven by two behaviours, seek and arrival, whose forces are summed.
#include <cstdint>

#include "ikr_server.h"

class CSteerable {
 public:
  virtual ~CSteerable() = default;
  // Copies the owner's position, axes and speed in; false skips the frame.
  virtual bool UpdateFromOwner() = 0;
  virtual bool ApplyForce(const KRVector& force);
  // Moves the owner to the steerable's state.
  virtual bool UpdateOwner() = 0;
  virtual void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);

  float mass = 1.0f;
  float maxForce = 1.0f;
  float maxSpeed = 250.0f;
  KRVector position, velocity, up, heading, right, lastForce;
};

class CSteering {
 public:
  virtual ~CSteering() = default;
  virtual bool SetSteerable(CSteerable* s);
  virtual void Clear() {}
  virtual KRVector ComputeForce() = 0;
  virtual int GetKind() const = 0;
  virtual void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);

  float weight = 1.0f;
  int32_t enabled = 0;
  CSteerable* steerable = nullptr;
};

class CSteeringSeek : public CSteering {
 public:
  ~CSteeringSeek() override { Clear(); }
  void Clear() override { target = KRVector{}; }
  KRVector ComputeForce() override;
  int GetKind() const override { return 0; }
  void Save(IKRMessage* msg) const override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  virtual void SetTarget(const KRVector& point) { target = point; }

  KRVector target;
};

class CSteeringArrival : public CSteeringSeek {
 public:
  // At the target the desired velocity is zero; a slowing distance not above 0 seeks.
  KRVector ComputeForce() override;
  int GetKind() const override { return 1; }
  void Save(IKRMessage* msg) const override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;
  virtual void SetTargetAndDistance(const KRVector& point, float distance) {
    target = point;
    slowingDistance = distance;
  }

  float slowingDistance = 0;
};

class CSteeringSet {
 public:
  bool Init(CSteerable* owner);
  void EnableBehaviour(int which);
  void DisableBehaviour(int which);
  CSteeringSeek* GetBehaviour(int which);
  bool Update();
  void Save(IKRMessage* msg) const;
  void Load(IKRMessage* msg);

  CSteerable* owner = nullptr;
  CSteeringSeek seek;
  CSteeringArrival arrival;
};
