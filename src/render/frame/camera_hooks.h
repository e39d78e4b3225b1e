#pragma once
// What the client engine interface reaches of the renderer for 3D scenes and cameras: the
// scene begin and end flag, drawing objects through a camera (the application's
// render-objects hook), per-camera rectangles, the present call, and ScreenInfo, the
// window size with the application's hooks.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshHz = 0;
};

// (user, view-projection (column-major), camera right, camera up, objects, count). The
// objects are the client engine's object records, opaque here. False when the objects
// could not be taken (no client world): the call then fails.
using RenderObjectsHook = bool (*)(void* user, const float view_projection[16], const KRVector& right,
                                   const KRVector& up, void* const* objects, int count);
using DisplayModeProvider = std::vector<DisplayMode> (*)();

// The size is written by the thread that configures the window and read by the drawing
// thread, hence atomic; the hooks are set at start-up before other threads run.
struct ScreenInfo {
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  RenderObjectsHook renderObjects = nullptr;
  void* renderObjectsUser = nullptr;
  void* drawer2D = nullptr;  // the application's 2D drawer (renderer core)
  bool displayModesAvailable = false;  // a window exists and the program is not in VR
  DisplayModeProvider displayModes = nullptr;
};

// The process-wide record. Written at start-up and when the window changes (main thread);
// the drawing thread reads the size.
ScreenInfo& GetScreenInfo();

// The camera fields the matrices need.
struct CameraParams {
  KRVector position;
  KRRotation rotation;
  float fovY = 0;  // radians
  float nearZ = 1;
  float farZ = 10000;
};

// View-projection of a camera (column-major, OpenGL perspective; a field of view not
// above 0.01 counts as 1 radian; a height below 1 gives aspect 1) and its right and up axes.
void BuildCameraMatrices(const CameraParams& camera, float out_view_projection[16], KRVector* out_right,
                         KRVector* out_up, int width, int height);

namespace RenderBridge {
// Calls the render-objects hook (when set) with the camera's matrices: KR_ERROR when it
// refused the objects, else KR_OK.
KRRESULT RenderObjectsThroughCamera(const CameraParams* camera, void* const* objects, int count);
void SetCameraRect(ObjectHandle camera, const int32_t values[5]);
bool GetCameraRect(ObjectHandle camera, int32_t out[5]);
KRRESULT BeginScene();  // 21 when a scene is already open
KRRESULT EndScene();    // 22 when none is open
// Frames are presented by the application's frame; nothing to do here.
void* PresentWindow();
void ResetCameraHooksForTest();
}  // namespace RenderBridge

}  // namespace drev::engine
