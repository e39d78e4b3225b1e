#pragma once
// The world's vertex and draw-record types, the emission of one polygon into them, and
// the load-time ordering and merging of the records: after a stable sort by GL state the
// vertices are re-laid in record order and compatible neighbours become one draw range.
#include <cstdint>
#include <vector>

#include "render/core/surface_effects.h"

namespace drev::render {

// Interleaved in the world's one vertex buffer (attribute locations 0 to 4).
struct WorldVertex {
  float position[3];     // world space, file pose
  float uv[2];           // texture coordinates
  float normal[3];       // plane normal, or the vertex's own without a plane
  float lightmap_uv[2];  // atlas coordinates; 0.5, 0.5 without a lightmap
  float colour[3];       // static vertex light; 0.5 grey (neutral, doubled) without one
};
static_assert(sizeof(WorldVertex) == 52, "the world program's vertex layout");

struct WorldDrawGroup {
  uint32_t texture = 0;
  uint8_t sky_pan = 0;
  uint8_t pan_present = 0;
  float pan_u = 0, pan_v = 0;  // scroll rates in texture units per second
  int32_t lightmap_page = -1;
  uint32_t first_vertex = 0, vertex_count = 0;
  int32_t surface = -1;      // within its world model; -1 after a merge
  int32_t model_state = -1;  // -1: the main world
  uint8_t alpha_mode = kAlphaOpaque;
  float alpha_ref = 0.01f;
  uint8_t two_sided = 0;
  uint8_t sky_portal = 0;
  uint16_t mirror = kNotMirror;
  float plane[4] = {0, 0, 0, 0};
  float bounds[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  float centroid[3] = {0, 0, 0};
  uint32_t detail_texture = 0;
  float detail_scale[2] = {1, 1};
  uint32_t env_map = 0;
  int32_t water_plane = -1;  // -2 while a candidate during the load
  float water_height = 0;
  int32_t animated_sprite = -1;
};

inline constexpr int32_t kWaterCandidate = -2;

// The polygon's vertex indices to emit: the vertex count's entries, or the second list of
// m entries after them when m >= 3, m >= n and the list holds them. Empty when the polygon
// cannot be drawn: fewer than 3 vertices, too short a list, or any index outside the
// model's points (an index left out would shift every later triangle of its draw range).
std::vector<uint16_t> PolygonEmitIndices(uint32_t vertex_count, uint32_t second_count,
                                         const std::vector<uint16_t>& indices, size_t point_count);

// Appends the triangle fan (0, i, i + 1) of the polygon's vertices; returns how many
// vertices it added.
uint32_t EmitFan(const std::vector<WorldVertex>& polygon, std::vector<WorldVertex>* out);

// Load-time order: opaque and alpha-tested, then sky portals, then blended and additive;
// within a class by portal flag, world-model record, alpha mode, two-sidedness, texture,
// animated sprite and lightmap page.
bool WorldGroupBefore(const WorldDrawGroup& a, const WorldDrawGroup& b);

// Stable sort, re-lay of the vertices in group order and merge of runs that share every
// state (never a sky portal or a mirror): centroids weighted by vertex count, surface -1.
void SortAndMergeGroups(std::vector<WorldDrawGroup>* groups, std::vector<WorldVertex>* vertices);

// Back-to-front order of a translucent pass: entries sorted by squared distance of the
// centroid from the camera, farthest first, equal distances in group order; a distance that
// is not a number counts as farthest.
struct TranslucentEntry {
  int32_t group = 0;
  float centroid[3] = {0, 0, 0};
};
void SortBackToFront(std::vector<TranslucentEntry>* entries, const float camera[3]);

}  // namespace drev::render
