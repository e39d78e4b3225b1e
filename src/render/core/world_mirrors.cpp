/*
 * Supplies the geometry for planar mirrors and saves the GL state around their rendering. A
 * mirror's plane is taken to world space, the camera is reflected about it with the near plane
 * moved onto the mirror, and the projection is cropped to the mirror's screen rectangle. The same
 * rectangle gives the transform for sampling the result and the coverage by which mirrors are
 * ranked. Matrices are column-major, and a plane is a unit normal n with a distance d, so that n .
 * p = d on it. The state snapshot is separate: it must be captured before it is restored.
 */
#include "render/core/world_mirrors.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "render/core/gl_functions.h"
#include "render/core/mat4.h"

namespace drev::render {
namespace {

// m x v for a column-major matrix.
std::array<float, 4> Apply(const float* m, const std::array<float, 4>& v) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
  return out;
}

void BoxCorners(const float mn[3], const float mx[3], std::array<float, 4> out[8]) {
  // The low three bits of i pick minimum or maximum for x, y and z; the final 1 makes each corner
  // a point, so translation applies.
  for (int i = 0; i < 8; ++i) out[i] = {(i & 1) ? mx[0] : mn[0], (i & 2) ? mx[1] : mn[1], (i & 4) ? mx[2] : mn[2], 1};
}

// Clamped screen rectangle of the box; false when a corner lies behind the eye.
bool ScreenRect(const float* vp, const float mn[3], const float mx[3], float rect[4]) {
  std::array<float, 4> corners[8];
  BoxCorners(mn, mx, corners);
  // Starting inside out is harmless because of the clamp below. A box wholly off the right edge, u
  // from 1.2 to 1.5, gives 1 to 1, which is zero width.
  float min_u = 1, min_v = 1, max_u = 0, max_v = 0;
  for (const auto& c : corners) {
    const auto clip = Apply(vp, c);
    // Dividing by a w near zero or below it would throw the corner far off or mirror it to the
    // wrong side. The rectangle is left unwritten here, so callers must test the result.
    if (clip[3] <= 1e-5f) return false;
    const float u = clip[0] / clip[3] * 0.5f + 0.5f, v = clip[1] / clip[3] * 0.5f + 0.5f;
    min_u = std::min(min_u, u);
    min_v = std::min(min_v, v);
    max_u = std::max(max_u, u);
    max_v = std::max(max_v, v);
  }
  rect[0] = std::clamp(min_u, 0.0f, 1.0f);
  rect[1] = std::clamp(min_v, 0.0f, 1.0f);
  rect[2] = std::clamp(max_u, 0.0f, 1.0f);
  rect[3] = std::clamp(max_v, 0.0f, 1.0f);
  return true;
}

}  // namespace

// Identity matrices, no eye visible, and a sample transform of scale 1 and offset 0, which stands
// for the whole screen.
void MirrorView::Reset() {
  const Mat4 id = Mat4Identity();
  std::copy(id.begin(), id.end(), model);
  for (int e = 0; e < 2; ++e) {
    std::copy(id.begin(), id.end(), reflected_view[e]);
    std::copy(id.begin(), id.end(), reflected_projection[e]);
    eye_visible[e] = 0;
    sample[e] = {1, 1, 0, 0};
  }
}

// Planes move by the inverse transpose of the matrix, not by the matrix itself. The plane x = 1
// under a scale of 2 becomes (0.5, 0, 0, -1), and dividing by the length 0.5 gives normal (1, 0,
// 0) and distance 2. The all-zero plane returned on failure is refused by ReflectViewAboutPlane.
PlaneEquation TransformPlane(const PlaneEquation& plane, const float* m) {
  float inv[16];
  if (!Mat4Invert(m, inv)) return {0, 0, 0, 0};  // a collapsed model has no plane
  const Mat4 it = Mat4Transpose(inv);
  // As a 4-vector (n, -d) so that n . p - d = 0 on the plane.
  const auto q = Apply(it.data(), {plane[0], plane[1], plane[2], -plane[3]});
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  if (len <= 1e-5f) return {0, 0, 0, 0};
  return {q[0] / len, q[1] / len, q[2] / len, -q[3] / len};
}

// Writes the reflected view to rv and an oblique projection to rp; on false neither is touched.
// The plane must have a unit normal. The reflection reverses triangle winding, which matters to
// anything drawn with rv under face culling.
bool ReflectViewAboutPlane(const PlaneEquation& pl, const float* view, const float* projection, float* rv,
                           float* rp) {
  const std::array<float, 3> eye = ViewEyePosition(view);
  const float n[3] = {pl[0], pl[1], pl[2]};
  const float d = pl[3];
  if (n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] - d <= 1e-4f) return false;
  Mat4 r = Mat4Identity();
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) r[4 * c + row] = (c == row ? 1.0f : 0.0f) - 2.0f * n[row] * n[c];
  // With n = (0, 0, 1) and d = 3, a point at z = 5 goes to -5 + 6 = 1, as far behind the plane as
  // it was in front.
  for (int row = 0; row < 3; ++row) r[12 + row] = 2.0f * d * n[row];
  const Mat4 reflected = Mat4Multiply(view, r.data());
  // The mirror plane in the reflected eye space.
  float inv[16];
  Mat4Invert(reflected.data(), inv);
  const Mat4 it = Mat4Transpose(inv);
  const auto c = Apply(it.data(), {n[0], n[1], n[2], -d});
  float pinv[16];
  Mat4Invert(projection, pinv);
  auto sign = [](float v) { return v >= 0 ? 1.0f : -1.0f; };
  // The far corner of the view volume on the plane's positive side, taken from clip space back to
  // eye space.
  const auto q = Apply(pinv, {sign(c[0]), sign(c[1]), 1, 1});
  const float cq = c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
  // A corner on or behind the plane would make k huge or negative.
  if (cq <= 1e-5f) return false;
  // This k makes the corner's new z equal its w of 1, which puts it on the far plane.
  const float k = 2.0f / cq;
  std::copy(reflected.begin(), reflected.end(), rv);
  std::copy(projection, projection + 16, rp);
  // Third row = scaled plane minus the fourth row.
  for (int col = 0; col < 4; ++col) rp[4 * col + 2] = c[col] * k - projection[4 * col + 3];
  return true;
}

