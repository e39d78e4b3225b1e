/*
 * Keeps a layered depth map of the sun's shadows and gives it, with its matrices and split
 * distances, to the world renderer and the model shading. For each layer, Render cuts a slice out
 * of the view frustum, takes its corners, fits an orthographic light camera round them and lets a
 * KeptShadowMap redraw what changed. The layers are drawn at most once per snapshot frame number,
 * while each call that gets past the early exits publishes them again with its own view's forward
 * direction. rendered_ tells which layers hold a map, and nothing is published until all do.
 */
#include "render/frame/sun_cascades.h"

#include <algorithm>
#include <cmath>

#include "app/base/cvar.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"
#include "render/frame/model_shading.h"
#include "render/frame/render_pools.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/shadow_lights.h"
#include "render/frame/world_lights.h"

namespace drev::engine {

using drev::render::GL;

namespace {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out must not be a or b: it is written while both are still being read.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise(float v[3]) {
  const float len = std::sqrt(Dot(v, v));
  if (len > 1e-6f)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

}  // namespace

float SunSplitDistance(int i) {
  if (i <= 0) return kSunNear;
  if (i >= kSunCascadeCount) return kSunFar;
  // Mixes even spacing with logarithmic, which gives the near view thinner slices. If near were 1
  // and far 1000, i = 1 would give 0.4 * 334 + 0.6 * 10 = 139.6. The 3 is fixed here, as are the
  // three layers checked in Render, so they must change along with kSunCascadeCount.
  const float t = static_cast<float>(i) / 3.0f;
  const float linear = t * (kSunFar - kSunNear) + kSunNear;
  const float logarithmic = std::pow(kSunFar / kSunNear, t) * kSunNear;
  return linear * 0.39999998f + logarithmic * 0.6f;
}

// Writes eight world-space corners, the near four first, so out needs room for eight. With P[0] =
// 1 and P[8] = 0, distance 10 gives x = -10 and 10; a non-zero P[8] serves an off-centre frustum.
void FrustumSliceCorners(const float* view, const float* p, float near_distance, float far_distance,
                         std::array<float, 3>* out) {
  float inverse[16];
  drev::render::Mat4Invert(view, inverse);
  const float distances[2] = {near_distance, far_distance};
  int n = 0;
  for (float d : distances) {
    for (int sy = -1; sy <= 1; sy += 2) {
      for (int sx = -1; sx <= 1; sx += 2) {
        // A view-space point at depth d (z = -d) reaches clip x = +-w where
        // P[0] x + P[8] z = +-d, so x = d (+-1 + P[8]) / P[0]; likewise y.
        const float local[3] = {d * (static_cast<float>(sx) + p[8]) / p[0], d * (static_cast<float>(sy) + p[9]) / p[5],
                                -d};
        const auto w = drev::render::Mat4TransformPoint(inverse, local);
        out[n++] = {w[0], w[1], w[2]};
      }
    }
  }
}

void FitSunCascade(const std::array<float, 3>* points, int count, const float sun_direction[3], float split_near,
                   float split_far, uint32_t edge, int index, SunCascade& out) {
  float c[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) c[a] += points[i][static_cast<size_t>(a)];
  if (count > 0)
    for (float& v : c) v /= static_cast<float>(count);
  // The radius of a sphere round the centre stays the same however the camera turns, so turning
  // doesn't change the texel size.
  float g = 0;
  for (int i = 0; i < count; ++i) {
    const float d[3] = {points[i][0] - c[0], points[i][1] - c[1], points[i][2] - c[2]};
    g = std::max(g, std::sqrt(Dot(d, d)));
  }

  float d[3] = {sun_direction[0], sun_direction[1], sun_direction[2]};
  Normalise(d);
  const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  float reference[3] = {0, 1, 0};
  // A reference parallel to the sun would make the cross product vanish, so a mostly vertical sun
  // uses whichever of x and z it has less of. For (0, 1, 0) that is x, giving right (0, 0, 1) and
  // up (1, 0, 0).
  if (ay >= ax && ay >= az) {
    reference[1] = 0;
    if (az < ax) reference[2] = 1;
    else reference[0] = 1;
  }
  float right[3], up[3];
  Cross(reference, d, right);
  Normalise(right);
  Cross(d, right, up);

  // Rounded up to steps of 1/1024, so tiny changes in the radius seldom alter the scale. Radius
  // 100.3 on an edge of 2048 gives 101/1024.
  const float texel = std::ceil(2.0f * g / static_cast<float>(edge) * 1024.0f) / 1024.0f;
  const float safe_texel = texel > 0 ? texel : 1.0f / 1024.0f;
  auto& v = out.view;
  v = drev::render::Mat4Identity();
  const float* rows[3] = {right, up, d};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) v[static_cast<size_t>(4 * col + r)] = rows[r][col];
  // Moves the light camera in whole texels, or shadow edges would crawl as the viewer moves: with
  // a texel of 0.5, an offset of 10.3 becomes 10.
  v[12] = -std::floor(Dot(right, c) / safe_texel) * safe_texel;
  v[13] = -std::floor(Dot(up, c) / safe_texel) * safe_texel;
  v[14] = 0;

