/*
 * Builds triangle lists for panels in stage space and places two kinds of panel in front of a
 * viewer. A flat panel's points are an origin plus distances along a right and an up vector, so
 * the text and quad builders all end in the same vertex writer. The cinematic window builders
 * write to a caller's float buffer instead and need a PanelFrame that has been placed. The curved
 * panel is first made as a local indexed mesh, then moved to the stage and expanded, and its hit
 * test reuses the shape, axes and content range stored by that placement.
 */
#include "vr/stage_panels.h"

#include <algorithm>
#include <cmath>

#include "app/base/pixel_font.h"

namespace drev::vr {
namespace {

Vec3 PlanePoint(const Vec3& origin, const Vec3& right, const Vec3& up, float x, float y) {
  return Add(origin, Add(Scale(right, x), Scale(up, y)));
}

void PushVertex(PanelVertices* list, const Vec3& p, float u, float v, const float c[4]) {
  list->insert(list->end(), {p.x, p.y, p.z, u, v, c[0], c[1], c[2], c[3]});
}

Vec3 HorizontalForward(const Vec3& d, float threshold) {
  // A direction that is almost vertical has no usable heading, so stage forward (-z) stands in for
  // it.
  if (std::fabs(d.x) < threshold && std::fabs(d.z) < threshold) return {0, 0, -1};
  return Normalize({d.x, 0, d.z}, 1e-6f, {d.x, 0, d.z});
}

}  // namespace

void AppendPanelVertex(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x, float y,
                       float u, float v, const float colour[4]) {
  PushVertex(list, PlanePoint(origin, right, up, x, y), u, v, colour);
}

void AppendPanelQuad(PanelVertices* list, const Vec3& o, const Vec3& r, const Vec3& u, float x0, float y0, float x1,
                     float y1, const float c[4]) {
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  for (const auto& p : corners) AppendPanelVertex(list, o, r, u, p[0], p[1], 0.0f, 0.0f, c);
}

void AppendPanelQuadUV(PanelVertices* list, const Vec3& o, const Vec3& r, const Vec3& u, float x0, float y0, float x1,
                       float y1, const float c[4]) {
  const float v[6][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
  for (const auto& p : v) AppendPanelVertex(list, o, r, u, p[0], p[1], p[2], p[3], c);
}

void AppendPanelQuadCorners(PanelVertices* list, const Vec3& o, const Vec3& r, const Vec3& u, float x0, float y0,
                            float x1, float y1, float x2, float y2, float x3, float y3, const float c[4]) {
  // The corners must follow the outline in order, because both triangles share the diagonal from
  // corner 0 to corner 2.
  const float v[6][2] = {{x0, y0}, {x1, y1}, {x2, y2}, {x0, y0}, {x2, y2}, {x3, y3}};
  for (const auto& p : v) AppendPanelVertex(list, o, r, u, p[0], p[1], 0.0f, 0.0f, c);
}

const uint8_t* PixelGlyph(char c) { return drev::engine::PixelFontGlyph(c); }

float AppendPixelText(PanelVertices* list, const Vec3& o, const Vec3& r, const Vec3& u, float x, float y, float s,
                      const char* text, const float colour[4]) {
  if (!text) return 0.0f;
  float xc = x;
  // The pen moves in the loop header, so a character without a glyph still takes its six pixels:
  // five columns and one of spacing.
  for (const char* p = text; *p; ++p, xc += 6.0f * s) {
    const uint8_t* rows = PixelGlyph(*p);
    if (!rows) continue;
    // Row 0 is the top of the glyph while y grows upward, so it fills y + 6s to y + 7s and row 6
    // rests on y.
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 5; ++j)
        if (rows[i] & (0x10 >> j))
          AppendPanelQuad(list, o, r, u, xc + j * s, y + (6 - i) * s, xc + (j + 1) * s, y + (7 - i) * s, colour);
  }
  return xc - x;
}

// The buffer must have room for 54 more floats: six vertices of nine. The returned pointer lets
// calls be chained.
float* AppendQuadVertices(float* out, const Vec3 c[4], const float uv[4][2], const float alpha[4], float r, float g,
                          float b) {
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) {
    const float v[9] = {c[i].x, c[i].y, c[i].z, uv[i][0], uv[i][1], r, g, b, alpha[i]};
    out = std::copy(v, v + 9, out);
  }
  return out;
}

void PanelFrame::Place(bool enabled, const Vec3& pos, const Vec3& direction, int32_t id) {
  // Disabling keeps the id but clears placed, so the next enabled call places the panel again even
  // when the id is unchanged.
  if (!enabled) {
    placement_id = id;
    placed = false;
    return;
  }
  if (placed && placement_id == id) return;
  forward = HorizontalForward(direction, 0.00001f);
  // Right is forward turned a quarter about y: forward (0, 0, -1) gives (1, 0, 0).
  right = Normalize({-forward.z, 0, forward.x}, 1e-6f, {-forward.z, 0, forward.x});
  up = {0, 1, 0};
  position = pos;
  placed = true;
  ++placement_count;
  placement_id = id;
}

