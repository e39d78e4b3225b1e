/*
 * Turns world-file objects and models into fog settings, boxed fog volumes and flat water areas,
 * and passes fog and caustic state to a shader as uniforms. The readers walk the parsed world once
 * and return plain values that hold no reference to it. Caustics take two steps: Set captures the
 * planes, time and noise table in CausticState, and Apply, which is const, writes that snapshot to
 * a program, so one Set can serve several programs. BuildWaterPlanes relies on IsWaterSurfacePath
 * to recognise water by texture path, then joins polygons of nearly equal height.
 */
#include "render/core/world_fog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/shader_program.h"
#include "render/core/water_noise.h"

namespace drev::render {

using drev::assets::WorldFile;

// Absent properties leave the struct's defaults in place, so a world without a "WorldProperties"
// object yields disabled fog with the range 0 to 1.
WorldFogSettings ReadWorldFog(const WorldFile& world) {
  WorldFogSettings f;
  for (const auto& o : world.objects) {
    if (o.class_name != "WorldProperties") continue;
    if (const auto* p = o.FindProperty("FogEnable")) f.enable = p->GetBool();
    drev::assets::WorldVector v;
    if (const auto* p = o.FindProperty("FogColor"); p && p->GetVector(&v)) {
      // The file holds channels on a 0 to 255 scale and the uniforms want 0 to 1: 51 becomes 0.2.
      // Values outside that scale are not clamped.
      f.colour[0] = v.x / 255.0f;
      f.colour[1] = v.y / 255.0f;
      f.colour[2] = v.z / 255.0f;
    }
    if (const auto* p = o.FindProperty("FogNearZ")) f.near_z = p->GetReal();
    if (const auto* p = o.FindProperty("FogFarZ")) f.far_z = p->GetReal();
    if (const auto* p = o.FindProperty("SkyFogEnable")) f.sky_enable = p->GetBool();
    if (const auto* p = o.FindProperty("SkyFogNearZ")) f.sky_near = p->GetReal();
    if (const auto* p = o.FindProperty("SkyFogFarZ")) f.sky_far = p->GetReal();
    // Only the first such object counts, even when it lacks some of the properties; a second one
    // cannot fill the gaps.
    break;
  }
  return f;
}

std::vector<FogVolume> ReadFogVolumes(const WorldFile& world) {
  std::vector<FogVolume> out;
  std::unordered_map<std::string, const drev::assets::WorldFileModel*> models;
  // The map stores pointers into world.models, valid while the world stays unchanged during this
  // call. With duplicate names emplace keeps the first model.
  for (const auto& m : world.models) models.emplace(m.name, &m);
  for (const auto& o : world.objects) {
    if (o.class_name == "WorldProperties") continue;
    const auto* enable = o.FindProperty("FogEnable");
    // A missing "FogEnable" counts as off and is passed over silently; only an enabled object
    // without a model of its name gets the log line.
    if (!enable || !enable->GetBool()) continue;
    const auto* name_prop = o.FindProperty("Name");
    const std::string name = name_prop ? name_prop->GetString() : std::string();
    auto it = models.find(name);
    if (it == models.end()) {
      LogMessage(1, "F32: fog volume '%s' has no matching BSP geometry; skipped", name.c_str());
      continue;
    }
    FogVolume v;
    const auto& m = *it->second;
    // The volume's extent comes from the bounds of the matching model, not from any property of
    // the object.
    v.min[0] = m.minimum.x;
    v.min[1] = m.minimum.y;
    v.min[2] = m.minimum.z;
    v.max[0] = m.maximum.x;
    v.max[1] = m.maximum.y;
    v.max[2] = m.maximum.z;
    drev::assets::WorldVector c;
    if (const auto* p = o.FindProperty("FogColor"); p && p->GetVector(&c)) {
      v.colour[0] = c.x / 255.0f;
      v.colour[1] = c.y / 255.0f;
      v.colour[2] = c.z / 255.0f;
    }
    if (const auto* p = o.FindProperty("FogNearZ")) v.near_z = p->GetReal();
    if (const auto* p = o.FindProperty("FogFarZ")) v.far_z = p->GetReal();
    out.push_back(v);
  }
  return out;
}

void ApplyFogUniforms(ShaderProgram& program, bool enabled, const float camera[3], const float colour[3],
                      float near_z, float far_z, float distance_scale) {
  // An empty or reversed range such as 300 to 300 switches fog off. Only the enable flag is
  // written then; the other fog uniforms keep whatever the program held.
  if (!enabled || near_z >= far_z) {
    program.SetInt("u_FogEnable", 0);
    return;
  }
  program.SetInt("u_FogEnable", 1);
  program.SetVec3("u_FogColor", colour[0], colour[1], colour[2]);
  program.SetFloat("u_FogNear", near_z);
  program.SetFloat("u_FogFar", far_z);
  program.SetVec3("u_FogCamPos", camera[0], camera[1], camera[2]);
  program.SetFloat("u_FogDistScale", distance_scale);
}

// Rewrites every field, including the slots of unused planes, so nothing survives from an earlier
// call. A null list or a count of zero or less gives no planes, and a count of 3 is cut to 2.
void CausticState::Set(const CausticWaterInput* planes, int count, float t) {
  plane_count = planes && count > 0 ? std::min(count, 2) : 0;
  for (int i = 0; i < 2; ++i) {
    const bool used = i < plane_count;
    // The pointer is null for an unused slot, which is why each read of it below stands behind the
    // same test.
    const CausticWaterInput* p = used ? &planes[i] : nullptr;
    box[i][0] = used ? p->min_x : 0;
    box[i][1] = used ? p->max_x : 0;
    box[i][2] = used ? p->min_z : 0;
    box[i][3] = used ? p->max_z : 0;
    params[i][0] = used ? p->height : 0;
    params[i][1] = used ? 0.6f : 0;
    params[i][2] = 0.0025f;
    params[i][3] = used ? p->amplitude : 0;
    grid[i][0] = used ? p->grid_width : 0;
    grid[i][1] = used ? p->grid_height : 0;
    grid[i][2] = used ? p->array_width : 0;
    grid[i][3] = used ? p->array_height : 0;
  }
  height_array = 0;
  // A single texture array serves both planes. The second plane's handle wins when it is nonzero,
  // otherwise the first plane's is taken, which may itself be 0.
  if (plane_count == 2 && planes[1].height_texture) height_array = planes[1].height_texture;
  else if (plane_count > 0) height_array = planes[0].height_texture;
  time = t;
  for (int l = 0; l < 3; ++l) {
    noise[l][0] = kWaterNoiseLayers[l].inv_cell;
    noise[l][1] = kWaterNoiseLayers[l].drift_x;
    noise[l][2] = kWaterNoiseLayers[l].drift_y;
    noise[l][3] = kWaterNoiseLayers[l].slope;
  }
}

void CausticState::Apply(ShaderProgram& program) const {
  // The switch is written even without planes, because a program keeps its uniforms between draws
  // and would otherwise go on using the last caustics.
  program.SetInt("u_CausticOn", plane_count > 0 ? 1 : 0);
  if (plane_count <= 0) return;
  program.SetVec4("u_CausticBox[0]", box[0][0], box[0][1], box[0][2], box[0][3]);
  program.SetVec4("u_CausticBox[1]", box[1][0], box[1][1], box[1][2], box[1][3]);
  program.SetVec4("u_CausticParam[0]", params[0][0], params[0][1], params[0][2], params[0][3]);
  program.SetVec4("u_CausticParam[1]", params[1][0], params[1][1], params[1][2], params[1][3]);
  program.SetVec4("u_WaterNoise[0]", noise[0][0], noise[0][1], noise[0][2], noise[0][3]);
  program.SetVec4("u_WaterNoise[1]", noise[1][0], noise[1][1], noise[1][2], noise[1][3]);
  program.SetVec4("u_WaterNoise[2]", noise[2][0], noise[2][1], noise[2][2], noise[2][3]);
  program.SetFloat("u_CausticTime", time);
  program.SetVec4("u_CausticGrid[0]", grid[0][0], grid[0][1], grid[0][2], grid[0][3]);
  program.SetVec4("u_CausticGrid[1]", grid[1][0], grid[1][1], grid[1][2], grid[1][3]);
  if (height_array) {
    const GLFunctions& gl = GL();
    gl.ActiveTexture(GL_TEXTURE15);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, height_array);
    // Unit 0 is made active again so that later code binding textures without choosing a unit does
    // not replace the array on unit 15.
    gl.ActiveTexture(GL_TEXTURE0);
  }
}

