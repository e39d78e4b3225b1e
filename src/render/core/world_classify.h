#pragma once
// Which world models of a world file are visible geometry (the main world, the sky box,
// named world models) and which are volumes, hulls or blockers that are never drawn; and
// the static per-vertex light colour of polygons without a lightmap.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace drev::assets {
struct WorldFile;
struct WorldFileModel;
}  // namespace drev::assets

namespace drev::render {

struct WorldModelClass {
  uint8_t main = 0;         // the level geometry: its lightmaps take the sun masks
  uint8_t sky_box = 0;      // "SkyBox": drawn by the sky pass
  uint8_t world_model = 0;  // named and drawn on its own, with a transform
  uint8_t drawn = 0;        // main or world model
};

// World-file object name -> object index.
using ObjectNameMap = std::unordered_map<std::string, size_t>;
ObjectNameMap BuildObjectNameMap(const drev::assets::WorldFile& world);

std::vector<WorldModelClass> ClassifyWorldModels(const drev::assets::WorldFile& world, const ObjectNameMap& objects);
// AI volumes, blockers, volume brushes, the visibility and physics hulls, and models named
// by an object of a region class (filters, wind, weather and the like).
bool IsNonRenderModel(const drev::assets::WorldFile& world, const ObjectNameMap& objects,
                      const drev::assets::WorldFileModel& model);

// Per polygon of one model: its RGB vertex colours (three bytes a vertex), or none. The
// static lighting record overrides the model's own list where it holds enough bytes.
struct VertexColourTable {
  std::vector<const std::vector<uint8_t>*> polys;
};
void BuildVertexColourTable(VertexColourTable* table, const drev::assets::WorldFile& world, size_t model_index);
// False (neutral grey for the caller) when the polygon has no list or the vertex is past it.
bool VertexLightColour(const VertexColourTable& table, size_t poly, size_t vertex, float out[3]);

}  // namespace drev::render
