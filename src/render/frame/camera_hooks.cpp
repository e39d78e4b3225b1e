/*
 * Turns a camera record into a view-projection matrix with right and up axes, and passes those
 * with a batch of objects to the hook installed in the shared ScreenInfo. Beside that it keeps
 * five integers per camera handle and a flag for an open scene. The rectangle map is guarded by a
 * mutex and the flag is atomic, while the hook pointers are plain fields that need to be in place
 * before another thread draws.
 */
#include "render/frame/camera_hooks.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace drev::engine {
namespace {

std::mutex g_rect_mutex;
// Call this with g_rect_mutex held: the reference it returns is to the shared map, which carries
// no lock of its own.
std::unordered_map<ObjectHandle, std::array<int32_t, 5>>& Rects() {
  static std::unordered_map<ObjectHandle, std::array<int32_t, 5>> rects;
  return rects;
}
std::atomic<bool> g_scene{false};

}  // namespace

ScreenInfo& GetScreenInfo() {
  static ScreenInfo info;
  return info;
}

void BuildCameraMatrices(const CameraParams& camera, float m[16], KRVector* out_right, KRVector* out_up, int width,
                         int height) {
  // The axes come out orthonormal only for a unit quaternion. The identity rotation gives right
  // (1,0,0), up (0,1,0) and forward (0,0,1), and forward is negated in the view because OpenGL
  // looks down negative z.
  const float x = camera.rotation.x, y = camera.rotation.y, z = camera.rotation.z, w = camera.rotation.w;
  const KRVector right{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
  const KRVector up{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (w * x + y * z)};
  const KRVector fwd{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
  if (out_right) *out_right = right;
  if (out_up) *out_up = up;
  const KRVector& p = camera.position;
  auto dot = [](const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };

  // View, column-major: rows right, up, -forward.
  float v[16] = {right.x, up.x, -fwd.x, 0, right.y, up.y, -fwd.y, 0, right.z, up.z, -fwd.z, 0,
                 -dot(right, p), -dot(up, p), dot(fwd, p), 1};
  // This is the cotangent of half the vertical angle. The fallback of 1 equals a 90 degree view,
  // since tan(45 degrees) is 1, and it avoids dividing by a tangent near zero.
  const float f = camera.fovY > 0.01f ? 1.0f / std::tan(camera.fovY / 2.0f) : 1.0f;
  const float aspect = height < 1 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
  const float n = camera.nearZ, fa = camera.farZ;
  float proj[16] = {};
  proj[0] = f / aspect;
  proj[5] = f;
  // Near and far must differ. They map to depth -1 and +1: with 1 and 10000 the terms are about
  // -1.0002 and -2.0002, so a point at view z = -1 gets 1.0002 - 2.0002 = -1 with w = 1.
  proj[10] = (fa + n) / (n - fa);
  proj[11] = -1.0f;
  proj[14] = 2.0f * fa * n / (n - fa);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += proj[k * 4 + r] * v[c * 4 + k];
      m[c * 4 + r] = s;
    }
  }
}

namespace RenderBridge {

KRRESULT RenderObjectsThroughCamera(const CameraParams* camera, void* const* objects, int count) {
  if (!camera || !objects || count <= 0) return KR_OK;
  const ScreenInfo& info = GetScreenInfo();
  float m[16];
  KRVector right, up;
  BuildCameraMatrices(*camera, m, &right, &up, info.width.load(), info.height.load());
  // A missing hook counts as success, so only a hook that returns false produces the error.
  if (info.renderObjects && !info.renderObjects(info.renderObjectsUser, m, right, up, objects, count))
    return KR_ERROR;
  return KR_OK;
}

void SetCameraRect(ObjectHandle camera, const int32_t values[5]) {
  if (!values) return;
  std::lock_guard<std::mutex> lock(g_rect_mutex);
  std::array<int32_t, 5>& r = Rects()[camera];
  std::memcpy(r.data(), values, sizeof(int32_t) * 5);
}

bool GetCameraRect(ObjectHandle camera, int32_t out[5]) {
  std::lock_guard<std::mutex> lock(g_rect_mutex);
  auto it = Rects().find(camera);
  if (it == Rects().end()) return false;
  // A null out turns the call into a plain test for a stored rectangle.
  if (out) std::memcpy(out, it->second.data(), sizeof(int32_t) * 5);
  return true;
}

// The exchange sets the flag and reads its old value in one step, so of two threads beginning at
// once exactly one gets KR_OK. A refused begin leaves the scene open.
KRRESULT BeginScene() { return g_scene.exchange(true) ? KR_ALREADY_IN_SCENE : KR_OK; }
KRRESULT EndScene() { return g_scene.exchange(false) ? KR_OK : KR_NOT_IN_SCENE; }
void* PresentWindow() { return nullptr; }

void ResetCameraHooksForTest() {
  g_scene = false;
  std::lock_guard<std::mutex> lock(g_rect_mutex);
  Rects().clear();
  ScreenInfo& info = GetScreenInfo();
  info.width = 0;
  info.height = 0;
  info.renderObjects = nullptr;
  info.renderObjectsUser = nullptr;
  info.drawer2D = nullptr;
  info.displayModesAvailable = false;
  info.displayModes = nullptr;
}

}  // namespace RenderBridge
}  // namespace drev::engine
