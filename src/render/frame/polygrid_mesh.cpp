/*
 * Builds the triangle list of a height grid in two steps. Build first works out position, texture
 * coordinates, colour and, where the form needs it, a normal for each grid point into thread-local
 * lists; EmitPolyGridTriangles then expands those points into six vertices per cell at the end of
 * the caller's list. The three public Build methods differ only in the form they pass. A mesh
 * borrows its heights and colours, so the data behind FillPolyGridMesh must outlive it.
 */
#include "render/frame/polygrid_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/world/rotation_ops.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

namespace {

struct Scratch {
  std::vector<float> positions, uvs, colours, normals;
};

// The lists keep the previous grid's values, since resize does not clear them; Build therefore has
// to write each point's entries before they are read.
Scratch& Lists() {
  thread_local Scratch s;
  return s;
}

enum class Form { kTextured, kEnvironment, kWater };

KRVector Rotate(const KRRotation& q, const KRVector& v) {
  KRVector out;
  drev::compat::QuatRotate(q, v, out);
  return out;
}

// The negated test also catches a NaN length. Such a normal becomes world up, without the grid's
// rotation.
KRVector Normalised(const KRVector& n) {
  const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(l >= 1e-6f)) return {0, 1, 0};
  return {n.x / l, n.y / l, n.z / l};
}

// Returns 0 with out untouched when the grid is not drawable, or when the environment form has no
// camera to reflect from.
int Build(const PolyGridMesh& g, Form form, const KRVector* camera, std::vector<float>& out) {
  if (!g.Drawable() || (form == Form::kEnvironment && !camera)) return 0;
  const uint32_t w = g.width, h = g.height;
  const size_t points = static_cast<size_t>(uint64_t{w} * h);
  // The cells are stretched so that w points span w * spacing, not (w - 1) * spacing: 5 points at
  // spacing 2 give cells of 10 / 4 = 2.5 and run from -5 to 5, the same extent as Bounds uses.
  // Drawable has ruled out w or h of 1, which would divide by zero here.
  const float cx = static_cast<float>(w) * g.spacingX / static_cast<float>(w - 1);
  const float cz = static_cast<float>(h) * g.spacingZ / static_cast<float>(h - 1);
  Scratch& s = Lists();
  s.positions.resize(points * 3);
  s.uvs.resize(points * 2);
  s.colours.resize(points * 4);
  if (form != Form::kTextured) s.normals.resize(points * 3);

  // The pan is turned from texels into a fraction of the texture and added to the point index:
  // with panU 32, width 64, column 2, cell 2.5 and scaleU 1, u is (2 + 0.5) * 2.5 / 64, about
  // 0.098.
  const float off_u = g.textureWidth ? g.panU / static_cast<float>(g.textureWidth) : 0.0f;
  const float off_v = g.textureHeight ? g.panV / static_cast<float>(g.textureHeight) : 0.0f;
  const float den_u = static_cast<float>(g.textureWidth) * g.scaleU;
  const float den_v = static_cast<float>(g.textureHeight) * g.scaleV;
  const float half_w = static_cast<float>(w - 1) * 0.5f, half_h = static_cast<float>(h - 1) * 0.5f;
  // The environment form scales its colours by alpha whatever premultiply says; the vertex alpha
  // itself is g.alpha in either case.
  const bool scale_colour = form == Form::kEnvironment || g.premultiply;

  for (uint32_t i = 0; i < h; ++i) {
    for (uint32_t j = 0; j < w; ++j) {
      const size_t k = size_t{i} * w + j;
      const int hv = g.heights[k];
      const KRVector local{(static_cast<float>(j) - half_w) * cx, static_cast<float>(hv) * g.heightScale,
                           (static_cast<float>(i) - half_h) * cz};
      const KRVector r = Rotate(g.rotation, local);
      const KRVector p{r.x + g.position.x, r.y + g.position.y, r.z + g.position.z};
      s.positions[3 * k] = p.x;
      s.positions[3 * k + 1] = p.y;
      s.positions[3 * k + 2] = p.z;

      // A signed height of -128..127 becomes entry 0..255: height -3 reads entry 125, which starts
      // at float 500 with a stride of 4.
      const float* c = g.colours + static_cast<size_t>(hv + 128) * g.colourStride;
      const float a = scale_colour ? g.alpha : 1.0f;
      s.colours[4 * k] = c[0] / 255.0f * a;
      s.colours[4 * k + 1] = c[1] / 255.0f * a;
      s.colours[4 * k + 2] = c[2] / 255.0f * a;
      s.colours[4 * k + 3] = g.alpha;

      if (form == Form::kEnvironment) {
        const KRVector n = Normalised(g.Normal(j, i, cx, cz));
        s.normals[3 * k] = n.x;
        s.normals[3 * k + 1] = n.y;
        s.normals[3 * k + 2] = n.z;
        // The centre of the map is the fallback when the camera sits on the point or the
        // reflection gives no usable length.
        float u = 0.5f, v = 0.5f;
        const KRVector d{p.x - camera->x, p.y - camera->y, p.z - camera->z};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (l > 1e-6f) {
          const KRVector e{d.x / l, d.y / l, d.z / l};
          const float nd = n.x * e.x + n.y * e.y + n.z * e.z;
          // Sphere mapping in world space: the view ray is reflected about the normal and 1 is
          // added to z before the length is taken. Looking straight down at a flat point, e = (0,
          // -1, 0) gives rf = (0, 1, 1), m = 2.83, and so u = 0.5 and v = 0.85.
          const KRVector rf{e.x - 2 * nd * n.x, e.y - 2 * nd * n.y, e.z - 2 * nd * n.z + 1.0f};
          const float m = 2.0f * std::sqrt(rf.x * rf.x + rf.y * rf.y + rf.z * rf.z);
          if (m > 1e-6f) {
            u = rf.x / m + 0.5f;
            v = rf.y / m + 0.5f;
          }
        }
        s.uvs[2 * k] = u;
        s.uvs[2 * k + 1] = v;
      } else {
        s.uvs[2 * k] = den_u != 0 ? (static_cast<float>(j) + off_u) * cx / den_u : 0.0f;
        s.uvs[2 * k + 1] = den_v != 0 ? (static_cast<float>(i) + off_v) * cz / den_v : 0.0f;
        if (form == Form::kWater) {
          const KRVector n = Normalised(g.Normal(j, i, cx, cz));
          s.normals[3 * k] = n.x;
          s.normals[3 * k + 1] = n.y;
          s.normals[3 * k + 2] = n.z;
        }
      }
    }
  }
  return EmitPolyGridTriangles(w, h, s.positions.data(), s.uvs.data(), s.colours.data(), out,
                               form == Form::kWater ? s.normals.data() : nullptr);
}

}  // namespace

