/*
 * Decides from names, object classes and sizes which models of a world file are drawn, and finds
 * the stored light colours of their polygon vertices. The map from BuildObjectNameMap goes into
 * ClassifyWorldModels, which passes it on to IsNonRenderModel to find the object that shares a
 * model's name. Apart from that, BuildVertexColourTable gathers pointers to byte lists inside the
 * world file for VertexLightColour to read, so the world must outlive the table and keep those
 * lists unchanged.
 */
#include "render/core/world_classify.h"

#include <string_view>

#include "engine/assets/world_file.h"

namespace drev::render {

using drev::assets::WorldFile;
using drev::assets::WorldFileModel;

ObjectNameMap BuildObjectNameMap(const WorldFile& world) {
  ObjectNameMap map;
  map.max_load_factor(1.0f);
  for (size_t i = 0; i < world.objects.size(); ++i) {
    const auto* name = world.objects[i].FindProperty("Name");
    if (!name) continue;
    map.emplace(name->GetString(), i);  // the first object of a name keeps it
  }
  return map;
}

bool IsNonRenderModel(const WorldFile& world, const ObjectNameMap& objects, const WorldFileModel& model) {
  const std::string_view name = model.name;
  if (name.starts_with("AIVolume") || name.starts_with("blocker") || name.starts_with("VolumeBrush")) return true;
  if (name == "VisBSP" || name == "PhysicsBSP") return true;
  const auto it = objects.find(model.name);
  // With no object of that name the prefixes and names above have already decided, and the model
  // stays drawable.
  if (it == objects.end() || it->second >= world.objects.size()) return false;
  static constexpr std::string_view kRegionClasses[] = {"Filter", "Wind", "ColdAir", "Weather",
                                                        "SafetyNet", "Electricity", "EndlessFall"};
  const std::string& cls = world.objects[it->second].class_name;
  for (std::string_view c : kRegionClasses)
    if (cls == c) return true;
  return false;
}

std::vector<WorldModelClass> ClassifyWorldModels(const WorldFile& world, const ObjectNameMap& objects) {
  std::vector<WorldModelClass> out(world.models.size());
  for (size_t i = 0; i < world.models.size(); ++i) {
    const WorldFileModel& m = world.models[i];
    WorldModelClass& c = out[i];
    // A model without geometry keeps its zero flags but still has its entry, so the result stays
    // parallel to world.models.
    if (m.points.empty() || m.poly_vertices.empty()) continue;
    // Outside version 70 a model can also be main by its shape: no leaves and at least 1001
    // polygons.
    c.main = m.name == "PhysicsBSP" || (world.version != 70 && m.leaves.empty() && m.poly_vertices.size() > 1000);
    c.sky_box = m.name == "SkyBox";
    // PhysicsBSP counts as non-render here, yet is still drawn, because main alone is enough for
    // the drawn flag.
    c.world_model = !c.main && !m.name.empty() && !IsNonRenderModel(world, objects, m);
    c.drawn = c.world_model || c.main;
  }
  return out;
}

void BuildVertexColourTable(VertexColourTable* table, const WorldFile& world, size_t m) {
  table->polys.clear();
  if (m >= world.models.size()) return;
  const WorldFileModel& model = world.models[m];
  table->polys.assign(model.poly_vertices.size(), nullptr);
  // The model's own lists go in first, so a polygon without a usable static record keeps them.
  for (size_t i = 0; i < table->polys.size() && i < model.poly_vertex_bytes.size(); ++i)
    if (!model.poly_vertex_bytes[i].empty()) table->polys[i] = &model.poly_vertex_bytes[i];
  if (world.light_anims.empty()) return;
  const auto& statics = world.light_anims[0];
  const size_t pairs = std::min(statics.polygon_refs.size(), statics.colour_lists.size());
  for (size_t k = 0; k < pairs; ++k) {
    const auto ref = statics.polygon_refs[k];
    if (drev::assets::PolygonRefModel(ref) != m) continue;
    const size_t poly = drev::assets::PolygonRefPolygon(ref);
    if (poly >= table->polys.size()) continue;
    const std::vector<uint8_t>& list = statics.colour_lists[k];
    // Whole vertices in the own list: with 12 bytes it has 4, and a static list shorter than 12
    // bytes is refused. Without an own list, a static list that is not empty will do.
    const size_t own = poly < model.poly_vertex_bytes.size() ? model.poly_vertex_bytes[poly].size() / 3 : 0;
    if (!list.empty() && list.size() >= own * 3) table->polys[poly] = &list;
  }
}

bool VertexLightColour(const VertexColourTable& table, size_t poly, size_t vertex, float out[3]) {
  if (poly >= table.polys.size() || !table.polys[poly]) return false;
  const std::vector<uint8_t>& list = *table.polys[poly];
  // Tests the last of the three bytes: a 12-byte list serves vertices 0 to 3. On failure out is
  // left untouched.
  if (vertex * 3 + 2 >= list.size()) return false;
  for (int k = 0; k < 3; ++k) out[k] = list[vertex * 3 + k] / 255.0f;
  return true;
}

}  // namespace drev::render
