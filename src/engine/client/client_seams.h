#pragma once
// What the engine client needs of layers above it, installed by the application at
// start-up: the renderer's bridge and the window's screen information (frame
// composition). An empty member means the layer is not part of this build; the client
// then logs the gap once and answers neutrally.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/server/interface/ikr_client.h"

namespace drev::compat {

struct KRObject;

struct ClientRenderBridge {
  std::function<KRRESULT()> beginScene;  // 0, or 21 when a scene is already open
  std::function<KRRESULT()> endScene;    // 0, or 22 when none is open
  std::function<void()> presentWindow;
  // Draws the objects (null for a stale handle) through the camera's view.
  std::function<KRRESULT(KRObject* camera, KRObject* const* objects, uint32_t count)> renderObjectsThroughCamera;
  // Logs a thread-affinity violation when not called on the render thread.
  std::function<void(const char* label)> assertRenderThread;
};

struct ScreenMode {
  int32_t width = 0, height = 0, refresh = 0;
};

struct ClientScreenInfo {
  std::function<ScreenMode()> windowSize;  // 640 x 480 when unset
  bool desktopWindow = false;              // a desktop window exists outside VR
  std::function<std::vector<ScreenMode>()> displayModes;
};


}  // namespace drev::compat
