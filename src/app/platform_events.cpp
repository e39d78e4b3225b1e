// Window events become engine input and calls on the game's client shell; the settings
// variables are carried to the window, the sound system and the music system.
#include <algorithm>

#include "app/app.h"
#include "app/base/cvar.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"

#if DREV_HAVE_AUDIO
#include "audio/sound_front.h"
#endif
#if DREV_HAVE_RENDER_FRAME
#include "render/frame/camera_hooks.h"
#endif
#if DREV_HAVE_SERVER
#include "engine/server/server_console.h"
#endif

namespace drev::engine {
namespace {
constexpr int kEscapeKey = 27;

#if DREV_HAVE_SERVER
// Key, button and mouse input go to the engine's input bindings, where game code reads
// the command states (IsCommandOn) and the walk camera the keys.
drev::compat::InputBindings& Bindings() { return drev::compat::InputBindings::Instance(); }
#else
// A build without the engine server has no input bindings: input reaches only the host.
struct NoBindings {
  void SetKeyState(int32_t, bool) {}
  std::vector<int32_t> GetCommandsForKey(int32_t) const { return {}; }
  void ClearStates() {}
  void AddMouseDelta(float, float) {}
  // Zeroes both outputs, so a caller of App::TakeMouseDelta reads no movement rather than stale
  // values.
  void TakeMouseDelta(float* x, float* y) { *x = *y = 0; }
  bool IsKeyDown(int32_t) const { return false; }
};
NoBindings& Bindings() {
  static NoBindings none;
  return none;
}
#endif

// The binding's mouse code of a platform button: left 1, right 2, middle 3.
int MouseCode(uint8_t button) {
  // The platform counts middle as 2 and right as 3, the bindings the other way round; further
  // buttons give 0, which stands for no code.
  switch (button) {
    case 1: return 1;
    case 3: return 2;
    case 2: return 3;
    default: return 0;
  }
}
}  // namespace

// Records the button in the bindings first, even without a host, then turns each command bound to
// it on or off in the host. An unmapped button stops before the command lookup.
void RouteMouseButton(AppClientShellHost* host, uint8_t button, bool pressed) {
  const int code = MouseCode(button);
  Bindings().SetKeyState(code, pressed);
  if (!host || code == 0) return;
  for (int32_t command : Bindings().GetCommandsForKey(code)) {
    if (pressed) {
      host->OnCommandOn(command);
    } else {
      host->OnCommandOff(command);
    }
  }
}

bool App::KeyDown(int code) const { return Bindings().IsKeyDown(code); }

void App::TakeMouseDelta(float* dx, float* dy) { Bindings().TakeMouseDelta(dx, dy); }

// Passes one event to its receivers: the input bindings, the replay controls while a replay is
// active, and the host when there is one. Key, button and motion events update the bindings first,
// so the input state is already current when the host is called. Kinds without a case, such as pad
// events, are dropped.
void App::HandlePlatformEvent(const drev::platform::PlatformEvent& e) {
  using K = drev::platform::PlatformEventKind;
  switch (e.kind) {
    case K::kQuit:
      LogMessage(0, "exit: platform Quit event (window close)");
      SaveConfigIfPending();
      running_.store(false);
      break;
    case K::kResized:
      // Only while this thread holds the GL context; a render worker sizes its own frames.
      if (!vr_ && !render_worker_ && drev::render::GL().Viewport)
        drev::render::GL().Viewport(0, 0, e.resized.width, e.resized.height);
      break;
    case K::kFocusLost:
    case K::kMinimised:
      Bindings().ClearStates();  // no key or command stays held after switching windows
      SaveConfigIfPending();
      break;
    case K::kKeyDown:
      Bindings().SetKeyState(e.key.scan_code, true);
      if (replay_.active) HandleReplayKey(&replay_, e.key.scan_code, e.key.repeat != 0, e.key.shift != 0);
      if (host_) {
        host_->OnKeyDown(e.key.scan_code, 0);
        // Auto-repeat reaches OnKeyDown, but a held key turns its commands on just once.
        if (!e.key.repeat) {
          for (int32_t command : Bindings().GetCommandsForKey(e.key.scan_code)) host_->OnCommandOn(command);
        }
      } else if (e.key.key_code == kEscapeKey) {
        running_.store(false);
      }
      break;
    case K::kKeyUp:
      Bindings().SetKeyState(e.key.scan_code, false);
      if (host_) {
        host_->OnKeyUp(e.key.scan_code);
        for (int32_t command : Bindings().GetCommandsForKey(e.key.scan_code)) host_->OnCommandOff(command);
      }
      break;
    case K::kText:
      if (host_) {
        // At most 31 bytes are read, the room before the terminator in the 32-byte buffer. Bytes
        // of 128 and above are skipped, so an accented letter in UTF-8 sends nothing while the
        // plain letters around it still arrive.
        for (int i = 0; i < 31 && e.text.text[i] != 0; ++i) {
          const unsigned char c = static_cast<unsigned char>(e.text.text[i]);
          if (c < 128) host_->OnChar(static_cast<char>(c));
        }
      }
      break;
    case K::kMouseMotion:
      Bindings().AddMouseDelta(static_cast<float>(e.motion.rel_x), static_cast<float>(e.motion.rel_y));
      // The replay controls work in window pixels; the host below gets the position mapped to
      // interface coordinates.
      if (replay_.active && window_)
        HandleReplayScrubMotion(&replay_, e.motion.x, e.motion.y, window_->GetWidth(), window_->GetHeight());
      if (host_ && !vr_ && window_) {
        int x = 0, y = 0;
        MapWindowToInterface(window_->GetWidth(), window_->GetHeight(), e.motion.x, e.motion.y, &x, &y);
        host_->OnMouseMove(x, y);
      }
      break;
    case K::kButtonDown:
    case K::kButtonUp: {
      const bool pressed = e.kind == K::kButtonDown;
      // One left click can act in three places: as a bound command, on the replay bar and as an
      // interface click.
      RouteMouseButton(host_.get(), e.button.button, pressed);
      if (replay_.active && e.button.button == 1 && window_)
        HandleReplayScrubButton(&replay_, pressed, e.button.x, e.button.y, window_->GetWidth(), window_->GetHeight());
      if (host_ && !vr_ && e.button.button == 1 && window_) {
        int x = 0, y = 0;
        MapWindowToInterface(window_->GetWidth(), window_->GetHeight(), e.button.x, e.button.y, &x, &y);
        if (pressed) {
          host_->OnLButtonDown(x, y);
        } else {
          host_->OnLButtonUp(x, y);
        }
      }
      break;
    }
    case K::kWheel:
      // Only the direction counts: a scroll of 3.0 sends 1 and one of -0.5 sends -1.
      if (host_ && !vr_ && e.wheel.y != 0.0f) host_->OnMouseWheel(e.wheel.y > 0.0f ? 1 : -1, 1);
      break;
    default:
      break;
  }
}

// Compares each setting with the value last recorded in applied_ and changes the window only on a
// difference. Fullscreen goes first because the size step depends on its result.
void App::ApplySettings() {
  if (!window_ || !window_->HasWindow() || vr_ || !registry_) return;
  const int fullscreen = IntVar("Fullscreen", 0) != 0 ? 1 : 0;
  if (fullscreen != applied_.fullscreen) {
    window_->SetFullscreen(fullscreen != 0);
    // Stores what the window reports, not what was asked for: if the switch did not take, the
    // values still differ and the next call tries again.
    applied_.fullscreen = window_->IsFullscreen() ? 1 : 0;
#if DREV_HAVE_RENDER_FRAME
    // The window changed size with the mode: the screen's 2D drawing follows it.
    GetScreenInfo().width = window_->GetWidth();
    GetScreenInfo().height = window_->GetHeight();
#endif
  }
  const CVar* wv = registry_->Find("ScreenWidth");
  const CVar* hv = registry_->Find("ScreenHeight");
  const int w = wv ? static_cast<int>(wv->GetFloat()) : window_->GetWidth();
  const int h = hv ? static_cast<int>(hv->GetFloat()) : window_->GetHeight();
  // A size is applied only in windowed mode, and zero or negative values are ignored. A missing
  // variable has already fallen back to the window's current size.
  if ((w != applied_.width || h != applied_.height) && applied_.fullscreen != 1 && w > 0 && h > 0) {
    window_->SetSize(w, h);
    applied_.width = window_->GetWidth();
    applied_.height = window_->GetHeight();
#if DREV_HAVE_RENDER_FRAME
    GetScreenInfo().width = applied_.width;
    GetScreenInfo().height = applied_.height;
#endif
  }
  const int vsync = IntVar("VSync", 1) != 0 ? 1 : 0;
  if (vsync != applied_.vsync) {
    window_->SetSwapInterval(vsync != 0);
    applied_.vsync = vsync;
  }
}

void App::ApplySoundVolume() {
  if (!sound_enabled_ || !registry_) return;
  const CVar* v = registry_->Find("SoundVolume");
  // A missing variable means 75; the result stays within 0 to 100, which the 16-bit scaling below
  // relies on.
  const int volume = std::clamp(v ? static_cast<int>(v->GetFloat()) : 75, 0, 100);
  if (volume == applied_.sound_volume) return;
#if DREV_HAVE_AUDIO
  // Scales 0..100 to 0..65535, the added 50 rounding to the nearest: 50 gives 3276800 / 100 =
  // 32768, and 100 gives 65535.
  drev::audio::SetSoundVolume(static_cast<uint16_t>((volume * 65535 + 50) / 100));
#endif
  applied_.sound_volume = volume;
}

}  // namespace drev::engine
