#pragma once
// The VR menu panel's GL side: the 640 x 480 menu target the game's 2D frame is drawn into
// (with a second, right-eye target for a cinematic shown on the panel as a stereo pair),
// the panel mesh drawn with the menu image into an eye, and the controller pointer lines
// (a laser from the main hand, an axis cross on the other). GL thread.
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

class ParticleRenderer;

// projection x view (column-major).
void EyeViewProjection(const float view[16], const float projection[16], float out[16]);

class VrMenuTargets {
 public:
  static constexpr int kWidth = 640, kHeight = 480;

  VrMenuTargets() = default;
  VrMenuTargets(const VrMenuTargets&) = delete;
  VrMenuTargets& operator=(const VrMenuTargets&) = delete;

  // Both targets at this size (another size rebuilds both). When either framebuffer is
  // incomplete: "F299 menu render target incomplete (%dx%d)", false, and the next call
  // builds them again.
  bool Ensure(int width, int height);
  void Release();

  // Binds target i (0 the menu target, 1 the second) at its full size with scissor and
  // stencil tests and sRGB conversion off; with clear, clears colour to opaque black and
  // depth. Alpha writes end up off either way, so the image keeps alpha 1.
  void Bind(int i, bool clear);
  // All colour writes back on, framebuffer 0 bound.
  void Finish();

  // The stereo flag: set only in a frame that filled the second target.
  void SetStereo(bool stereo) { stereo_ = stereo; }
  bool Stereo() const { return stereo_; }
  // What eye `eye` shows: the second target for eye 1 of a stereo frame, else the menu target.
  uint32_t EyeTexture(int eye) const { return eye == 1 && stereo_ && textures_[1] ? textures_[1] : textures_[0]; }
  uint32_t Framebuffer(int i) const { return framebuffers_[i]; }
  uint32_t Texture(int i) const { return textures_[i]; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  uint32_t framebuffers_[2] = {0, 0}, textures_[2] = {0, 0}, depths_[2] = {0, 0};
  int width_ = 0, height_ = 0;
  bool stereo_ = false;
};

// The menu image on its panel: the panel's 9-float triangle vertices, depth test off.
void DrawVrMenuQuad(ParticleRenderer& particles, uint32_t texture, const float view_projection[16],
                    const float* vertices, int vertex_count);

struct PointerPose {
  bool valid = false;
  KRVector position;  // stage metres
  KRRotation orientation;
};

// Six-float line vertices (position, colour): a white laser 10 m along the aim pose's forward
// (-z), and a cross of 0.1 m on the other hand's grip along its x (reddish) and y (greenish)
// axes. Returns the vertex count (0, 2, 4 or 6).
int BuildPointerLineVertices(const PointerPose& main_aim, const PointerPose& off_grip, float out[36]);

class VrPointerLines {
 public:
  VrPointerLines() = default;
  VrPointerLines(const VrPointerLines&) = delete;
  VrPointerLines& operator=(const VrPointerLines&) = delete;

  // Builds the "vrline" program and the line buffer on first use; a failed build is tried
  // again on the next call.
  bool EnsurePrograms();
  // Nothing (no program bound) without vertices.
  void Draw(const float view_projection[16], const float* vertices, int count);
  void Release();

 private:
  uint32_t program_ = 0, vao_ = 0, vbo_ = 0;
  int32_t mvp_ = -1, alpha_ = -1;
};

}  // namespace drev::engine
