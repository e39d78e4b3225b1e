/*
 * Turns brushes, surface looks, lights and light animations into the bytes of a world file, and
 * packs that file with generated textures into an archive. Build compiles each model to polygons,
 * lays a lightmap grid over the lit ones, computes the light at every texel and writes the
 * surface, polygon, leaf and node tables; the polygon index ties these tables together. The
 * finished spec and its bytes are kept: adding a look drops the bytes, while extra objects are
 * added to a copy of the spec without computing the light again. The free functions supply
 * brushes, textures and the lightmap axes.
 */
#include "support/render_core/render_world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/rez_writer.h"

namespace drev::test {
namespace {

using drev::assets::WorldFileModel;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result must not share storage with an input, since out[0] is written before a[0] and b[0]
// are read for the other components.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rounds before clamping, so 127.5 gives 128, 300 gives 255 and negative values give 0.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// 15-bit colour runs, one run per texel.
std::string PackRgb555(const std::vector<Rgb>& texels) {
  std::string out;
  for (const Rgb& t : texels) {
    // Scales 0..255 to 0..31 with rounding: 255 gives 31, 128 gives 16 and 5 gives 1. Red goes to
    // bits 10 to 14, green to 5 to 9 and blue to 0 to 4, so a grey of 128 packs to 16912.
    auto five = [](uint8_t v) { return static_cast<uint16_t>(std::lround(v * 31.0 / 255.0)); };
    out += Rgb555Run(static_cast<uint16_t>(five(t.r) << 10 | five(t.g) << 5 | five(t.b)), 1);
  }
  return out;
}

// The lightmap grid of one polygon: origin on the plane, size, and its texel positions.
struct PolyLightmap {
  // Stays false when the grid would be too large; the polygon is then written without a lightmap.
  bool lit = false;
  float origin[3] = {0, 0, 0};
  float normal[3] = {0, 1, 0};
  uint16_t width = 0, height = 0;
  std::vector<std::array<float, 3>> texels;  // row-major world positions
};

// Projects the polygon's vertices on two axes in its plane and covers the range with texels spaced
// g apart in projected units. The axes are at right angles but shorter than one unit when the
// normal is tilted, so turning a projected value back into a position divides by the squared
// length (uu, vv).
PolyLightmap LayOutLightmap(const WorldFileModel& m, size_t poly, float g) {
  PolyLightmap out;
  const auto& pl = m.planes[m.poly_plane_indices[poly]];
  const float n[3] = {pl[0], pl[1], pl[2]};
  std::copy(n, n + 3, out.normal);
  float u[3], v[3];
  FixtureLightmapBasis(FixtureLightmapAxis(n), n, u, v);
  const float uu = Dot(u, u), vv = Dot(v, v);
  float min_u = 1e30f, max_u = -1e30f, min_v = 1e30f, max_v = -1e30f;
  for (uint16_t index : m.poly_vertices[poly]) {
    const float p[3] = {m.points[index][0], m.points[index][1], m.points[index][2]};
    min_u = std::min(min_u, Dot(p, u));
    max_u = std::max(max_u, Dot(p, u));
    min_v = std::min(min_v, Dot(p, v));
    max_v = std::max(max_v, Dot(p, v));
  }
  // The half step keeps the last texel at most half a spacing short of the far edge. With g = 16,
  // an extent of 64 gives ceil(4.5) = 5 texels, at 0 to 64, while 73 gives 6.
  const int w = std::max(1, static_cast<int>(std::ceil((max_u - min_u) / g + 0.5f)));
  const int h = std::max(1, static_cast<int>(std::ceil((max_v - min_v) / g + 0.5f)));
  if (w * h > drev::assets::kMaxLightmapImagePixels) return out;
  // The normal times the plane distance is a point on the plane; the u and v terms slide it within
  // the plane to the corner with the smallest projections.
  for (int k = 0; k < 3; ++k) out.origin[k] = n[k] * pl[3] + u[k] * (min_u / uu) + v[k] * (min_v / vv);
  out.width = static_cast<uint16_t>(w);
  out.height = static_cast<uint16_t>(h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      std::array<float, 3> p{};
      for (int k = 0; k < 3; ++k) p[k] = out.origin[k] + u[k] * (c * g / uu) + v[k] * (r * g / vv);
      out.texels.push_back(p);
    }
  out.lit = true;
  return out;
}

// Distance falloff times the angle to the surface.
float Falloff(const std::array<float, 3>& p, const float n[3], const KRVector& light, float radius) {
  const float d[3] = {light.x - p[0], light.y - p[1], light.z - p[2]};
  const float dist = std::sqrt(Dot(d, d));
  // Nearly touching the light counts as full light, which also avoids dividing by a distance of
  // zero; at the radius or beyond there is none.
  if (dist < 1e-3f || dist >= radius) return dist < 1e-3f ? 1.0f : 0.0f;
  // With radius 100, a light 50 units straight above gives 0.5, and one 50 units away at 60
  // degrees from the normal gives 0.25. A light behind the surface gives 0.
  return (1.0f - dist / radius) * std::max(0.0f, Dot(d, n) / dist);
}

// The texture axes of a face: world-aligned along the two axes the normal is least along.
void TextureAxes(const float n[3], float k, float p[3], float q[3]) {
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  const float x[3] = {k, 0, 0}, z[3] = {0, 0, k}, down[3] = {0, -k, 0};
  const float *pp = x, *qq = down;
  // Floors and ceilings use x and z, walls facing x use z and down, walls facing z use x and down.
  // On a tie y wins, then x, so a 45 degree slope between y and x is mapped like a floor.
  if (ay >= ax && ay >= az) {
    qq = z;
  } else if (ax >= az) {
    pp = z;
  }
  std::copy(pp, pp + 3, p);
  std::copy(qq, qq + 3, q);
}

// Appends the polygons of `extra` (their points and planes re-indexed) to `model`.
void AppendPolygons(WorldFileModel& model, const WorldFileModel& extra) {
  // The bases are taken before the lists grow: with 8 points already present, index 3 of the extra
  // model becomes 11. Point indices are 16 bits, so the joined model must stay within 65536
  // points.
  const uint16_t point_base = static_cast<uint16_t>(model.points.size());
  const uint32_t plane_base = static_cast<uint32_t>(model.planes.size());
  model.points.insert(model.points.end(), extra.points.begin(), extra.points.end());
  model.planes.insert(model.planes.end(), extra.planes.begin(), extra.planes.end());
  for (size_t i = 0; i < extra.poly_vertices.size(); ++i) {
    std::vector<uint16_t> v = extra.poly_vertices[i];
    for (uint16_t& index : v) index = static_cast<uint16_t>(index + point_base);
    model.poly_vertices.push_back(v);
    model.poly_vertex_counts.push_back(extra.poly_vertex_counts[i]);
    model.poly_extra_counts.push_back(0);
    model.poly_surface_indices.push_back(extra.poly_surface_indices[i]);
    model.poly_plane_indices.push_back(extra.poly_plane_indices[i] + plane_base);
  }
  for (const auto& p : extra.points) {
    model.minimum = {std::min(model.minimum.x, p[0]), std::min(model.minimum.y, p[1]), std::min(model.minimum.z, p[2])};
    model.maximum = {std::max(model.maximum.x, p[0]), std::max(model.maximum.y, p[1]), std::max(model.maximum.z, p[2])};
  }
}

// Makes a brush of a single face. The distance has to equal the dot product of the normal with any
// vertex. The bounds start inside out so that the first vertex sets both ends, and they come out
// flat along the normal of an axis-aligned sheet.
Brush FaceBrush(std::vector<KRVector> vertices, const KRVector& normal, float distance, int look) {
  Brush b;
  BrushFace f;
  f.vertices = std::move(vertices);
  f.normal = normal;
  f.distance = distance;
  f.look = look;
  b.faces.push_back(f);
  b.hollow = true;
  b.min = {1e30f, 1e30f, 1e30f};
  b.max = {-1e30f, -1e30f, -1e30f};
  for (const KRVector& p : b.faces[0].vertices) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  }
  return b;
}

}  // namespace

