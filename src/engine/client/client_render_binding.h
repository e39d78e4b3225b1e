#pragma once
// The engine client bound to the layers above it that draw: the frame composition's
// render bridge (scenes, presenting, objects drawn through a camera, the bridge's image
// slots reading client surfaces) and the renderer core (the screen surface's texture).
// The application installs these at start-up.
#include <cstdint>

#include "engine/client/client_seams.h"
#include "render/frame/render_bridge_images.h"

namespace drev::compat {

class EngineClient;

// The render bridge as the engine client's scene and camera slots reach it.
ClientRenderBridge MakeClientRenderBridge();

// The surface table as the bridge's image slots read it (main thread, where surfaces
// are drawn); false for a handle that names no surface or one without pixels.
bool LookupBridgeSurface(uintptr_t surface, drev::engine::BridgeSurfacePixels* out);

// Render thread, once per drawn frame: a newly published screen surface goes into the
// client's screen texture (made on the first upload, then updated in place); its name is
// then EngineClient::ScreenTexture(). A call off the render thread is reported.
void UploadScreenSurfaceToGL(EngineClient& client);
// Render thread, at shutdown: deletes the screen texture.
void ReleaseScreenTexture(EngineClient& client);

}  // namespace drev::compat