Vec3 PanelFrame::PointAt(float distance) const { return Add(position, Scale(forward, distance)); }

// The buffer needs 486 floats. The vertex count stays 54 even with no spill, since the border
// quads then merely shrink to zero area.
int AppendCineWindowQuad(const PanelFrame& frame, const CineWindowSize& size, float spill, float alpha, float* out) {
  const Vec3 centre = frame.PointAt(size.distance);
  const float hw = size.width * 0.5f, hh = size.height * 0.5f;
  const float s = std::max(spill, 0.0f);
  auto point = [&](float x, float y) { return PlanePoint(centre, frame.right, frame.up, x, y); };
  const float cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
  const float cuv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Outward directions of each corner in x and y.
  const float ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
  {
    const Vec3 c[4] = {point(cx[0], cy[0]), point(cx[1], cy[1]), point(cx[2], cy[2]), point(cx[3], cy[3])};
    const float a[4] = {alpha, alpha, alpha, alpha};
    out = AppendQuadVertices(out, c, cuv, a, 1, 1, 1);
  }
  // Edge i runs from corner i to corner i+1: bottom, right, top, left; it moves outward
  // down, right, up and left.
  const float ex[4] = {0, 1, 0, -1}, ey[4] = {-1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const Vec3 c[4] = {point(cx[i], cy[i]), point(cx[j], cy[j]), point(cx[j] + ex[i] * s, cy[j] + ey[i] * s),
                       point(cx[i] + ex[i] * s, cy[i] + ey[i] * s)};
    // The outer vertices repeat the edge's texture coordinates, so the border stretches the
    // picture's edge outward while alpha falls to 0.
    const float uv[4][2] = {{cuv[i][0], cuv[i][1]}, {cuv[j][0], cuv[j][1]}, {cuv[j][0], cuv[j][1]}, {cuv[i][0], cuv[i][1]}};
    const float a[4] = {alpha, alpha, 0, 0};
    out = AppendQuadVertices(out, c, uv, a, 1, 1, 1);
    // The corner quads fill the gaps between neighbouring strips; only the vertex touching the
    // screen has alpha, so they fade both ways.
    const Vec3 k[4] = {point(cx[i], cy[i]), point(cx[i] + ox[i] * s, cy[i]), point(cx[i] + ox[i] * s, cy[i] + oy[i] * s),
                       point(cx[i], cy[i] + oy[i] * s)};
    const float kuv[4][2] = {{cuv[i][0], cuv[i][1]}, {cuv[i][0], cuv[i][1]}, {cuv[i][0], cuv[i][1]}, {cuv[i][0], cuv[i][1]}};
    const float ka[4] = {alpha, 0, 0, 0};
    out = AppendQuadVertices(out, k, kuv, ka, 1, 1, 1);
  }
  // Six vertices for the screen plus twelve for each of the four sides.
  return 54;
}

int AppendCineWindowFrame(const PanelFrame& frame, const CineWindowSize& size, float scale, float depth_offset,
                          float alpha, float* out) {
  // A positive offset moves the plate along forward, away from the viewer and behind the screen.
  const Vec3 centre = Add(frame.PointAt(size.distance), Scale(frame.forward, depth_offset));
  const float hw = size.width * 0.5f * scale, hh = size.height * 0.5f * scale;
  // Grid lines as fractions of the half size: with a half width of 1.2 the inner lines lie at
  // -0.54 and 0.54, where u is 0.275 and 0.725.
  const float g[4] = {-1.0f, -0.45f, 0.45f, 1.0f};
  auto inner = [](int i) { return i == 1 || i == 2; };
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const int xs[4] = {col, col + 1, col + 1, col}, ys[4] = {row, row, row + 1, row + 1};
      Vec3 c[4];
      float uv[4][2], a[4];
      for (int k = 0; k < 4; ++k) {
        c[k] = PlanePoint(centre, frame.right, frame.up, g[xs[k]] * hw, g[ys[k]] * hh);
        uv[k][0] = (g[xs[k]] + 1.0f) * 0.5f;
        uv[k][1] = (g[ys[k]] + 1.0f) * 0.5f;
        // Only the four inner grid points carry alpha, so the middle cell is even and the eight
        // around it fade to 0 at the outline.
        a[k] = inner(xs[k]) && inner(ys[k]) ? alpha : 0.0f;
      }
      out = AppendQuadVertices(out, c, uv, a, 1, 1, 1);
    }
  return 54;
}

