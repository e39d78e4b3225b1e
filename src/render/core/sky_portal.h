#pragma once
// The off-screen colour and depth target the sky scene is drawn into each view, and the
// program that draws a sky-portal surface by sampling that target at the fragment's own
// screen position. Targets are made per viewport size and kept in a pool of four, the
// least recently used giving way, so that views of different sizes (two eyes, the
// window, panels) do not rebuild them every frame. GL thread only.
#include <cstdint>

#include "render/core/shader_program.h"

namespace drev::render {

struct SkyDrawItem {
  uint32_t texture = 0;  // 0: untextured
  uint32_t first_vertex = 0;
  uint32_t vertex_count = 0;
};

class SkyPortal {
 public:
  static constexpr int kPoolSize = 4;

  // The "skyportal" program; the world load fails when this fails.
  bool BuildProgram();
  // Selects the target of that size, making one when none is pooled.
  void EnsureFbo(int width, int height);
  // Selects the target for the size, remembers the bound framebuffer and the viewport,
  // binds the target and clears it; false (nothing changed) without a target.
  bool BeginSkyPass(int x, int y, int width, int height);
  // The target has a single layer: nothing to select.
  void SelectLayer(int layer) {}
  void EndSkyPass();
  // Draws the items with the world program as if the camera stood at the sky's centre
  // (no parallax); untextured items in (0.4, 0.6, 0.9).
  void RenderSkyScene(const SkyDrawItem* items, int count, uint32_t vertex_array, ShaderProgram* world_program,
                      const float* view, const float* projection, const float centre[3], int x, int y, int width,
                      int height);
  // The target stays one 2D image for every view, also in a multiview pass; portals are
  // drawn with the single-view program.
  void SetMultiview(bool enable, const float* view_projections) {}
  // Portal triangles from the bound vertex array; the screen size must be the viewport's
  // the sky was drawn for.
  void DrawPortal(uint32_t first_vertex, uint32_t vertex_count, const float* view_projection, const float* model,
                  int screen_width, int screen_height);
  void ReleaseTargets();
  void Destroy();

  uint32_t CurrentFramebuffer() const { return framebuffer_; }
  uint32_t ColourTexture() const { return colour_texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t RebuildCount() const { return rebuild_count_; }
  ShaderProgram& Program() { return program_; }

 private:
  struct SkyTarget {
    uint32_t framebuffer = 0, colour_texture = 0, depth_buffer = 0;
    int width = 0, height = 0;
    uint32_t last_use = 0;
  };
  void MakeCurrent(const SkyTarget& t);
  void DeleteTarget(SkyTarget* t);

  ShaderProgram program_;
  uint32_t framebuffer_ = 0, colour_texture_ = 0, depth_buffer_ = 0;
  int width_ = 0, height_ = 0;
  SkyTarget pool_[kPoolSize];
  uint32_t use_clock_ = 0;
  uint32_t rebuild_count_ = 0;  // for the log; not reset by ReleaseTargets
  uint32_t saved_framebuffer_ = 0;
  int saved_viewport_[4] = {0, 0, 0, 0};
};

}  // namespace drev::render
