#pragma once
// One water surface of the view: a polygrid entry whose texture is water and which lies
// level. Rebuilt on every world-pass call (water_effects.h); the draw-list ordering and the
// polygrid drawing read it.
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct WaterItem {
  ObjectHandle handle = 0;
  float height = 0;  // the entry's y
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;  // the polygrid's world bounds
  int32_t planeMarker = 1;
  int32_t polyGridIndex = -1;  // into the snapshot's polygrids
  float amplitude = 0;         // the entry's y scale x 128
  bool stacked = false;        // lies 0..2 units above another overlapping surface
  int32_t partner = -1;        // the first surface found 0..2 units above this one
  float alpha = 1;
  float surfaceParam = 1;      // the third of the polygrid's trailing values
  float colour[3] = {1, 1, 1};  // the colour of height 0, 0..1
  char texture[256] = {};
};

}  // namespace drev::engine
