#pragma once
// The OpenGL entry points the VR session and its stand-in eye passes use, looked up once
// through the window's GL lookup with the context current. (The renderer's own function
// table takes this over when it lands in the render core.)
#include <GL/glcorearb.h>

namespace drev::vr {

#define DREV_VR_GL_FUNCTIONS(X)                                              \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                       \
  X(PFNGLGETERRORPROC, GetError)                                             \
  X(PFNGLISENABLEDPROC, IsEnabled)                                           \
  X(PFNGLENABLEPROC, Enable)                                                 \
  X(PFNGLDISABLEPROC, Disable)                                               \
  X(PFNGLVIEWPORTPROC, Viewport)                                             \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                         \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                         \
  X(PFNGLCLEARPROC, Clear)                                                   \
  X(PFNGLFINISHPROC, Finish)                                                 \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                               \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                         \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                     \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                 \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                             \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                       \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                             \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)

struct VrGlFunctions {
#define DREV_VR_GL_MEMBER(type, name) type name = nullptr;
  DREV_VR_GL_FUNCTIONS(DREV_VR_GL_MEMBER)
#undef DREV_VR_GL_MEMBER
};

using VrGlLookup = void* (*)(const char* name);

// Fills the process-wide table ("gl" + name through `lookup`); false when any is missing.
bool LoadVrGl(VrGlLookup lookup);
// The table; members are null until LoadVrGl succeeded.
const VrGlFunctions& VrGl();
bool VrGlLoaded();

}  // namespace drev::vr
