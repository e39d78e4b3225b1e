/*
 * Fills a table of OpenGL entry points by name and shares one process-wide copy through GL(),
 * whose pointers stay null until LoadGLFunctionsFromSDL has succeeded.
 */
#include "app/gl_loader.h"

#include <SDL.h>

#include <cstdio>

namespace drev::platform {
namespace {
GLFunctions g_gl;
}  // namespace

bool LoadGLFunctions(GLProcLookup lookup, GLFunctions* out, const char** missing) {
  if (!lookup || !out) return false;
  // Filled locally and copied only when complete, so a failed load leaves the caller's table
  // unchanged.
  GLFunctions loaded;
  bool ok = true;
#define DREV_GL_LOAD(type, name)                                      \
  loaded.name = reinterpret_cast<type>(lookup("gl" #name));           \
  if (!loaded.name && ok) {                                           \
    ok = false;                                                       \
    if (missing) *missing = "gl" #name;                               \
  }
  DREV_GL_FUNCTIONS(DREV_GL_LOAD)
#undef DREV_GL_LOAD
  if (ok) *out = loaded;
  return ok;
}

bool LoadGLFunctionsFromSDL() {
  return LoadGLFunctions([](const char* name) { return SDL_GL_GetProcAddress(name); }, &g_gl);
}

const GLFunctions& GL() { return g_gl; }

}  // namespace drev::platform
