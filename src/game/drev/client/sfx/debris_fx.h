#pragma once
// CDebrisFX (16): a burst of up to 20 model pieces that fly with the client effect physics,
// bounce, spin, may clink and fade after their lifetime; the look comes from a Debris.txt
// record. CPolygonDebrisFX (34): the same burst drawn as ribbons from a PolyDebrisFX record,
// a travelling line or a trail of short-lived segments per piece.
#include <memory>

#include "drev/client/sfx/client_physics.h"
#include "drev/client/sfx/poly_line_fx.h"
#include "drev/client/sfx/sfx_create_structs.h"

struct DebrisRecord;

class CDebrisFX : public CSpecialFX {
 public:
  static constexpr int kMaxDebris = 20;

  ~CDebrisFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_DEBRIS; }

  virtual bool IsValidDebris(int index) const;
  virtual void CreateDebris(int index, const KRVector& position);
  virtual void RemoveDebris(int index);
  virtual void SetDebrisPos(int index, const KRVector& position);
  virtual bool GetDebrisPos(int index, KRVector* position);
  virtual void SetDebrisRot(int index, const KRRotation& rotation);

  struct Piece {
    bool active = false;
    bool moving = false;
    int32_t bouncesLeft = 0;
    ObjectHandle object = 0;
    float lifetime = 0;
    float pitch = 0, yaw = 0, roll = 0;
    float pitchSpeed = 0, yawSpeed = 0, rollSpeed = 0;
    ClientMovingObject motion;
  };
  const DEBRISCREATESTRUCT& Fields() const { return cs_; }
  const Piece& GetPiece(int i) const { return pieces_[i]; }

 protected:
  bool InitDebris(const DEBRISCREATESTRUCT& cs);
  void NewSpin(Piece& p);
  const DebrisRecord* Record() const;

  DEBRISCREATESTRUCT cs_;
  Piece pieces_[kMaxDebris];
  float start_ = 0;
  bool firstUpdate_ = true;
};

class CPolygonDebrisFX : public CDebrisFX {
 public:
  ~CPolygonDebrisFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_POLYDEBRIS; }

  bool IsValidDebris(int index) const override;
  void CreateDebris(int index, const KRVector& position) override;
  void RemoveDebris(int index) override;
  void SetDebrisPos(int index, const KRVector& position) override;
  bool GetDebrisPos(int index, KRVector* position) override;
  void SetDebrisRot(int index, const KRRotation& rotation) override {}
  int RibbonCount() const { return ribbonCount_; }
  const CPolyLineFX* Ribbon(int i) const { return ribbons_[i].get(); }

 private:
  POLYDEBRISCREATESTRUCT pd_;
  std::unique_ptr<CPolyLineFX> ribbons_[kMaxDebris];
  float halfLength_[kMaxDebris] = {};
  int ribbonCount_ = 0;
};