bool PolyGridMesh::Drawable() const {
  return heights && colours && colourStride >= 3 && width > 1 && height > 1 &&
         uint64_t{width} * height <= kPolyGridMaxPoints;
}

int PolyGridMesh::BuildTextured(std::vector<float>& out) const { return Build(*this, Form::kTextured, nullptr, out); }

int PolyGridMesh::BuildEnvironment(const KRVector* camera, std::vector<float>& out) const {
  return Build(*this, Form::kEnvironment, camera, out);
}

int PolyGridMesh::BuildWater(std::vector<float>& out) const { return Build(*this, Form::kWater, nullptr, out); }

// Takes the cross product of the slopes between the neighbouring points. At an edge the missing
// neighbour is the point itself, and jp - jm drops from 2 to 1 so the run still matches the rise.
// Heights 0 and 4 either side, heightScale 0.5 and unit cells give (-4, 4, 0), a 45 degree slope.
KRVector PolyGridMesh::Normal(uint32_t j, uint32_t i, float cell_x, float cell_z) const {
  const uint32_t jm = j > 0 ? j - 1 : 0, jp = std::min(j + 1, width - 1);
  const uint32_t im = i > 0 ? i - 1 : 0, ip = std::min(i + 1, height - 1);
  auto at = [&](uint32_t col, uint32_t row) { return static_cast<float>(heights[size_t{row} * width + col]); };
  const float x = static_cast<float>(jp - jm) * cell_x;
  const float z = static_cast<float>(ip - im) * cell_z;
  const KRVector n{-(at(jp, i) - at(jm, i)) * z * heightScale, z * x, -x * (at(j, ip) - at(j, im)) * heightScale};
  return Rotate(rotation, n);
}

