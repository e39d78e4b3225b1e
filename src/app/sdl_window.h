/*
 * Wraps one SDL window and its GL context behind the platform interface, with a headless state in
 * which no window exists. Size and focus are cached in members: MapEvent updates them from SDL
 * events and the getters answer from them without an SDL call.
 */
#pragma once
// IPlatformWindow over SDL2. A headless window touches no SDL at all.
#include <SDL.h>

#include "app/platform_window.h"

namespace drev::platform {

class SDLWindow final : public IPlatformWindow {
 public:
  SDLWindow() = default;
  ~SDLWindow() override;
  SDLWindow(const SDLWindow&) = delete;
  SDLWindow& operator=(const SDLWindow&) = delete;

  bool Create(const WindowDesc& desc) override;
  void Destroy() override;
  bool PollEvent(PlatformEvent* event) override;
  void SwapWindow() override;
  void MakeCurrent() override;
  void ReleaseCurrent() override;
  void SetTitle(const char* title) override;
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  int GetRefreshRate() const override;
  // A headless window is valid without an SDL window, so code that needs a real one has to ask
  // HasWindow, or it may get null from GetNativeHandle.
  bool IsValid() const override { return headless_ || window_ != nullptr; }
  bool IsFocused() const override { return focused_; }
  void* GetNativeHandle() const override { return window_; }
  bool HasWindow() const override { return !headless_ && window_ != nullptr; }
  std::vector<DisplayMode> GetDisplayModes() const override;
  void SetSize(int width, int height) override;
  void SetFullscreen(bool on) override;
  bool IsFullscreen() const override;
  void SetSwapInterval(bool on) override;
  void ShowCursor(bool show) override;
  void SetRelativeMouse(bool on) override;

  // Turns one SDL event into a platform event (updating size and focus); false for
  // events without a mapping.
  bool MapEvent(const SDL_Event& in, PlatformEvent* out);

 private:
  void Release();
  void ReadSize();

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // Starts true, so a new object counts as focused before any event has been mapped.
  bool focused_ = true;
  bool headless_ = false;
  bool hidden_ = false;
  bool sdl_started_ = false;
};

}  // namespace drev::platform
