#pragma once
// Effects made from the records of the effect attribute file (Fx.txt): the whole look of an
// impact (sound, debris, scale effects, showers, lights, blast light, screen flash, polygon
// debris), scale effects, particle showers, dynamic lights and beams. Each creator makes its
// effects through the current effect manager and does nothing without a client shell.
#include "drev/shared/fx_records.h"
#include "ikr_client.h"

class CBaseScaleFX;
class CDynamicLightFX;
class CSpecialFX;

struct ImpactFXParams {
  KRVector pos;
  KRVector dir;     // the direction the impact came from
  KRVector normal;  // the surface normal
  KRRotation rot;
  int32_t surfaceId = 0;
  bool playSound = false;
  float radius = 0;
  float flashRange = 0;
};

namespace fxcreate {

void CreateImpactFX(const ImpactFXRecord* record, const ImpactFXParams& params);
// A scale effect of the record at the position (offset along the direction); with an
// existing effect that one is initialised again instead. Null without a record or file.
CBaseScaleFX* CreateScaleFX(const ScaleFXRecord* record, const KRVector& pos, const KRVector& dir,
                            const KRVector* normal, const KRRotation* rot, CBaseScaleFX* existing = nullptr);
CSpecialFX* CreatePShowerFX(const PShowerFXRecord* record, const KRVector& pos, const KRVector& offsetDir,
                            const KRVector& velocityDir);
CDynamicLightFX* CreateDLightFX(const DLightFXRecord* record, const KRVector& pos, CDynamicLightFX* existing = nullptr);
CSpecialFX* CreateBeamFX(const BeamFXRecord* record, const KRVector& start, const KRVector& end);

}  // namespace fxcreate