CurvedPanelMesh BuildCurvedPanelMesh(const CurvedPanelShape& shape) {
  CurvedPanelMesh mesh;
  const int n = shape.segments < 2 ? 1 : shape.segments;
  // Half the share of the arc that the content covers at its own aspect. The default shape gives
  // 1.6 m / 2 m = 0.8 rad, so e is about 0.306 and the content runs from about 0.194 to 0.806 of
  // the arc.
  const float e = shape.arc > 0.0f ? (shape.height * shape.content_aspect / shape.radius) * 0.5f / shape.arc : 0.5f;
  const float m = std::min(0.5f, e);
  mesh.u_min = 0.5f - m;
  mesh.u_max = 0.5f + m;
  // An empty content range would make the division below fail, so the span falls back to 1.
  const float span = mesh.u_max > mesh.u_min ? mesh.u_max - mesh.u_min : 1.0f;
  const float r = shape.radius;
  for (int k = 0; k <= n; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(n);
    const float theta = f * shape.arc - shape.arc * 0.5f;
    // Columns beside the content repeat its edge coordinate.
    const float u = std::clamp((f - mesh.u_min) / span, 0.0f, 1.0f);
    // z is 0 in the middle and negative toward the sides. Place multiplies it by forward, so the
    // sides bend toward the viewer around the placement position.
    const float x = r * std::sin(theta), z = r * std::cos(theta) - r;
    mesh.vertices.insert(mesh.vertices.end(), {x, shape.height * 0.5f, z, u, 1.0f});
    mesh.vertices.insert(mesh.vertices.end(), {x, -shape.height * 0.5f, z, u, 0.0f});
  }
  // Each column added a top and then a bottom vertex, so column k owns indices 2k and 2k + 1.
  for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k)
    mesh.indices.insert(mesh.indices.end(), {2 * k, 2 * k + 2, 2 * k + 1, 2 * k + 1, 2 * k + 2, 2 * k + 3});
  return mesh;
}

void CurvedPanel::Place(const CurvedPanelShape& s, const Vec3& position, const Vec3& direction) {
  shape = s;
  const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  forward = horizontal < 0.0001f ? Vec3{0, 0, -1} : Vec3{direction.x / horizontal, 0, direction.z / horizontal};
  up = {0, 1, 0};
  right = Normalize({-forward.z, 0, forward.x});
  origin = Add(position, Scale(forward, s.radius));
  const CurvedPanelMesh mesh = BuildCurvedPanelMesh(s);
  u_min = mesh.u_min;
  u_max = mesh.u_max;
  vertices.clear();
  // The tint is written into the vertices, so a later change shows only after another Place.
  const float colour[4] = {tint, tint, tint, 1.0f};
  for (uint32_t index : mesh.indices) {
    const float* v = &mesh.vertices[index * 5];
    const Vec3 p = Add(origin, Add(Add(Scale(right, v[0]), Scale(up, v[1])), Scale(forward, v[2])));
    PushVertex(&vertices, p, v[3], v[4], colour);
  }
  placed = true;
}

// Meets the ray with the full upright cylinder first, then rejects hits outside the arc, the
// content and the height. u and v are written only on a hit; v runs down from the top, opposite to
// the mesh's own v.
bool CurvedPanel::HitTest(const Vec3& o, const Vec3& d, float* u, float* v) const {
  if (!placed) return false;
  const Vec3 dh = Sub(d, Scale(up, Dot(d, up)));
  const float a = Dot(dh, dh);
  // A nearly vertical ray has no horizontal part to meet the wall with, and a is a divisor below.
  if (a < 1e-8f) return false;
  const Vec3 axis = Sub(origin, Scale(forward, shape.radius));
  Vec3 w = Sub(o, axis);
  w = Sub(w, Scale(up, Dot(w, up)));
  const float b = 2.0f * Dot(w, dh);
  const float c = Dot(w, w) - shape.radius * shape.radius;
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return false;
  // The larger root is where the ray leaves the cylinder, the only crossing ahead for a viewer
  // inside it.
  const float t = (-b + std::sqrt(disc)) / (2.0f * a);
  if (t <= 0.0f) return false;
  const Vec3 h = Sub(Add(o, Scale(d, t)), axis);
  const float phi = std::atan2(Dot(h, right), Dot(h, forward));
  if (std::fabs(phi) > shape.arc * 0.5f) return false;
  const float f = (phi + shape.arc * 0.5f) / shape.arc;
  // The bare margins beside the content count as a miss, although the mesh covers them.
  if (f < u_min || f > u_max) return false;
  const float y = Dot(h, up);
  if (std::fabs(y) > shape.height * 0.5f) return false;
  *u = (f - u_min) / (u_max - u_min);
  *v = 1.0f - (y + shape.height * 0.5f) / shape.height;
  return true;
}

}  // namespace drev::vr
