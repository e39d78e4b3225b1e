#pragma once
// CPolyGridFX (id 1): a square grid of byte heights that the renderer draws as a rippling
// surface (water, plasma) with a colour table indexed by height and an optional texture whose
// scale breathes between two values. Sized from the polygon budget and fitted to the server
// object's box; the heights are rewritten each step while the grid is on screen, by a sine
// plasma or (type 1) by four rings over a shared phase.
#include <cstdint>
#include <vector>

#include "drev/client/sfx/sfx_create_structs.h"

class CPolyGridFX : public CSpecialFX {
 public:
  ~CPolyGridFX() override;
  bool Init(const SFXCREATESTRUCT* cs) override;
  bool CreateObject(IKRClient* client) override;
  bool Update() override;
  uint8_t GetSFXId() const override { return SFX_POLYGRID; }

  // The grid's edge in cells for a polygon budget and plasma type.
  static uint32_t GridSize(uint32_t numPolies, uint8_t plasmaType);
  // Fills the colour table between keys (colour 0-255 and its index, the last index past the
  // end of the range filled).
  struct ColorKey {
    KRVector colour;
    int32_t index;
  };
  void BuildColorTable(const ColorKey* keys, int32_t count);

  // The ring plasma's shared phase of ring k (0-3), 0 to 256.
  static float RingPhase(int k);

  const std::vector<uint8_t>& DistanceTable() const { return distance_; }
  ObjectHandle Grid() const { return clientObject_; }

 private:
  void UpdateSinePlasma(uint8_t* heights);
  void UpdateRingPlasma(uint8_t* heights);
  void UpdateTextureScale();

  PGCREATESTRUCT cs_;
  std::vector<uint8_t> distance_;
  uint32_t width_ = 0, height_ = 0;
  float phase_ = 0;
  bool xGrowing_ = true, yGrowing_ = true;
};