bool IsWaterSurfacePath(std::string_view path) {
  // Either separator counts as '/'; read in place (a sprite's first load allocates nothing).
  auto starts = [&](std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      const char c = path[i] == '\\' ? '/' : path[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  // "tex\water\a" passes by its prefix and "tex/walls/darkwater" by its last part, while
  // "tex/waterworks/wall" fails both tests.
  if (starts("tex/water/") || starts("sfx/water/")) return true;
  const size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find("water") != std::string_view::npos;
}

// The order of the result matters: LoadWorld stores positions in this list as the water_plane of
// draw groups.
std::vector<WaterPlane> BuildWaterPlanes(const WorldFile& world) {
  std::vector<WaterPlane> planes;
  for (const auto& m : world.models) {
    if (m.name.find("sky") != std::string::npos || m.name.find("cloud") != std::string::npos) continue;
    for (size_t i = 0; i < m.poly_vertices.size(); ++i) {
      // The per-polygon arrays may be shorter than the polygon list, and indices read from the
      // file may point past their tables; each such polygon is skipped rather than read out of
      // range.
      if (i >= m.poly_surface_indices.size()) continue;
      const uint32_t s = m.poly_surface_indices[i];
      if (s >= m.surfaces.size()) continue;
      const uint32_t pl = m.v70_polygons && i < m.poly_plane_indices.size() ? m.poly_plane_indices[i]
                                                                             : m.surfaces[s].plane_index;
      if (pl >= m.planes.size()) continue;
      const uint16_t t = m.surfaces[s].texture_index;
      if (t >= m.texture_names.size()) continue;
      // With a unit normal, a y part above 0.9 admits slopes up to about 26 degrees. The negated
      // comparison also rejects a value that is not a number.
      if (!(m.planes[pl][1] > 0.9f) || !IsWaterSurfacePath(m.texture_names[t])) continue;
      const auto& verts = m.poly_vertices[i];
      float min_x = 1e30f, max_x = -1e30f, min_z = 1e30f, max_z = -1e30f, height = 0;
      bool any = false;
      for (uint16_t v : verts) {
        if (v >= m.points.size()) continue;
        const auto& p = m.points[v];
        min_x = std::min(min_x, p[0]);
        max_x = std::max(max_x, p[0]);
        min_z = std::min(min_z, p[2]);
        max_z = std::max(max_z, p[2]);
        // The height is that of the last valid vertex, not an average, which suits the nearly
        // level polygons let through above.
        height = p[1];
        any = true;
      }
      if (!any) continue;
      // A joined plane keeps the height of its first polygon. With heights 10, 10.6 and 11.2 the
      // second joins the first, but the third is 1.2 away from 10 and starts a new plane.
      // Horizontal distance plays no part, so two separate pools at one level share one box
      // spanning both.
      auto it = std::find_if(planes.begin(), planes.end(),
                             [height](const WaterPlane& w) { return std::fabs(w.height - height) < 1.0f; });
      if (it == planes.end()) {
        planes.push_back({height, min_x, max_x, min_z, max_z, 1});
      } else {
        it->min_x = std::min(it->min_x, min_x);
        it->max_x = std::max(it->max_x, max_x);
        it->min_z = std::min(it->min_z, min_z);
        it->max_z = std::max(it->max_z, max_z);
        ++it->poly_count;
      }
    }
  }
  return planes;
}

}  // namespace drev::render
