#pragma once
// Drawing one polygrid entry: a textured height field with an optional additive
// environment layer, or, for a level grid with a water texture, a water surface (ripples,
// up to four lights, the sun, the planar reflection rendered for its plane, refraction from
// a copy of the scene drawn so far and the sheet of a surface stacked just above it).
// Also the scene copy and the choices of ripples and lights. GL thread only, inside an
// entry pass (between the particle renderer's BeginFrame and EndFrame).
#include <cstdint>

#include "app/base/log_once.h"
#include "engine/server/interface/kr_types.h"
#include "render/core/world_fog.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/polygrid_mesh.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

struct EntryDrawState;

// A light as the water's light choice sees it.
struct WaterLight {
  float position[3] = {0, 0, 0};
  float radius = 0;
  float r = 0, g = 0, b = 0;  // 0..1
  float direction[3] = {0, 0, 1};
  float coneCos = -1.0f;  // -1: omni
};

// The copy of the bound framebuffer's colour and depth the water refracts.
class SceneCopy {
 public:
  ~SceneCopy();  // Release must have run on the GL thread
  // Copies (x, y, width, height) of the read framebuffer into both textures (made or
  // resized as needed). False, with one warning per copy object, when it cannot.
  bool Capture(int x, int y, int width, int height);
  void Release();

  uint32_t Colour() const { return colour_; }
  uint32_t Depth() const { return depth_; }
  uint32_t Copies() const { return copies_; }

 private:
  uint32_t colour_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
  uint32_t copies_ = 0;
  UnavailableNotes notes_;
};

// A level grid with a water texture: the rotated up axis has a y component above 0.9.
bool IsWaterSurfaceGrid(bool water_mark, const KRRotation* rotation);
// The reflection plane of a water mesh: its height and its bounds' x and z extent.
drev::render::WaterPlane MakeWaterPlane(const PolyGridMesh& mesh);
// Ripples aged 0..2.5 s within 16 units of the box, newest first (stable); at most 16.
int SelectWaterRipples(const SnapshotRipple* ripples, size_t count, const KRVector& minimum,
                       const KRVector& maximum, double now, WaterRipple out[16]);
// The four best-scoring lights above the box that reach it; ties keep list order.
int SelectWaterLights(const WaterLight* lights, int count, const KRVector& minimum, const KRVector& maximum,
                      WaterLight out[4]);

// Draws the grid of one entry; sets the handle's drawn flag (true when drawn, false when
// culled). ripples: the snapshot being drawn (its ripple list).
void DrawPolyGridEntry(EntryDrawState& state, const RenderSnapshotEntry& entry, const SnapshotPolyGrid& grid,
                       const RenderSnapshot& snapshot, const float* view_projection, const KRVector& camera);

}  // namespace drev::engine
