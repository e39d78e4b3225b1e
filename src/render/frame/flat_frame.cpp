/*
 * Fits the 640 x 480 interface area into a window, and drains the GL errors left by an eye's world
 * pass so that a lasting fault does not fill the log.
 */
#include "render/frame/flat_frame.h"

#include <algorithm>

#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::engine {

LetterboxRect InterfaceLetterbox(int window_width, int window_height) {
  LetterboxRect r;
  const float w = static_cast<float>(window_width), h = static_cast<float>(window_height);
  const bool narrow = h > 0 && w / h < 1.3333334f;
  // A 1920 x 1080 window gives 1080 / 480 = 2.25, so the area is 1440 wide and starts at x = 240.
  r.scale = std::clamp(narrow || h <= 0 ? w / 640.0f : h / 480.0f, 1.0f, 2.5f);
  r.width = 640.0f * r.scale;
  r.height = 480.0f * r.scale;
  r.x = (w - r.width) * 0.5f;
  r.y = (h - r.height) * 0.5f;
  return r;
}

void EyeWorldPassCheck::Check(int eye) {
  if (eye != 0 && eye != 1) return;
  const auto& gl = drev::render::GL();
  for (int i = 0; i < 8; ++i) {
    const GLenum error = gl.GetError();
    if (error == GL_NO_ERROR) break;
    // The low five bits pick the flag: 0x0502 sets bit 2, and codes equal in those bits share one
    // report.
    const uint32_t bit = 1u << (error & 31);
    if (reported_[eye] & bit) continue;
    reported_[eye] |= bit;
    LogMessage(2, "[gl] eye %d: error 0x%04x after the world pass", eye, error);
  }
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE && !incomplete_[eye]) {
    incomplete_[eye] = true;
    LogMessage(2,
               "[gl] eye %d: framebuffer INCOMPLETE (0x%04x) at the end of the world pass \xE2\x80\x94 this eye will "
               "present blank",
               eye, status);
  }
}

}  // namespace drev::engine