  const float half = static_cast<float>(edge) * safe_texel / 2.0f;
  const float e = Dot(d, c);
  // Depth grows along the sun direction, from -1 at near_z to 1 at far_z. near_z is pulled back so
  // that casters lying before the slice still land in the map.
  const float near_z = e - half - kSunExtraDepth;
  const float far_z = e + half;
  auto& proj = out.projection;
  proj = {};
  proj[0] = 1.0f / half;
  proj[5] = 1.0f / half;
  proj[10] = 2.0f / (far_z - near_z);
  proj[14] = -(far_z + near_z) / (far_z - near_z);
  proj[15] = 1;
  out.viewProjection = drev::render::Mat4Multiply(proj.data(), v.data());
  out.splitNear = split_near;
  out.splitFar = split_far;
  out.index = index;
  out.texelSize = safe_texel;
}

bool SunCascades::HasRenderer(const Inputs& in, const RenderSnapshotEntry& e) const {
  if (in.hasRenderer) return in.hasRenderer(e);
  return RenderPools::GetRenderState(e.handle).modelRenderer != nullptr;
}

// Tells both the world and the models that there are no cascades; the depth array itself stays.
void SunCascades::Clear(const Inputs& in) {
  if (in.world) in.world->SetSunCascades(0, nullptr, nullptr, nullptr, nullptr, 0);
  SetModelSunShadows(0, nullptr, nullptr, nullptr, nullptr, 0);
  bound_ = false;
}

void SunCascades::Render(const Inputs& in) {
  if (!in.snapshot) return;
  drev::render::AssertRenderThread("SunCascades::Render");
  float colour[3], brightness[3];
  GetStaticSunColor(colour);
  GetStaticSunBrightness(brightness);
  const float strength = (colour[0] * brightness[0] + colour[1] * brightness[1] + colour[2] * brightness[2]) / 3.0f;
  static CVarHandle level("r_shadows");
  // The negated test makes a NaN strength count as no sun too. Forgetting rendered_ lets no layer
  // be skipped when shadows return.
  if (!(strength > 0.02f) || level.GetInt(in.registry, 2) < 2) {
    rendered_ = {};
    Clear(in);
    return;
  }

  // The view: given, or the camera's own.
  drev::render::Mat4 own_view, own_projection;
  const float* view = in.view;
  const float* projection = in.projection;
  if (!view || !projection) {
    own_view = drev::render::Mat4CameraView(in.cullingPosition, in.cameraRotation.x, in.cameraRotation.y,
                                            in.cameraRotation.z, in.cameraRotation.w);
    const float aspect = in.height < 1 ? 1.0f : static_cast<float>(in.width) / static_cast<float>(in.height);
    own_projection = drev::render::Mat4Perspective(3.14159265358979f / 2.0f, aspect, 1.0f, 100000.0f);
    view = own_view.data();
    projection = own_projection.data();
  }
  const bool multiview = in.view2 && in.projection2;
  const uint64_t serial = in.snapshot->frameNumber;

  // last_serial_ is set only after the array is ready, so a failed InitSunArray is tried again at
  // the next call of pass kind 0, even for the same snapshot.
  if (in.passKind == 0 && serial != last_serial_ && array_.InitSunArray(kSunMapEdge, kSunCascadeCount)) {
    last_serial_ = serial;
    const auto& gl = GL();
    GLint draw = 0, read = 0, viewport[4];
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    float sun[3];
    GetStaticSunDirection(sun);
    for (int i = 0; i < kSunCascadeCount; ++i) {
      // Past the first, layers are redrawn every other frame number: layer 1 on odd ones, layer 2
      // on even. A skipped layer keeps its stored matrix, which still matches its depth.
      if (i > 0 && rendered_[static_cast<size_t>(i)] && (serial + static_cast<uint64_t>(i)) % 2 == 1) continue;
      std::array<std::array<float, 3>, 16> points;
      FrustumSliceCorners(view, projection, SunSplitDistance(i), SunSplitDistance(i + 1), points.data());
      if (multiview)
        FrustumSliceCorners(in.view2, in.projection2, SunSplitDistance(i), SunSplitDistance(i + 1), points.data() + 8);
      SunCascade& cascade = cascades_[static_cast<size_t>(i)];
      FitSunCascade(points.data(), multiview ? 16 : 8, sun, SunSplitDistance(i), SunSplitDistance(i + 1), kSunMapEdge,
                    i, cascade);
      rendered_[static_cast<size_t>(i)] = true;
      casters_.clear();
      KeepCasterRoom(casters_, in.snapshot->entries.size());
      if (i < 2) {
        const float reach = cascade.texelSize * 1024.0f * 0.5f;
        for (const RenderSnapshotEntry& e : in.snapshot->entries) {
          if (!IsShadowCaster(e, in.flashlightModel) || !HasRenderer(in, e)) continue;
          const auto& v = cascade.view;
          const float x = v[0] * e.position.x + v[4] * e.position.y + v[8] * e.position.z + v[12];
          const float y = v[1] * e.position.x + v[5] * e.position.y + v[9] * e.position.z + v[13];
          // Tests the caster's place across the light's view but not its depth, so one far off
          // along the sun direction stays in the list.
          const float limit = EntryBoundingRadius(e.scale, e.dims) + 16.0f + reach;
          if (std::fabs(x) > limit || std::fabs(y) > limit) continue;
          const uint64_t identity = in.casterIdentity ? in.casterIdentity(e) : PoolRendererIdentity(e);
          casters_.push_back({&e, CasterDepthKey(*in.snapshot, e, identity),
                              CasterMapRect(cascade.viewProjection.data(), e.position, CasterReach(e),
                                            static_cast<int>(kSunMapEdge))});
        }
      }
      // The layer is kept from its last render: drawn whole when its light camera or the
      // world changed, else again only where casters came, went or changed.
      KeptShadowMap::Painters paint;
      paint.world = [&] {
        if (!in.world || !in.world->Loaded()) return;
        in.world->Inputs().shadow_pass = 1;
        in.world->Draw(cascade.view.data(), cascade.projection.data(), true, 1);
        // Without this reset, later ordinary world draws would still be marked as a shadow pass.
        in.world->Inputs().shadow_pass = 0;
      };
      paint.casters = [&](const std::vector<const RenderSnapshotEntry*>& list) {
        if (!in.draw) {
          LogEffectDrawerUnavailable("sun cascade casters");
          return;
        }
        EffectDrawCall call;
        call.viewProjection = cascade.viewProjection.data();
        call.right = {cascade.view[0], cascade.view[4], cascade.view[8]};
        call.up = {cascade.view[1], cascade.view[5], cascade.view[9]};
        call.snapshot = in.snapshot;
        call.entries = list.data();
        call.count = static_cast<int>(list.size());
        call.shadowPass = true;
        in.draw(call);
      };
      // The last number differs per layer and per world: with a count of 3, generation 2 and layer
      // 1 give 7.
      const uint64_t key = WorldDepthKey(in.world, cascade.viewProjection.data(), array_,
                                         world_generation_ * kSunCascadeCount + static_cast<uint64_t>(i));
      const auto outcome = kept_[static_cast<size_t>(i)].Update(array_, i, false, key, casters_, paint);
      layer_whole_ += outcome == KeptShadowMap::Outcome::kWhole;
      layer_region_ += outcome == KeptShadowMap::Outcome::kRegion;
      ++layer_renders_;
    }
    // Drawing the layers changes these bindings and the viewport, and the caller's own pass goes
    // on after Render.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }

  split_ = {SunSplitDistance(1), SunSplitDistance(2), kSunFar};
  if (multiview) {
    // The view's third row points backwards, hence the minus signs. One averaged direction serves
    // both eyes; if they faced opposite ways, the near-zero sum would stay undivided.
    float sum[3] = {-view[2] - in.view2[2], -view[6] - in.view2[6], -view[10] - in.view2[10]};
    if (std::sqrt(Dot(sum, sum)) > 1e-6f) Normalise(sum);
    forward_ = {sum[0], sum[1], sum[2]};
  } else {
    forward_ = {-view[2], -view[6], -view[10]};
  }
  // The matrices and the array are handed over as a set, so one undrawn layer, as after a failed
  // array setup, holds back all of them.
  if (!(rendered_[0] && rendered_[1] && rendered_[2])) {
    Clear(in);
    return;
  }
  float matrices[kSunCascadeCount * 16];
  for (int i = 0; i < kSunCascadeCount; ++i)
    std::copy(cascades_[static_cast<size_t>(i)].viewProjection.begin(), cascades_[static_cast<size_t>(i)].viewProjection.end(),
              matrices + 16 * i);
  if (in.world)
    in.world->SetSunCascades(kSunCascadeCount, matrices, split_.data(), in.cullingPosition, forward_.data(),
                             array_.DepthTexture());
  SetModelSunShadows(kSunCascadeCount, matrices, split_.data(), in.cullingPosition, forward_.data(),
                     array_.DepthTexture());
  bound_ = true;
}

void SunCascades::ResetForWorld() {
  // The generation is part of each layer's key in Render, so the new world's keys are built from a
  // different number.
  ++world_generation_;
  for (KeptShadowMap& k : kept_) k.Forget();
}

void SunCascades::Release() {
  for (KeptShadowMap& k : kept_) k.Forget();
  array_.Release();
  rendered_ = {};
  // Set to the largest value so that the next Render draws into a new array even if the snapshot's
  // frame number hasn't moved on.
  last_serial_ = ~uint64_t{0};
  bound_ = false;
}

}  // namespace drev::engine
