/*
 * Implements the platform window on SDL 2 with an OpenGL 4.5 core context, and turns SDL events
 * into the program's own event type. Create starts SDL, then makes the window and the context;
 * Release undoes this in reverse for both Destroy and the destructor. PollEvent feeds MapEvent,
 * which also stores the new size and focus, so changes made by the user are noticed only while
 * events are polled. A headless window does not start SDL, and its methods do nothing or give
 * fixed answers.
 */
#include "app/sdl_window.h"

#include "app/base/leak_check_pins.h"

#include <cstdio>
#include <cstring>

namespace drev::platform {

// Ownership passes to the caller, who must still call Create.
IPlatformWindow* CreateSDLWindow() { return new SDLWindow(); }

// Drops modes under 640 by 480 and keeps the first mode of each size, in the given order. From
// 1920x1080 at 144 Hz followed by 1920x1080 at 60 Hz, only the 144 Hz one stays.
std::vector<DisplayMode> FilterDisplayModes(const std::vector<DisplayMode>& modes) {
  std::vector<DisplayMode> kept;
  for (const DisplayMode& m : modes) {
    if (m.width < 640 || m.height < 480) continue;
    bool seen = false;
    for (const DisplayMode& k : kept) seen = seen || (k.width == m.width && k.height == m.height);
    if (!seen) kept.push_back(m);
  }
  return kept;
}

SDLWindow::~SDLWindow() { Release(); }

// Each failure undoes what was started before it and clears the members, so a later Release finds
// nothing to free twice.
bool SDLWindow::Create(const WindowDesc& desc) {
  headless_ = desc.headless;
  hidden_ = desc.hidden;
  if (headless_) {
    width_ = desc.width;
    height_ = desc.height;
    return true;
  }
  // These hints must be set before SDL_Init, since the video start reads them. Override priority
  // puts them above environment settings.
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  sdl_started_ = true;
  // The attributes shape the next window and context, so they must be set before SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  if (hidden_) {
    flags |= SDL_WINDOW_HIDDEN;
  } else {
    flags |= SDL_WINDOW_SHOWN;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             desc.width, desc.height, flags);
  if (!window_) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
    sdl_started_ = false;
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::fprintf(stderr, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
    sdl_started_ = false;
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  // The GL driver is loaded now and unloaded at teardown, before the sanitizers' leak check.
  drev::engine::KeepLoadedLibrariesForLeakCheck();
  // Starts without vertical sync; SetSwapInterval can turn it on later.
  SDL_GL_SetSwapInterval(0);
  // Read back because the window may not have the requested size, for instance in desktop
  // fullscreen.
  ReadSize();
  std::fprintf(stdout, "Window created: %dx%d, GL context active\n", width_, height_);
  std::fflush(stdout);
  return true;
}

// The context goes before its window, and both before SDL_Quit. Cleared pointers and flags make a
// second call harmless, so Destroy may be followed by the destructor.
void SDLWindow::Release() {
  if (context_) {
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (!headless_ && sdl_started_) {
    SDL_Quit();
    sdl_started_ = false;
  }
}

void SDLWindow::Destroy() { Release(); }

void SDLWindow::ReadSize() {
  if (window_) SDL_GetWindowSize(window_, &width_, &height_);
}

// Returns false for events the program has no kind for; out has been reset by then. Resize and
// focus events also update the window's own members.
bool SDLWindow::MapEvent(const SDL_Event& in, PlatformEvent* out) {
  *out = PlatformEvent();
  switch (in.type) {
    case SDL_QUIT:
      out->kind = PlatformEventKind::kQuit;
      return true;
    case SDL_WINDOWEVENT:
      switch (in.window.event) {
        // SDL can send both events for one resize, so the caller may get two kResized events with
        // the same size.
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          width_ = in.window.data1;
          height_ = in.window.data2;
          out->kind = PlatformEventKind::kResized;
          out->resized = {width_, height_};
          return true;
        case SDL_WINDOWEVENT_MINIMIZED:
          out->kind = PlatformEventKind::kMinimised;
          return true;
        case SDL_WINDOWEVENT_RESTORED:
          out->kind = PlatformEventKind::kRestored;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          out->kind = PlatformEventKind::kFocusGained;
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focused_ = false;
          out->kind = PlatformEventKind::kFocusLost;
          return true;
        default:
          return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = in.type == SDL_KEYDOWN;
      Uint16 mod = in.key.keysym.mod;
      out->kind = down ? PlatformEventKind::kKeyDown : PlatformEventKind::kKeyUp;
      out->key.key_code = in.key.keysym.sym;
      out->key.scan_code = in.key.keysym.scancode;
      // A release is never marked as a repeat, whatever SDL reports.
      out->key.repeat = down && in.key.repeat ? 1 : 0;
      out->key.shift = (mod & KMOD_SHIFT) ? 1 : 0;
      out->key.control = (mod & KMOD_CTRL) ? 1 : 0;
      out->key.alt = (mod & KMOD_ALT) ? 1 : 0;
      return true;
    }
    case SDL_TEXTINPUT: {
      out->kind = PlatformEventKind::kText;
      // The length is limited by both buffers, with one byte of the target kept for the
      // terminator.
      size_t n = strnlen(in.text.text, sizeof(in.text.text));
      if (n > sizeof(out->text.text) - 1) n = sizeof(out->text.text) - 1;
      std::memcpy(out->text.text, in.text.text, n);
      out->text.text[n] = '\0';
      return true;
    }
    case SDL_MOUSEMOTION:
      out->kind = PlatformEventKind::kMouseMotion;
      out->motion = {in.motion.x, in.motion.y, in.motion.xrel, in.motion.yrel};
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->kind = in.type == SDL_MOUSEBUTTONDOWN ? PlatformEventKind::kButtonDown
                                                 : PlatformEventKind::kButtonUp;
      out->button.button = in.button.button;
      out->button.x = in.button.x;
      out->button.y = in.button.y;
      out->button.clicks = in.button.clicks;
      return true;
    case SDL_MOUSEWHEEL:
      out->kind = PlatformEventKind::kWheel;
      out->wheel = {static_cast<float>(in.wheel.x), static_cast<float>(in.wheel.y)};
      return true;
    case SDL_CONTROLLERAXISMOTION:
      out->kind = PlatformEventKind::kPadAxis;
      out->pad_axis.pad = in.caxis.which;
      out->pad_axis.axis = in.caxis.axis;
      // Scales the signed 16-bit value to about -1 to 1: 32767 gives 1 and 16384 gives about 0.5.
      out->pad_axis.value = static_cast<float>(in.caxis.value) / 32767.0f;
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      bool down = in.type == SDL_CONTROLLERBUTTONDOWN;
      out->kind = down ? PlatformEventKind::kPadButtonDown : PlatformEventKind::kPadButtonUp;
      out->pad_button.pad = in.cbutton.which;
      out->pad_button.button = in.cbutton.button;
      out->pad_button.pressed = down ? 1 : 0;
      return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // For an added pad SDL gives a device index, while the removal, axis and button events carry
      // an instance id, so the two numbers must not be compared.
      out->kind = PlatformEventKind::kPadAdded;
      out->pad_device.pad = in.cdevice.which;
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      out->kind = PlatformEventKind::kPadRemoved;
      out->pad_device.pad = in.cdevice.which;
      return true;
    default:
      return false;
  }
}

// Skips events that MapEvent does not translate, so false means that the queue is empty or that
// there is nothing to poll, not that an unknown event came.
bool SDLWindow::PollEvent(PlatformEvent* event) {
  if (headless_ || !sdl_started_ || !event) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (MapEvent(e, event)) return true;
  }
  return false;
}

void SDLWindow::SwapWindow() {
  if (window_) SDL_GL_SwapWindow(window_);
}

void SDLWindow::MakeCurrent() {
  if (window_ && context_) SDL_GL_MakeCurrent(window_, context_);
}

// A GL context can be current on only one thread at a time, so it must be released here before
// another thread calls MakeCurrent.
void SDLWindow::ReleaseCurrent() {
  if (window_) SDL_GL_MakeCurrent(window_, nullptr);
}

void SDLWindow::SetTitle(const char* title) {
  if (window_) SDL_SetWindowTitle(window_, title ? title : "");
}

// Answers 60 when there is no visible window to ask about or SDL cannot tell the mode. An unknown
// display index falls back to the first display.
int SDLWindow::GetRefreshRate() const {
  if (headless_ || hidden_ || !window_) return 60;
  int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0) display = 0;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 60;
  return mode.refresh_rate;
}

