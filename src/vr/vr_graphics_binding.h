#pragma once
// The graphics binding that ties an OpenXR session to the OpenGL context current on the
// calling thread: the Xlib (GLX) binding under X11, or XR_MNDX_egl_enable's EGL binding
// for an EGL context (SDL's offscreen driver).
#include <cstdint>

namespace drev::vr {

enum class GlContextKind : uint8_t { kNone = 0, kGlx = 1, kEgl = 2 };

// Which kind of context is current on this thread.
GlContextKind CurrentGlContextKind();
const char* GlContextKindName(GlContextKind kind);

// Storage for either binding record, chained into XrSessionCreateInfo::next.
struct VrGraphicsBinding {
  GlContextKind kind = GlContextKind::kNone;
  alignas(8) unsigned char storage[128] = {};
  const void* Chain() const { return kind == GlContextKind::kNone ? nullptr : storage; }
};

// Fills the binding for the current context; false (logged) when none is current or the
// context's configuration cannot be found.
bool MakeGraphicsBinding(VrGraphicsBinding* out);

}  // namespace drev::vr
