/*
 * Maps world space to stage space for the eye overlays, and draws the body's skeleton as coloured
 * lines with a box at each hand. Draw builds its GL objects on first use, collects world-space
 * vertices on the CPU, then uploads and draws them as two lists through one buffer. Release
 * deletes the GL objects and lets the next Draw build them again, so both belong on the GL thread.
 */
#include "vr/body_lines.h"

#include <cmath>

#include "app/base/log.h"
#include "engine/server/interface/kr_math.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/program_library.h"

namespace drev::vr {

// Undoes the scale, yaw and z flip of StageToWorldPose in one matrix. With yaw 0 and scale 1, m is
// 64, and a point 64 units ahead of the camera comes out 1 m ahead of the head, at head.z - 1. A
// scale of 0 or less is taken as 1.
void WorldToStageMatrix(const StageWorldFrame& f, float out[16]) {
  const float m = 64.0f / (f.world_scale > 0.0f ? f.world_scale : 1.0f);
  const float c = std::cos(f.yaw) / m, s = std::sin(f.yaw) / m;
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  // Rows (r, c at 4c + r): x = c ex - s ez + head.x; y = ey / m + ref; z = -(s ex + c ez) + head.z.
  out[0] = c;
  out[8] = -s;
  out[12] = f.head.x - (c * f.camera.x - s * f.camera.z);
  out[5] = 1.0f / m;
  out[13] = f.reference_height - f.camera.y / m;
  out[2] = -s;
  out[10] = -c;
  out[14] = f.head.z + (s * f.camera.x + c * f.camera.z);
  out[15] = 1.0f;
}

void WorldEyeView(const float stage_view[16], const StageWorldFrame& f, float out[16]) {
  float w2s[16];
  WorldToStageMatrix(f, w2s);
  // The right-hand factor acts first: world to stage, then stage to eye.
  const drev::render::Mat4 v = drev::render::Mat4Multiply(stage_view, w2s);
  for (int i = 0; i < 16; ++i) out[i] = v[i];
}

void BodyLinesStandIn::Draw(const float vp[16], const engine::RenderSnapshotEntry& body,
                            const drev::compat::NodeTransform* poses, int count, const drev::compat::ModelAsset& model,
                            const int32_t hands[2]) {
  drev::render::AssertRenderThread("BodyLinesStandIn");
  const auto& gl = drev::render::GL();
  if (!tried_) {
    // Set before the build so that a failed one is not tried again on each draw; Release clears
    // it.
    tried_ = true;
    program_ = drev::render::BuildNamedProgramVariant("vrline", false);
    if (program_) {
      mvp_ = gl.GetUniformLocation(program_, "u_mvp");
      alpha_ = gl.GetUniformLocation(program_, "u_alpha");
      gl.CreateVertexArrays(1, &vao_);
      gl.CreateBuffers(1, &vbo_);
      // A vertex is 24 bytes, three floats of position and then three of colour at offset 12, the
      // order in which push writes them.
      gl.VertexArrayVertexBuffer(vao_, 0, vbo_, 0, 24);
      gl.EnableVertexArrayAttrib(vao_, 0);
      gl.VertexArrayAttribFormat(vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
      gl.VertexArrayAttribBinding(vao_, 0, 0);
      gl.EnableVertexArrayAttrib(vao_, 1);
      gl.VertexArrayAttribFormat(vao_, 1, 3, GL_FLOAT, GL_FALSE, 12);
      gl.VertexArrayAttribBinding(vao_, 1, 0);
    }
  }
  if (!program_ || !poses || count <= 0) return;
  if (!said_) {
    said_ = true;
    LogMessage(0,
               "[vr-body] the late-latched body shows as bone lines and hand boxes over the drawn body (only the "
               "render worker's replayed world passes latch the drawn body's hands themselves)");
  }
  auto world = [&](const KRVector& p) {
    // Scaling comes before the rotation so that it acts along the body's own axes.
    return QuatRotate(body.rotation, KRVector{p.x * body.scale.x, p.y * body.scale.y, p.z * body.scale.z}) +
           body.position;
  };
  auto push = [](std::vector<float>& v, const KRVector& p, const float* colour) {
    v.insert(v.end(), {p.x, p.y, p.z, colour[0], colour[1], colour[2]});
  };
  static const float kBone[3] = {0.75f, 0.75f, 0.8f};
  static const float kHand[3] = {0.95f, 0.7f, 0.55f};
  lines_.clear();
  boxes_.clear();
  // Poses and parents are both indexed by node, so the shorter one sets the limit; parents and
  // hand nodes are checked against it too.
  const int n = std::min(count, static_cast<int>(model.parents.size()));
  for (int i = 0; i < n; ++i) {
    const int32_t parent = model.parents[i];
    if (parent < 0 || parent >= n) continue;
    push(lines_, world(poses[parent].position), kBone);
    push(lines_, world(poses[i].position), kBone);
  }
  // A hand: a box of 1.5 units about its node, in the hand's frame.
  for (int h = 0; h < 2; ++h) {
    if (hands[h] < 0 || hands[h] >= n) continue;
    const drev::compat::NodeTransform& p = poses[hands[h]];
    const KRRotation q = QuatMultiply(body.rotation, p.rotation);
    // Only the centre takes the body's scale; the box keeps edges of 3 units.
    const KRVector c = world(p.position);
    static const int kFaces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}};
    for (const auto& face : kFaces) {
      KRVector corner[4];
      for (int k = 0; k < 4; ++k)
        corner[k] = c + QuatRotate(q, KRVector{face[k][0] * 1.5f, face[k][1] * 1.5f, face[k][2] * 1.5f});
      for (int k : {0, 1, 2, 0, 2, 3}) push(boxes_, corner[k], kHand);
    }
  }
  // WorldToStageMatrix mirrors space and so reverses triangle winding. With culling off the boxes
  // show whichever way they wind, and the caller's setting is put back at the end.
  const bool culled = gl.IsEnabled(GL_CULL_FACE);
  gl.Disable(GL_CULL_FACE);
  gl.UseProgram(program_);
  gl.UniformMatrix4fv(mvp_, 1, GL_FALSE, vp);
  gl.Uniform1f(alpha_, 1.0f);
  gl.BindVertexArray(vao_);
  // The second upload replaces the first list only after its draw call was issued, which GL
  // allows. Six floats make a vertex, so two hands give 72.
  for (auto [list, mode] : {std::pair{&lines_, GL_LINES}, std::pair{&boxes_, GL_TRIANGLES}}) {
    if (list->empty()) continue;
    gl.NamedBufferData(vbo_, static_cast<GLsizeiptr>(list->size() * sizeof(float)), list->data(), GL_STREAM_DRAW);
    gl.DrawArrays(mode, 0, static_cast<GLsizei>(list->size() / 6));
  }
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  if (culled) gl.Enable(GL_CULL_FACE);
}

void BodyLinesStandIn::Release() {
  const auto& gl = drev::render::GL();
  // A null entry means the GL functions are not loaded, so nothing can be deleted.
  if (!gl.DeleteProgram) return;
  if (program_) gl.DeleteProgram(program_);
  if (vbo_) gl.DeleteBuffers(1, &vbo_);
  if (vao_) gl.DeleteVertexArrays(1, &vao_);
  program_ = vbo_ = vao_ = 0;
  tried_ = false;
}

}  // namespace drev::vr
