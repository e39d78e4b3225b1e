#pragma once
// Axis-aligned rectangles in pixel coordinates on the current render target: solid,
// additive tint and textured. Origin at the top-left corner, y grows downward. One buffer
// update and one draw per rectangle: for a handful of rectangles a frame (video frames,
// setup screens, the VR menu panel, fades), not for text or particles. GL thread only.
#include <cstdint>

#include "render/core/shader_program.h"

namespace drev::render {

class Drawer2D {
 public:
  // Makes the GL objects on first use; sets the projection for a target of w x h pixels;
  // depth test off, blending on (source alpha, one minus source alpha).
  void Begin(int target_width, int target_height);
  void FillRect(float x, float y, float w, float h, float r, float g, float b, float a);
  // Adds light (blend one, one); the blend function is set back afterwards in any case.
  void FillRectAdditive(float x, float y, float w, float h, float r, float g, float b);
  // Texel at (s, t) times the colour; (s0, t0) lands on the top-left corner. Needs Begin
  // to have run once.
  void DrawTexture(uint32_t texture, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                   float r, float g, float b, float a);
  // Blending off, depth test on, whatever was set before Begin.
  void End();
  void Release();

  bool Initialised() const { return initialised_; }
  const ShaderProgram& Program() const { return program_; }

 private:
  void EnsureInit();
  void SetCommon(float r, float g, float b, float a, int use_texture);
  void EmitQuad(float x, float y, float w, float h, float s0, float t0, float s1, float t1);

  ShaderProgram program_;
  int32_t model_location_ = -1, view_projection_location_ = -1, color_location_ = -1;
  int32_t use_texture_location_ = -1, texture_location_ = -1;
  uint32_t vertex_array_ = 0, vertex_buffer_ = 0;
  bool initialised_ = false;
  float projection_[16] = {};
};

}  // namespace drev::render
