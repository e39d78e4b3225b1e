#pragma once
// OpenGL 4.5 core entry points, looked up through SDL's GL lookup once a context is
// current. The table grows with what the program draws.
#include <GL/glcorearb.h>

namespace drev::platform {

#define DREV_GL_FUNCTIONS(X)                                                   \
  X(PFNGLGETSTRINGPROC, GetString)                                             \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                         \
  X(PFNGLGETERRORPROC, GetError)                                               \
  X(PFNGLVIEWPORTPROC, Viewport)                                               \
  X(PFNGLSCISSORPROC, Scissor)                                                 \
  X(PFNGLENABLEPROC, Enable)                                                   \
  X(PFNGLDISABLEPROC, Disable)                                                 \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                           \
  X(PFNGLCLEARPROC, Clear)                                                     \
  X(PFNGLFINISHPROC, Finish)                                                   \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                                           \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                           \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                         \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                 \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                   \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                               \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                         \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                               \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                         \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)

struct GLFunctions {
#define DREV_GL_MEMBER(type, name) type name = nullptr;
  DREV_GL_FUNCTIONS(DREV_GL_MEMBER)
#undef DREV_GL_MEMBER
};

using GLProcLookup = void* (*)(const char* name);

// Fills `out` through `lookup` ("gl" + name). False, naming the first missing entry point
// in *missing when given, when any cannot be found.
bool LoadGLFunctions(GLProcLookup lookup, GLFunctions* out, const char** missing = nullptr);
// The process-wide table, loaded through SDL_GL_GetProcAddress with a context current.
bool LoadGLFunctionsFromSDL();
const GLFunctions& GL();

}  // namespace drev::platform
