/*
 * Turns one set of camera parameters into a complete frame by driving a WorldRenderer, whose
 * shared inputs carry the time, the frame counter and the reflection's state from step to step.
 */
#include "render/core/world_only_view.h"

#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"

namespace drev::render {

void DrawWorldOnlyView(WorldRenderer& world, const WorldOnlyViewParams& p) {
  if (p.width <= 0 || p.height <= 0) return;
  const GLFunctions& gl = GL();
  WorldFrameInputs& in = world.Inputs();
  in.scene_time = p.time;
  in.sprite_clock = p.time;
  // Forgets the last frame's reflection; RenderPlanarReflection sets this to its plane again only
  // when it succeeds.
  in.plane_ready = -1;
  // Must advance before the callback runs, because world-model updates made there are stamped with
  // this value.
  ++in.frame_counter;
  if (p.light_states) world.SetLightAnimationStates(p.light_states->data(), p.light_states->size());
  if (p.before_draw) p.before_draw(world);

  const Mat4 view = Mat4CameraView(p.position, p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]);
  const Mat4 projection = Mat4Perspective(p.fov_y, static_cast<float>(p.width) / static_cast<float>(p.height),
                                          p.near_z, p.far_z);
  world.ComputeVisibility(p.position);
  world.MergeReflectionPlanes(nullptr, 0);
  if (p.reflection && !world.MergedReflectionPlanes().empty())
    world.RenderPlanarReflection(view.data(), projection.data(), 0, p.width, p.height);

  // The reflection pass leaves its own clear colour behind, and glClear obeys the write masks, so
  // all of them are set before clearing.
  gl.Viewport(0, 0, p.width, p.height);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  world.CollectVisibleMirrors(view.data(), projection.data());
  world.RenderMirrors(view.data(), projection.data(), nullptr);
  world.Draw(view.data(), projection.data(), true, 1);
  world.Draw(view.data(), projection.data(), true, 2);
}

}  // namespace drev::render
