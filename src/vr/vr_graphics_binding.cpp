/*
 * Builds the OpenXR record that ties a session to the GL context current on the calling thread.
 * CurrentGlContextKind picks the branch, which queries the context for its display, handles and
 * configuration and copies the finished record as bytes into the caller's storage. The kind is set
 * only on success, so after a failure Chain() yields null.
 */
#include "vr/vr_graphics_binding.h"

#include <X11/Xlib.h>
#include <GL/glx.h>
#include <EGL/egl.h>
// These must be defined before openxr_platform.h, which declares the platform records only under
// them.
#define XR_USE_GRAPHICS_API_OPENGL 1
#define XR_USE_PLATFORM_XLIB 1
#define XR_USE_PLATFORM_EGL 1
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <cstring>

#include "app/base/log.h"

namespace drev::vr {

// The records are copied into storage with memcpy, so a larger one would overrun it.
static_assert(sizeof(XrGraphicsBindingOpenGLXlibKHR) <= sizeof(VrGraphicsBinding::storage));
static_assert(sizeof(XrGraphicsBindingEGLMNDX) <= sizeof(VrGraphicsBinding::storage));

GlContextKind CurrentGlContextKind() {
  // GLX is asked first and wins if both kinds are current.
  if (glXGetCurrentContext()) return GlContextKind::kGlx;
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) return GlContextKind::kEgl;
  return GlContextKind::kNone;
}

const char* GlContextKindName(GlContextKind kind) {
  switch (kind) {
    case GlContextKind::kGlx:
      return "GLX";
    case GlContextKind::kEgl:
      return "EGL";
    default:
      return "none";
  }
}

bool MakeGraphicsBinding(VrGraphicsBinding* out) {
  *out = VrGraphicsBinding{};
  switch (CurrentGlContextKind()) {
    case GlContextKind::kGlx: {
      XrGraphicsBindingOpenGLXlibKHR b{XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR};
      b.xDisplay = glXGetCurrentDisplay();
      b.glxContext = glXGetCurrentContext();
      b.glxDrawable = glXGetCurrentDrawable();
      int fb_id = 0, screen = 0;
      // The context reports only the configuration's ID, so the configuration itself is found by
      // searching the screen for that ID.
      glXQueryContext(b.xDisplay, b.glxContext, GLX_FBCONFIG_ID, &fb_id);
      glXQueryContext(b.xDisplay, b.glxContext, GLX_SCREEN, &screen);
      const int attribs[] = {GLX_FBCONFIG_ID, fb_id, None};
      int count = 0;
      GLXFBConfig* configs = glXChooseFBConfig(b.xDisplay, screen, attribs, &count);
      if (!configs || count < 1) {
        if (configs) XFree(configs);
        LogMessage(2, "[vr] the current GLX context's framebuffer configuration was not found");
        return false;
      }
      b.glxFBConfig = configs[0];
      // Without a visual, visualid stays 0 and the binding is still made.
      if (XVisualInfo* visual = glXGetVisualFromFBConfig(b.xDisplay, configs[0])) {
        b.visualid = static_cast<uint32_t>(visual->visualid);
        XFree(visual);
      }
      // Frees only the returned array; the configuration handle copied above stays valid.
      XFree(configs);
      out->kind = GlContextKind::kGlx;
      std::memcpy(out->storage, &b, sizeof b);
      return true;
    }
    case GlContextKind::kEgl: {
      XrGraphicsBindingEGLMNDX b{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
      b.getProcAddress = &eglGetProcAddress;
      b.display = eglGetCurrentDisplay();
      b.context = eglGetCurrentContext();
      EGLint config_id = 0;
      eglQueryContext(b.display, b.context, EGL_CONFIG_ID, &config_id);
      // A context made without a configuration (EGL_KHR_no_config_context) reports none.
      if (config_id > 0) {
        const EGLint attribs[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
        EGLint count = 0;
        EGLConfig config = nullptr;
        // If the lookup fails the config stays null and the binding still succeeds, unlike the GLX
        // branch.
        if (eglChooseConfig(b.display, attribs, &config, 1, &count) && count == 1) b.config = config;
      }
      out->kind = GlContextKind::kEgl;
      std::memcpy(out->storage, &b, sizeof b);
      return true;
    }
    default:
      LogMessage(2, "[vr] no OpenGL context is current: the OpenXR session cannot be bound");
      return false;
  }
}

}  // namespace drev::vr
