/*
 * Connects the engine client to the render bridge and to the GL texture core.
 * MakeClientRenderBridge wraps bridge calls in function objects, and LookupBridgeSurface lends out
 * the pixels of a client surface. The two texture functions keep one GL texture in step with the
 * published screen pixels; its name and size live in EngineClient, so upload and release both
 * record their result through SetScreenTexture.
 */
#include "engine/client/client_render_binding.h"

#include <vector>

#include "engine/client/engine_client.h"
#include "engine/client/surface.h"
#include "engine/server/kr_object.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/surface_texture.h"
#include "render/frame/camera_hooks.h"

namespace drev::compat {

namespace RB = drev::engine::RenderBridge;

ClientRenderBridge MakeClientRenderBridge() {
  ClientRenderBridge bridge;
  bridge.beginScene = [] { return RB::BeginScene(); };
  bridge.endScene = [] { return RB::EndScene(); };
  bridge.presentWindow = [] { RB::PresentWindow(); };
  bridge.renderObjectsThroughCamera = [](KRObject* camera, KRObject* const* objects, uint32_t count) {
    drev::engine::CameraParams params;
    if (camera) {
      params.position = camera->position;
      params.rotation = camera->rotation;
      params.fovY = camera->cameraFovY;
      params.nearZ = camera->cameraNear;
      params.farZ = camera->cameraFar;
    }
    // A null camera crosses as null parameters, not as default ones, so the bridge can tell the
    // two cases apart.
    return RB::RenderObjectsThroughCamera(camera ? &params : nullptr, reinterpret_cast<void* const*>(objects),
                                          static_cast<int>(count));
  };
  bridge.assertRenderThread = [](const char* label) { drev::render::AssertRenderThread(label); };
  return bridge;
}

bool LookupBridgeSurface(uintptr_t surface, drev::engine::BridgeSurfacePixels* out) {
  const Surface* s = surface <= UINT32_MAX ? GetSurfaceTable().Get(static_cast<SurfaceHandle>(surface)) : nullptr;
  if (!s || s->pixels.empty() || !out) return false;
  // Borrowed, not copied: the pointer holds only as long as the surface keeps this pixel storage.
  out->pixels = s->pixels.data();
  out->width = static_cast<int32_t>(s->width);
  out->height = static_cast<int32_t>(s->height);
  return true;
}

void UploadScreenSurfaceToGL(EngineClient& client) {
  drev::render::AssertRenderThread("UploadScreenSurfaceToGL");
  std::vector<uint32_t>* pixels = nullptr;
  uint32_t width = 0, height = 0;
  if (!client.TakeScreenPixels(&pixels, &width, &height) || !pixels) return;
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  // Updating in place needs a texture of exactly this size. Going from 640x480 to 800x600 takes
  // the other branch, which stores the new size for the next comparison.
  if (client.ScreenTexture() && client.ScreenTextureWidth() == width && client.ScreenTextureHeight() == height) {
    drev::render::UpdateSurfaceTexture(client.ScreenTexture(), pixels->data(), w, h);
  } else {
    client.SetScreenTexture(drev::render::UploadSurfaceTexture(pixels->data(), w, h, client.ScreenTexture()), width,
                            height);
  }
}

void ReleaseScreenTexture(EngineClient& client) {
  GLuint texture = client.ScreenTexture();
  if (!texture) return;
  drev::render::AssertRenderThread("ReleaseScreenTexture");
  drev::render::GL().DeleteTextures(1, &texture);
  // Clearing the name makes a second release return early.
  client.SetScreenTexture(0, 0, 0);
}

}  // namespace drev::compat
