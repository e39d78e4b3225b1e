#pragma once
// The 3D dressing a focused folder shows behind its page: scale effects, a character in
// front of the menu camera and up to five attachments on the character's sockets. They
// exist only while the folder has the focus.
#include <cstdint>
#include <memory>

#include "drev/client/sfx/base_scale_fx.h"
#include "ikr_client.h"

struct LayoutCharacter;
struct ScaleFXRecord;

struct FolderEffects {
  static constexpr int kMaxAttached = 5;
  static constexpr int kMaxScale = 24;

  struct AttachmentRecord {
    char model[128] = {};
    char skin[128] = {};
    char socket[64] = {};
    float scale = 1.0f;
  };

  CBaseScaleFX character;
  std::unique_ptr<CBaseScaleFX> attached[kMaxAttached];
  uint64_t sockets[kMaxAttached] = {};
  int32_t attachedCount = 0;
  AttachmentRecord records[kMaxAttached];
  int32_t recordCount = 0;
  std::unique_ptr<CBaseScaleFX> scale[kMaxScale];
  int32_t scaleCount = 0;
  bool characterHasObject() const { return character.GetObject() != 0; }
};

// The character's place: camera position + the camera's axes times (x, y, depth x z), and
// the camera rotation turned about its up axis by the record's degrees + 180.
void PlaceInFrontOfCamera(IKRClient* client, const KRVector& cameraPos, const KRRotation& cameraRot,
                          const KRVector& offset, float degrees, float depthScale, KRVector* position,
                          KRRotation* rotation);
// The create struct of a scale effect record at the camera (flags as the record asks).
BSCREATESTRUCT ScaleFXCreateStruct(IKRClient* client, const ScaleFXRecord& record, const KRVector& cameraPos,
                                   const KRRotation& cameraRot);