// Modes that SDL fails to describe are left out. A failed count is negative, so the loop does not
// run and the list is empty.
std::vector<DisplayMode> SDLWindow::GetDisplayModes() const {
  if (headless_ || !window_) return {};
  int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0) display = 0;
  std::vector<DisplayMode> all;
  int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    all.push_back({mode.w, mode.h, mode.refresh_rate});
  }
  return FilterDisplayModes(all);
}

// Ignored in fullscreen and for sizes that are not positive. The window is centred again, and the
// size SDL reports is stored, not the requested one.
void SDLWindow::SetSize(int width, int height) {
  if (headless_ || !window_ || width <= 0 || height <= 0 || IsFullscreen()) return;
  SDL_SetWindowSize(window_, width, height);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  ReadSize();
}

// Uses desktop fullscreen, which keeps the display's mode and changes the window's size, so the
// size is read again.
void SDLWindow::SetFullscreen(bool on) {
  if (headless_ || !window_) return;
  SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  ReadSize();
}

bool SDLWindow::IsFullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) &
                     (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

// SDL applies the interval to the current context, so this must be called on the thread that holds
// it.
void SDLWindow::SetSwapInterval(bool on) {
  if (headless_ || hidden_ || !window_) return;
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void SDLWindow::ShowCursor(bool show) {
  if (headless_ || !sdl_started_) return;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// In relative mode SDL hides the cursor and keeps reporting movement at the window's edge, so the
// relative fields of a motion event are the ones to use.
void SDLWindow::SetRelativeMouse(bool on) {
  if (headless_ || !sdl_started_) return;
  SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

}  // namespace drev::platform