// Returns 0 to 5 for the main direction of the normal, in the order +y, -y, +z, -z, +x, -x. A tie
// keeps the lower number, so (0.7, 0.7, 0) gives 0.
int FixtureLightmapAxis(const float n[3]) {
  const float scores[6] = {n[1], -n[1], n[2], -n[2], n[0], -n[0]};
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (scores[i] > scores[best]) best = i;
  return best;
}

// Each row of the table is at right angles to its main direction, so the cross product with a
// normal of that axis cannot vanish. For a floor, axis 0 with normal (0, 1, 0), u is (1, 0, 0) and
// v is (0, 0, -1). The lengths are not normalised, and callers must allow for that.
void FixtureLightmapBasis(int axis, const float n[3], float u[3], float v[3]) {
  static constexpr float kT[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
  Cross(kT[axis], n, u);
  Cross(n, u, v);
}

TextureSpec SolidTexture(const std::string& name, Rgb c, uint8_t alpha, uint16_t size) {
  TextureSpec t;
  t.name = name;
  t.size = size;
  // The colour is captured by value, so the spec can outlive this call.
  t.texel = [c, alpha](int, int) { return std::array<uint8_t, 4>{c.r, c.g, c.b, alpha}; };
  return t;
}

// Turns every face of a box around. Winding, normal and distance must change together: a face with
// normal (1, 0, 0) at distance 10 becomes (-1, 0, 0) at -10, which is the same plane seen from the
// other side.
Brush InwardBox(const KRVector& min, const KRVector& max, int look) {
  Brush b = BoxBrush(min, max);
  for (BrushFace& f : b.faces) {
    std::reverse(f.vertices.begin(), f.vertices.end());
    f.normal = {-f.normal.x, -f.normal.y, -f.normal.z};
    f.distance = -f.distance;
    f.look = look;
  }
  b.hollow = true;
  return b;
}

Brush LookedBox(const KRVector& min, const KRVector& max, int look, WorldMaterial m) {
  return LookedBox(min, max, {look, look, look, look, look, look}, m);
}

// The looks are ordered -x, +x, -y, +y, -z, +z. The top face, with normal +y, has axis 1 and a
// positive sign, so it takes looks[3]. Only the first non-zero component is examined, which suits
// axis-aligned faces.
Brush LookedBox(const KRVector& min, const KRVector& max, const std::array<int, 6>& looks, WorldMaterial m) {
  Brush b = BoxBrush(min, max, m);
  for (BrushFace& f : b.faces) {
    const int axis = f.normal.x != 0 ? 0 : (f.normal.y != 0 ? 1 : 2);
    const float s = axis == 0 ? f.normal.x : (axis == 1 ? f.normal.y : f.normal.z);
    f.look = looks[static_cast<size_t>(axis * 2 + (s > 0 ? 1 : 0))];
  }
  return b;
}

// With x0 < x1 and z0 < z1, the first edge crossed with the second points up, in agreement with
// the normal.
Brush FloorSheet(float x0, float z0, float x1, float z1, float y, int look) {
  return FaceBrush({{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0, 1, 0}, y, look);
}

// The sheet faces -z, so its plane distance is -z. As with the floor, corner order and normal
// agree only when x0 < x1 and y0 < y1.
Brush WallSheet(float x0, float y0, float x1, float y1, float z, int look) {
  return FaceBrush({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}}, {0, 0, -1}, -z, look);
}

// The returned index is what faces, and the look lists of animations, refer to. Equal looks are
// not merged. Clearing the bytes forces a new build on the next request.
int RenderWorldBuilder::AddLook(const SurfaceLook& look) {
  looks_.push_back(look);
  bytes_.clear();
  return static_cast<int>(looks_.size() - 1);
}

// Empty bytes mean "not built". The reference is to the member, so its text changes when the world
// is built again after AddLook.
const std::string& RenderWorldBuilder::WorldBytes() {
  if (bytes_.empty()) bytes_ = Build();
  return bytes_;
}

std::string RenderWorldBuilder::WorldBytesWith(const std::vector<ObjectSpec>& more) {
  if (more.empty()) return WorldBytes();
  // Called for its side effect: it makes sure built_ is filled before it is copied. The extra
  // objects go only into the copy, so later calls do not see them.
  WorldBytes();
  WorldSpec world = built_;
  world.objects.insert(world.objects.end(), more.begin(), more.end());
  return WriteWorldV66(world);
}

std::string RenderWorldBuilder::ArchiveBytes(const std::string& world_name,
                                             const std::vector<std::pair<std::string, std::string>>& extra,
                                             const std::vector<ObjectSpec>& more) {
  RezWriter rez;
  rez.AddFile("WORLDS/" + world_name, "DAT", WorldBytesWith(more));
  for (const TextureSpec& t : textures_) {
    DtxSpec d;
    d.width = d.height = t.size;
    d.mips = 1;
    // Counts the levels down to a single texel: 64 gives 7 (64, 32, 16, 8, 4, 2, 1) and 6 gives 3
    // (6, 3, 1). Only the largest level is filled with texels here.
    for (uint32_t s = t.size; s > 1; s = s > 3 ? s / 2 : 1) ++d.mips;
    d.command = t.command;
    d.rgba.resize(size_t{t.size} * t.size * 4);
    for (int y = 0; y < t.size; ++y)
      for (int x = 0; x < t.size; ++x) {
        const auto c = t.texel(x, y);
        std::copy(c.begin(), c.end(), d.rgba.begin() + (size_t(y) * t.size + x) * 4);
      }
    rez.AddFile(t.name, "DTX", WriteDtx(d));
  }
  for (const auto& [path, data] : extra) {
    // The archive takes name and extension apart: "sounds/a.wav" is added as "sounds/a" with
    // "WAV". Without a dot the whole path is the name and the extension is empty.
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    rez.AddFile(path.substr(0, dot), ext, data);
  }
  return rez.Build();
}

// All models are compiled before any is lit, because the shadow tree may belong to a later model
// than the one being lit. The compiled list keeps the order of models_, so one index serves both.
std::string RenderWorldBuilder::Build() {
  // Entry i of looks and of lightmaps belongs to polygon i of the model.
  struct Compiled {
    WorldFileModel model;
    std::vector<int32_t> looks;
    std::vector<PolyLightmap> lightmaps;
  };
  std::vector<Compiled> compiled;
  for (const RenderModelSpec& spec : models_) {
    Compiled c;
    c.model = spec.tree ? spec.brushes.BuildTree(spec.name, &c.looks) : spec.brushes.BuildPolygons(spec.name, &c.looks);
    if (!spec.detail.empty()) {
      // Detail polygons are appended after the model's own, so the polygon numbers in its nodes
      // stay valid, and no node refers to a detail polygon. Their looks must be appended in the
      // same order.
      WorldModelBuilder detail;
      for (const Brush& b : spec.detail) detail.AddBrush(b);
      std::vector<int32_t> detail_looks;
      AppendPolygons(c.model, detail.BuildPolygons("", &detail_looks));
      c.looks.insert(c.looks.end(), detail_looks.begin(), detail_looks.end());
    }
    compiled.push_back(std::move(c));
  }

  // Shadows come from the main world's tree.
  drev::compat::CollisionBsp hull;
  // Only the first model with a tree is used. If there is none the hull has no nodes, and the
  // shadow test below is skipped.
  for (size_t i = 0; i < models_.size(); ++i)
    if (models_[i].tree) {
      drev::compat::BuildWorldModelBsp(hull, compiled[i].model);
      break;
    }

  LightAnimSpec statics;
  statics.name = "static";
  statics.frames = 1;
  // The lists are cleared so that the spec holds just what is added below, whatever it starts
  // with.
  statics.refs.clear();
  std::vector<LightAnimSpec> animated(anims_.size());
  for (size_t a = 0; a < anims_.size(); ++a) {
    animated[a].name = anims_[a].name;
    animated[a].frames = static_cast<uint32_t>(anims_[a].colours.size());
    animated[a].refs.clear();
  }
  // Frame-major images: collected per frame, joined at the end.
  std::vector<std::vector<std::vector<std::string>>> anim_images(anims_.size());
  for (size_t a = 0; a < anims_.size(); ++a) anim_images[a].resize(anims_[a].colours.size());

  WorldSpec world;
  world.info = info_;
  world.texel = texel_size_;
  world.extents = extents_;
  world.objects = objects_;
  world.models.clear();

  for (size_t mi = 0; mi < compiled.size(); ++mi) {
    Compiled& c = compiled[mi];
    const WorldFileModel& m = c.model;
    const RenderModelSpec& spec = models_[mi];
    ModelSpec out;
    out.name = m.name;
    out.planes = m.planes;
    out.points = m.points;
    out.textures.clear();
    out.surfaces.clear();
    out.polys.clear();
    out.leaves.clear();
    out.nodes.clear();
    std::map<std::string, uint16_t> texture_index;
    c.lightmaps.resize(m.poly_vertices.size());

    std::vector<int> poly_leaf(m.poly_vertices.size(), -1);
    for (size_t p = 0; p < m.poly_vertices.size(); ++p) {
      // A polygon without a look (a negative index) borrows look 0 for its texture, vertex colour
      // and lighting. At least one look must therefore exist, or at() throws.
      const SurfaceLook& look = looks_.at(static_cast<size_t>(std::max(0, c.looks[p])));
      // Texture names are numbered per model in order of first use, and each name is listed once.
      if (!texture_index.count(look.texture)) {
        texture_index[look.texture] = static_cast<uint16_t>(out.textures.size());
        out.textures.push_back(look.texture);
      }
      const auto& pl = m.planes[m.poly_plane_indices[p]];
      const float n[3] = {pl[0], pl[1], pl[2]};
      SurfaceSpec s;
      float pa[3], qa[3];
      // The axes depend on the normal and the scale alone and the first triple is zero, so faces
      // with the same normal and scale get the same mapping wherever they lie.
      TextureAxes(n, look.texels_per_unit, pa, qa);
      s.triples = {0, 0, 0, pa[0], pa[1], pa[2], qa[0], qa[1], qa[2]};
      s.texture = texture_index[look.texture];
      s.plane = m.poly_plane_indices[p];
      // A face without a look keeps the flags of its collision material.
      s.flags = c.looks[p] >= 0 ? look.flags : m.surfaces[m.poly_surface_indices[p]].flags;
      s.names = !look.effect.empty();
      s.first = look.effect;
      s.second = look.parameter;
      out.surfaces.push_back(s);

      PolySpec poly;
      poly.points = m.poly_vertices[p];
      // Each polygon gets a surface of its own, pushed just above, so surface and polygon share
      // the number p.
      poly.surface = static_cast<uint32_t>(p);
      poly.plane = m.poly_plane_indices[p];
      poly.floats.clear();
      poly.word_pairs.clear();
      poly.lm_width = poly.lm_height = 0;
      for (size_t k = 0; k < poly.points.size(); ++k) {
        poly.vertex_bytes.push_back(static_cast<char>(look.vertex.r));
        poly.vertex_bytes.push_back(static_cast<char>(look.vertex.g));
        poly.vertex_bytes.push_back(static_cast<char>(look.vertex.b));
      }
      PolyLightmap& lm = c.lightmaps[p];
      if (look.lightmap) lm = LayOutLightmap(m, p, texel_size_);
      if (lm.lit) {
        poly.origin = {lm.origin[0], lm.origin[1], lm.origin[2]};
        poly.lm_width = lm.width;
        poly.lm_height = lm.height;
        std::vector<Rgb> texels;
        for (const auto& t : lm.texels) {
          // A fixed light fills the whole lightmap with one colour; ambient and point lights are
          // ignored.
          if (look.fixed_light) {
            texels.push_back(look.light);
            continue;
          }
          float value[3] = {ambient_[0], ambient_[1], ambient_[2]};
          for (const PointLightSpec& light : lights_) {
            float f = Falloff(t, lm.normal, light.position, light.radius);
            if (f <= 0) continue;
            if (light.shadows && !hull.nodes.empty()) {
              drev::compat::TraceResult hit;
              // The ray starts one unit off the surface so that it does not hit the polygon being
              // lit.
              const KRVector from{t[0] + lm.normal[0], t[1] + lm.normal[1], t[2] + lm.normal[2]};
              if (drev::compat::BspIntersectSegment(from, light.position, hull, hit)) continue;
            }
            value[0] += light.r * f;
            value[1] += light.g * f;
            value[2] += light.b * f;
          }
          // A light value of 1.0 is stored as 128, which leaves room for brighter spots: 0.5 gives
          // 64, and 2.0 gives 256, clamped to 255.
          texels.push_back({ToByte(value[0] * 128), ToByte(value[1] * 128), ToByte(value[2] * 128)});
        }
        // Reference and image are pushed together, so image i belongs to reference i.
        statics.refs.push_back({static_cast<uint16_t>(mi), static_cast<uint16_t>(p)});
        statics.images.push_back(PackRgb555(texels));
        for (size_t a = 0; a < anims_.size(); ++a) {
          const LightAnimationSpec& anim = anims_[a];
          // An animation lights only polygons whose look it lists; the others get neither a
          // reference nor an image.
          if (std::find(anim.looks.begin(), anim.looks.end(), c.looks[p]) == anim.looks.end()) continue;
          animated[a].refs.push_back({static_cast<uint16_t>(mi), static_cast<uint16_t>(p)});
          for (size_t f = 0; f < anim.colours.size(); ++f) {
            std::vector<Rgb> frame;
            for (const auto& t : lm.texels) {
              const float k = Falloff(t, lm.normal, anim.position, anim.radius);
              const Rgb col = anim.colours[f];
              // Animation colours are already 0 to 255, so they are scaled by the falloff alone,
              // without ambient light or shadows.
              frame.push_back({ToByte(col.r * k), ToByte(col.g * k), ToByte(col.b * k)});
            }
            anim_images[a][f].push_back(PackRgb555(frame));
          }
        }
      }
      out.polys.push_back(poly);

      if (!spec.leaves.empty()) {
        float centre[3] = {0, 0, 0};
        for (uint16_t index : m.poly_vertices[p])
          for (int k = 0; k < 3; ++k) centre[k] += m.points[index][k] / static_cast<float>(m.poly_vertices[p].size());
        // A polygon belongs to the first leaf whose box holds the average of its vertices. The box
        // edges count as inside, so a centre on a shared border goes to the lower leaf number.
        for (size_t l = 0; l < spec.leaves.size(); ++l) {
          const PvsLeafSpec& leaf = spec.leaves[l];
          if (centre[0] >= leaf.min.x && centre[0] <= leaf.max.x && centre[1] >= leaf.min.y &&
              centre[1] <= leaf.max.y && centre[2] >= leaf.min.z && centre[2] <= leaf.max.z) {
            poly_leaf[p] = static_cast<int>(l);
            break;
          }
        }
      }
    }

    for (size_t l = 0; l < spec.leaves.size(); ++l) {
      LeafSpec leaf;
      std::vector<uint16_t> sees = spec.leaves[l].sees;
      // Each leaf is made to see itself, even when its list leaves it out.
      sees.push_back(static_cast<uint16_t>(l));
      std::string bits;
      for (uint16_t s : sees) {
        // One bit per leaf, lowest bit first: leaf 10 is bit 2 of byte 1. The string grows only as
        // far as the highest leaf seen.
        if (bits.size() < s / 8u + 1) bits.resize(s / 8u + 1, '\0');
        bits[s / 8] = static_cast<char>(bits[s / 8] | (1 << (s % 8)));
      }
      leaf.vis = {{0, bits}};
      leaf.values.clear();
      for (size_t p = 0; p < poly_leaf.size(); ++p)
        if (poly_leaf[p] == static_cast<int>(l)) leaf.values.push_back(static_cast<uint32_t>(p) << 16);
      leaf.final_value = 0;
      out.leaves.push_back(leaf);
    }
    for (const auto& node : m.nodes) {
      NodeSpec n;
      n.polygon = node.polygon_index;
      // A node whose polygon number is out of range is treated like one whose polygon lies in no
      // leaf. Both get 0xFFFF below, as does a leaf not marked as referenced.
      const int leaf = node.polygon_index < poly_leaf.size() ? poly_leaf[node.polygon_index] : -1;
      n.value = leaf >= 0 && spec.leaves[static_cast<size_t>(leaf)].referenced ? static_cast<uint16_t>(leaf) : 0xFFFF;
      n.child0 = node.children[0];
      n.child1 = node.children[1];
      out.nodes.push_back(n);
    }
    out.root = m.root_node;
    out.bounds = {m.minimum.x, m.minimum.y, m.minimum.z, m.maximum.x, m.maximum.y, m.maximum.z,
                  m.third_triple.x, m.third_triple.y, m.third_triple.z};
    world.models.push_back(out);
  }

  // The static lighting comes first, even when no polygon is lit; the animations follow in the
  // order of anims_.
  world.anims = {statics};
  for (size_t a = 0; a < anims_.size(); ++a) {
    // Joining puts all images of frame 0 before those of frame 1. With 2 frames and 3 polygons,
    // the second frame of the first polygon is image 3.
    for (const auto& frame : anim_images[a])
      animated[a].images.insert(animated[a].images.end(), frame.begin(), frame.end());
    world.anims.push_back(animated[a]);
  }
  // The spec is kept for WorldBytesWith. After the move world no longer holds it, so the bytes are
  // written from built_.
  built_ = std::move(world);
  return WriteWorldV66(built_);
}

}  // namespace drev::test