SampleTransform ProjectedBoxRect(const float* vp, const float mn[3], const float mx[3]) {
  float rect[4];
  if (!ScreenRect(vp, mn, mx, rect)) return {1, 1, 0, 0};
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  if (w <= 1e-5f || h <= 1e-5f) return {1, 1, 0, 0};
  return {1.0f / w, 1.0f / h, -rect[0] / w, -rect[1] / h};
}

float ProjectedBoxCoverage(const float* vp, const float mn[3], const float mx[3]) {
  float rect[4];
  // A box reaching behind the eye counts as the full screen, so a mirror right beside the camera
  // ranks first.
  if (!ScreenRect(vp, mn, mx, rect)) return 1.0f;
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  return w > 0 && h > 0 ? w * h : 0.0f;
}

// For the right half of the screen the scale is 2 and the offset -1, so x' = 2x - w: the middle
// goes to the left edge and the right edge stays.
void MirrorCropProjection(const float* p, const SampleTransform& s, float* out) {
  // x' = sx x + (sx + 2 ox - 1) w, y' = sy y + (sy + 2 oy - 1) w; z and w unchanged.
  const Mat4 crop = {s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, 1, 0, s[0] + 2 * s[2] - 1, s[1] + 2 * s[3] - 1, 0, 1};
  const Mat4 r = Mat4Multiply(crop.data(), p);
  std::copy(r.begin(), r.end(), out);
}

// Fills order with indices into coverage, largest first. Coverages 0.2, 0.5, 0.2, if all reach the
// minimum, give 1, 0, 2.
void SelectTopMirrors(const std::vector<float>& coverage, std::vector<uint32_t>* order) {
  order->clear();
  for (uint32_t i = 0; i < coverage.size(); ++i)
    if (coverage[i] >= kMinMirrorCoverage) order->push_back(i);
  // Ties in index order, as a stable sort would leave them (std::sort needs no buffer).
  std::sort(order->begin(), order->end(),
            [&](uint32_t a, uint32_t b) { return coverage[a] > coverage[b] || (coverage[a] == coverage[b] && a < b); });
  if (order->size() > static_cast<size_t>(kMaxVisibleMirrors)) order->resize(kMaxVisibleMirrors);
}

void GlStateSnapshot::Capture() {
  const GLFunctions& gl = GL();
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
  // Texture bindings belong to the active unit, so each unit is selected in turn. The caller's
  // active unit was read before this loop and is set again after it.
  for (int u = 0; u < 3; ++u) {
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture_2d[u]);
    if (u == 2) gl.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &texture_array_unit2);
  }
  gl.ActiveTexture(static_cast<GLenum>(active_texture));
  gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  gl.GetIntegerv(GL_FRONT_FACE, &front_face);
  gl.GetIntegerv(GL_CULL_FACE_MODE, &cull_face_mode);
  gl.GetIntegerv(GL_DEPTH_FUNC, &depth_func);
  gl.GetFloatv(GL_DEPTH_RANGE, depth_range);
  gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
  gl.GetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
  GLboolean b = GL_TRUE;
  gl.GetBooleanv(GL_DEPTH_WRITEMASK, &b);
  depth_write = b;
  GLboolean cw[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  gl.GetBooleanv(GL_COLOR_WRITEMASK, cw);
  for (int i = 0; i < 4; ++i) colour_write[i] = cw[i];
  blend = gl.IsEnabled(GL_BLEND);
  cull = gl.IsEnabled(GL_CULL_FACE);
  depth_test = gl.IsEnabled(GL_DEPTH_TEST);
  stencil_test = gl.IsEnabled(GL_STENCIL_TEST);
  scissor_test = gl.IsEnabled(GL_SCISSOR_TEST);
}

// Puts back only what Capture reads, so a mirror pass that changes further state needs a field for
// it in both methods.
void GlStateSnapshot::Restore() const {
  const GLFunctions& gl = GL();
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
  gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.UseProgram(static_cast<GLuint>(program));
  gl.BindVertexArray(static_cast<GLuint>(vertex_array));
  for (int u = 0; u < 3; ++u) {
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_2d[u]));
    if (u == 2) gl.BindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(texture_array_unit2));
  }
  // Must follow the loop, which leaves unit 2 active.
  gl.ActiveTexture(static_cast<GLenum>(active_texture));
  gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
  gl.FrontFace(static_cast<GLenum>(front_face));
  gl.CullFace(static_cast<GLenum>(cull_face_mode));
  gl.DepthFunc(static_cast<GLenum>(depth_func));
  gl.DepthRange(depth_range[0], depth_range[1]);
  gl.ClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
  gl.ClearDepth(clear_depth);
  gl.DepthMask(depth_write ? GL_TRUE : GL_FALSE);
  gl.ColorMask(colour_write[0], colour_write[1], colour_write[2], colour_write[3]);
  auto set = [&gl](GLenum cap, bool on) { on ? gl.Enable(cap) : gl.Disable(cap); };
  set(GL_BLEND, blend);
  set(GL_CULL_FACE, cull);
  set(GL_DEPTH_TEST, depth_test);
  set(GL_STENCIL_TEST, stencil_test);
  set(GL_SCISSOR_TEST, scissor_test);
}

}  // namespace drev::render
