#pragma once
// The program's window abstraction: one desktop window with an OpenGL 4.5 core context,
// the event source of the main loop, and the display queries the menus need.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::platform {

struct WindowDesc {
  std::string title;
  int width = 0;
  int height = 0;
  bool fullscreen = false;
  bool vr = false;  // not read by the window
  bool headless = false;
  bool hidden = false;
};

struct DisplayMode {
  int width = 0;
  int height = 0;
  int refresh_rate = 0;
  bool operator==(const DisplayMode&) const = default;
};

enum class PlatformEventKind : uint8_t {
  kNone = 0,
  kQuit = 1,
  kResized = 2,
  kFocusGained = 3,
  kFocusLost = 4,
  kMinimised = 5,
  kRestored = 6,
  kKeyDown = 8,
  kKeyUp = 9,
  kText = 10,
  kMouseMotion = 11,
  kButtonDown = 12,
  kButtonUp = 13,
  kWheel = 14,
  kPadAxis = 15,
  kPadButtonDown = 16,
  kPadButtonUp = 17,
  kPadAdded = 18,
  kPadRemoved = 19,
};

struct PlatformEvent {
  PlatformEventKind kind = PlatformEventKind::kNone;
  union {
    struct {
      int32_t width, height;
    } resized;
    struct {
      int32_t key_code, scan_code;  // SDL key and scan codes
      uint8_t repeat, shift, control, alt;
    } key;
    struct {
      char text[32];  // at most 31 bytes of UTF-8, zero-terminated
    } text;
    struct {
      int32_t x, y, rel_x, rel_y;
    } motion;
    struct {
      uint8_t button;  // 1 left, 2 middle, 3 right
      int32_t x, y;
      uint8_t clicks;
    } button;
    struct {
      float x, y;
    } wheel;
    struct {
      int32_t pad, axis;
      float value;  // -1..1
    } pad_axis;
    struct {
      int32_t pad, button;
      uint8_t pressed;
    } pad_button;
    struct {
      int32_t pad;  // device index when added, instance id when removed
    } pad_device;
  };
  PlatformEvent() : text{} {}
};

class IPlatformWindow {
 public:
  virtual ~IPlatformWindow() = default;
  virtual bool Create(const WindowDesc& desc) = 0;
  virtual void Destroy() = 0;
  virtual bool PollEvent(PlatformEvent* event) = 0;
  virtual void SwapWindow() = 0;
  virtual void MakeCurrent() = 0;
  virtual void ReleaseCurrent() = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetRefreshRate() const = 0;
  virtual bool IsValid() const = 0;
  virtual bool IsFocused() const = 0;
  virtual void* GetNativeHandle() const = 0;
  virtual bool HasWindow() const = 0;
  virtual std::vector<DisplayMode> GetDisplayModes() const = 0;
  virtual void SetSize(int width, int height) = 0;
  virtual void SetFullscreen(bool on) = 0;
  virtual bool IsFullscreen() const = 0;
  virtual void SetSwapInterval(bool on) = 0;
  virtual void ShowCursor(bool show) = 0;
  virtual void SetRelativeMouse(bool on) = 0;
};

// A new SDL window object: no window yet, size 0 x 0, focused, not headless.
IPlatformWindow* CreateSDLWindow();

// Keeps modes of at least 640 x 480 whose size was not seen before, in the given order.
std::vector<DisplayMode> FilterDisplayModes(const std::vector<DisplayMode>& modes);

}  // namespace drev::platform
