#pragma once
// World files for the world renderer's tests and the demo: brushes compiled by the
// collision fixtures' WorldModelBuilder, every face given a look (texture, surface flags,
// effect, lightmap), static lightmaps lit by point lights with shadows cast by the main
// world, light animations, further world models (doors, the sky box, water), PVS leaves,
// the level's objects, and the DTX textures the world names, packed with the world into
// one REZ archive. Written as version 66 (the version whose surfaces carry effects).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/assets/world_writer.h"
#include "support/world/world_model_builder.h"

namespace drev::test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// How the renderer sees a face. Faces without a look take look 0 with the surface flags
// of their collision material.
struct SurfaceLook {
  std::string texture;  // as the world lists it, e.g. "Tex/Brick.dtx"
  uint32_t flags = 0x1;
  std::string effect, parameter;  // e.g. "mirror", "pan" with "0.5 0"
  float texels_per_unit = 0.5f;   // length of both texture axes
  bool lightmap = true;
  bool fixed_light = false;  // every lightmap texel is `light` instead of the lit value
  Rgb light{128, 128, 128};
  Rgb vertex{128, 128, 128};  // vertex colour of polygons without a lightmap
};

// A square 32-bit texture with every level; the texel function gives R, G, B, A.
struct TextureSpec {
  std::string name;  // archive path without ".dtx", e.g. "Tex/Brick"
  uint16_t size = 32;
  std::function<std::array<uint8_t, 4>(int x, int y)> texel;
  std::string command;  // DTX command string ("AlphaRef 128" ...)
};
TextureSpec SolidTexture(const std::string& name, Rgb colour, uint8_t alpha = 255, uint16_t size = 8);

// Adds light to lightmaps: value 1 is neutral (texel 128); shadows from the main world.
struct PointLightSpec {
  KRVector position;
  float radius = 400;
  float r = 1, g = 1, b = 1;
  bool shadows = true;
};

// A light animation over every lightmapped polygon of the given looks: frame f adds
// colours[f] falling off with distance from the position (no shadows).
struct LightAnimationSpec {
  std::string name;
  std::vector<int> looks;
  KRVector position;
  float radius = 200;
  std::vector<Rgb> colours;  // one per frame
};

// A leaf of the main world's potentially visible set: it lists the polygons whose centre
// lies in its box, sees the listed leaves (and itself), and is reached by the BSP nodes
// of its polygons only when `referenced`.
struct PvsLeafSpec {
  KRVector min, max;
  std::vector<uint16_t> sees;
  bool referenced = true;
};

struct RenderModelSpec {
  std::string name;
  WorldModelBuilder brushes;
  bool tree = false;                 // a BSP tree (the main world), else polygons only
  std::vector<Brush> detail;         // main world: polygons outside the tree, never split
  std::vector<PvsLeafSpec> leaves;   // main world only
};

// A box whose faces look inward (the sky box, a room seen from inside), every face `look`.
Brush InwardBox(const KRVector& min, const KRVector& max, int look);
// A box with one look, or one look per face in the order -x, +x, -y, +y, -z, +z.
Brush LookedBox(const KRVector& min, const KRVector& max, int look, WorldMaterial m = WorldMaterial::kSolid);
Brush LookedBox(const KRVector& min, const KRVector& max, const std::array<int, 6>& looks,
                WorldMaterial m = WorldMaterial::kSolid);
// One upward-facing rectangle at height y (a water sheet, a floor patch).
Brush FloorSheet(float min_x, float min_z, float max_x, float max_z, float y, int look);
// One rectangle facing along -z at depth z (seen from smaller z), spanning x and y.
Brush WallSheet(float min_x, float min_y, float max_x, float max_y, float z, int look);

class RenderWorldBuilder {
 public:
  int AddLook(const SurfaceLook& look);
  void AddTexture(const TextureSpec& texture) { textures_.push_back(texture); }
  void AddModel(RenderModelSpec model) { models_.push_back(std::move(model)); }
  void AddObject(const ObjectSpec& object) { objects_.push_back(object); }
  void AddLight(const PointLightSpec& light) { lights_.push_back(light); }
  void AddLightAnimation(const LightAnimationSpec& anim) { anims_.push_back(anim); }
  void SetAmbient(float r, float g, float b) { ambient_ = {r, g, b}; }
  // The world's info text ("AmbientLight r g b", "LightTableRes n").
  void SetInfo(std::string text) { info_ = std::move(text); }
  void SetTexelSize(float size) { texel_size_ = size; }  // world units per lightmap texel
  void SetExtents(const KRVector& min, const KRVector& max) { extents_ = {min.x, min.y, min.z, max.x, max.y, max.z}; }

  // The world file, version 66 (made once and kept).
  const std::string& WorldBytes();
  // The same world file with `more` objects after its own (its lighting is the one made once).
  std::string WorldBytesWith(const std::vector<ObjectSpec>& more);
  // "WORLDS/<world>.dat" (with `more` objects after the world's own) and every texture
  // ("<name>.dtx"), plus the extra files.
  std::string ArchiveBytes(const std::string& world_name,
                           const std::vector<std::pair<std::string, std::string>>& extra = {},
                           const std::vector<ObjectSpec>& more = {});

  const std::vector<SurfaceLook>& Looks() const { return looks_; }

 private:
  std::string Build();

  std::vector<SurfaceLook> looks_;
  std::vector<TextureSpec> textures_;
  std::vector<RenderModelSpec> models_;
  std::vector<ObjectSpec> objects_;
  std::vector<PointLightSpec> lights_;
  std::vector<LightAnimationSpec> anims_;
  std::array<float, 3> ambient_{0.35f, 0.35f, 0.35f};
  std::string info_ = "render fixture";
  float texel_size_ = 32;
  std::array<float, 6> extents_{-1000, -1000, -1000, 1000, 1000, 1000};
  WorldSpec built_;  // what bytes_ was written from
  std::string bytes_;
};

// The lightmap projection the fixtures lay texels out with: the axis index of a normal
// (+y, -y, +z, -z, +x, -x; ties to the lower) and its U and V axes.
int FixtureLightmapAxis(const float n[3]);
void FixtureLightmapBasis(int axis, const float n[3], float u[3], float v[3]);

}  // namespace drev::test