void PolyGridMesh::Bounds(KRVector& minimum, KRVector& maximum) const {
  // Half extents along the rotated axes; 128 covers the lowest height, -128, so the box holds for
  // whatever the heights are and they need not be read. Summing the absolute components gives the
  // upright box around the turned one.
  const KRVector axes[3] = {Rotate(rotation, {static_cast<float>(width) * 0.5f * spacingX, 0, 0}),
                            Rotate(rotation, {0, 128.0f * heightScale, 0}),
                            Rotate(rotation, {0, 0, static_cast<float>(height) * 0.5f * spacingZ})};
  KRVector half{0, 0, 0};
  for (const KRVector& a : axes) {
    half.x += std::fabs(a.x);
    half.y += std::fabs(a.y);
    half.z += std::fabs(a.z);
  }
  minimum = {position.x - half.x, position.y - half.y, position.z - half.z};
  maximum = {position.x + half.x, position.y + half.y, position.z + half.z};
}

bool FillPolyGridMesh(const SnapshotPolyGrid& grid, PolyGridMesh& mesh) {
  mesh.width = grid.width;
  mesh.height = grid.height;
  mesh.colours = grid.colours.data();
  mesh.colourStride = 4;
  float tail[4];
  std::memcpy(tail, grid.tail, sizeof tail);
  mesh.panU = tail[0];
  mesh.panV = tail[1];
  mesh.scaleU = tail[2];
  mesh.scaleV = tail[3];
  const bool covered = uint64_t{grid.width} * grid.height <= grid.heights.size();
  // An empty height list passes the size test for a 0 x 0 grid, so it is checked separately to
  // keep heights null.
  mesh.heights = covered && !grid.heights.empty() ? reinterpret_cast<const int8_t*>(grid.heights.data()) : nullptr;
  return mesh.heights != nullptr;
}

// Appends to out, so positions, uvs, colours and normals must not point into out itself. Passing
// normals is what selects 12 floats per vertex instead of 9.
int EmitPolyGridTriangles(uint32_t width, uint32_t height, const float* positions, const float* uvs,
                          const float* colours, std::vector<float>& out, const float* normals) {
  // Direct callers do not pass through Drawable. A side of 0 would wrap in the unsigned width - 1
  // below, and the point limit keeps the vertex count within int.
  if (width < 2 || height < 2 || uint64_t{width} * height > kPolyGridMaxPoints) return 0;
  const int per = normals ? 12 : 9;
  // A 3 x 3 grid has 4 cells, so 24 vertices, or 216 floats without normals.
  const uint64_t vertices = uint64_t{6} * (width - 1) * (height - 1);
  out.reserve(out.size() + static_cast<size_t>(vertices) * static_cast<size_t>(per));
  // The order of these inserts is the vertex layout; changing it breaks what the renderer reads.
  auto vertex = [&](uint32_t row, uint32_t col) {
    const size_t k = size_t{row} * width + col;
    out.insert(out.end(), positions + 3 * k, positions + 3 * k + 3);
    out.insert(out.end(), uvs + 2 * k, uvs + 2 * k + 2);
    out.insert(out.end(), colours + 4 * k, colours + 4 * k + 4);
    if (normals) out.insert(out.end(), normals + 3 * k, normals + 3 * k + 3);
  };
  for (uint32_t d = 0; d + 1 < height; ++d) {
    for (uint32_t c = 0; c + 1 < width; ++c) {
      vertex(d + 1, c + 1);
      vertex(d, c + 1);
      vertex(d, c);
      vertex(d + 1, c);
      vertex(d + 1, c + 1);
      vertex(d, c);
    }
  }
  return static_cast<int>(vertices);
}

}  // namespace drev::engine
