#pragma once
// CLensFlareFX (id 31): a flare sprite on a bright object whose alpha and size grow as the
// camera looks toward it; a blinding flare swells when the camera looks straight into it with
// nothing in between. The object itself can fade with the viewing angle too.
// CSearchLightFX (id 33): a beam model from the lamp to the first thing it hits, a light at
// the beam's end and an embedded flare that shows when the lamp points at the camera.
// Both follow their server object and switch with its user-flag bit 0x1.
#include "drev/shared/game_helpers.h"
#include "drev/client/sfx/sfx_create_structs.h"

using SEARCHLIGHTCREATESTRUCT = WireCreateStruct<SearchLightFX, WriteSearchLightFX, ReadSearchLightFX>;

// The nine console variables that override every flare's own values while they are 0 or more
// (made with -1 when missing).
struct LensFlareSettings {
  void Bind(IKRClient* client);
  float Override(IKRClient* client, const ConsoleVarHandle& var, float own) const;
  ConsoleVarHandle minAngle, sprAlphaMin, sprAlphaMax, sprScaleMin, sprScaleMax, blindScaleMin, blindScaleMax,
      blindObjAngle, blindCamAngle;
};

class CLensFlareFX : public CSpecialFX {
 public:
  ~CLensFlareFX() override;
  // "VORLEN_LENS_FLARES" starting with 0 or 1 decides; otherwise flares are on without VR.
  static bool IsEnabled();

  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_LENSFLARE; }

  ObjectHandle Sprite() const { return sprite_; }
  const LensFlareFX& Fields() const { return f_; }

 private:
  void SetSpriteFlags(uint32_t set, uint32_t clear);
  void SetObjectVisible(ObjectHandle object, bool visible);

  LensFlareFX f_;
  LensFlareSettings settings_;
  ObjectHandle sprite_ = 0;
  // The blinding look's bit 0x10 as this flare last set or cleared it: the engine reports
  // 0x10 for an object drawn last frame, so the reported word's bit is not the flare's.
  bool blinding_ = false;
};

class CSearchLightFX : public CSpecialFX {
 public:
  ~CSearchLightFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_SEARCHLIGHT; }

  ObjectHandle Beam() const { return clientObject_; }
  ObjectHandle Light() const { return light_; }
  const CLensFlareFX& Flare() const { return flare_; }
  float SpinAngle() const { return spin_; }

 private:
  SearchLightFX f_;  // light colour 0-1 once read
  ObjectHandle light_ = 0;
  float spin_ = 0;  // degrees
  CLensFlareFX flare_;
};
