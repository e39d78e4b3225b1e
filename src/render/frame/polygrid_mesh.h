#pragma once
// Polygrid meshes: a rectangular height field of signed bytes (water, flags, animated
// sheets) turned into a world-space triangle list in the particle renderer's layouts:
// textured and environment-mapped forms of 9 floats per vertex, the water form of 12
// (the same plus the unit normal). Also the grid's world bounds for culling. Built into
// per-thread scratch lists that only grow, so a grid rebuilt every frame allocates
// nothing once the largest grid has been seen.
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct SnapshotPolyGrid;

// Grids beyond this many points draw nothing (the client refuses them too).
inline constexpr uint64_t kPolyGridMaxPoints = 1048576;

struct PolyGridMesh {
  const int8_t* heights = nullptr;  // width x height, row by row (row i along local z, column j along x)
  uint32_t width = 0, height = 0;
  // 256 entries indexed by height + 128, colourStride floats apart, r, g, b first (0..255).
  const float* colours = nullptr;
  uint32_t colourStride = 4;
  KRVector position;  // the grid's centre in world space
  KRRotation rotation;
  float spacingX = 1, heightScale = 1, spacingZ = 1;
  float panU = 0, panV = 0;  // texels
  float scaleU = 1, scaleV = 1;
  uint32_t textureWidth = 0, textureHeight = 0;  // 0 without a texture
  float alpha = 1;
  bool premultiply = false;  // colours are multiplied by alpha

  // Each appends to out (the caller empties it) and returns the vertex count (0: nothing).
  int BuildTextured(std::vector<float>& out) const;
  int BuildEnvironment(const KRVector* camera, std::vector<float>& out) const;
  int BuildWater(std::vector<float>& out) const;
  // The rotated surface normal at (column j, row i), not normalised.
  KRVector Normal(uint32_t j, uint32_t i, float cell_x, float cell_z) const;
  void Bounds(KRVector& minimum, KRVector& maximum) const;

  // Whether the grid can be drawn: heights and colours present, both sides above one
  // point and within kPolyGridMaxPoints.
  bool Drawable() const;
};

// The snapshot's part of a mesh: heights, size, colour table and the four texture values
// (pan u, pan v, scale u, scale v, stored as float bits). False, leaving the heights null,
// when the height bytes do not cover width x height. Placement, scale, alpha, premultiply
// and the texture size come from the entry and its sprite.
bool FillPolyGridMesh(const SnapshotPolyGrid& grid, PolyGridMesh& mesh);

// Two triangles per cell, rows first: (d+1, c+1), (d, c+1), (d, c) and (d+1, c),
// (d+1, c+1), (d, c) in (row, column) terms. positions 3, uvs 2, colours 4 floats per
// point; normals (3 floats) or null. Returns 6 (width - 1) (height - 1).
int EmitPolyGridTriangles(uint32_t width, uint32_t height, const float* positions, const float* uvs,
                          const float* colours, std::vector<float>& out, const float* normals);

}  // namespace drev::engine
