/*
 * Looks up the GL entry points into a local table and publishes it only when every name resolved,
 * so a failed load leaves the previous table and g_loaded as they were.
 */
#include "vr/vr_gl.h"

namespace drev::vr {
namespace {
VrGlFunctions g_gl;
bool g_loaded = false;
}  // namespace

bool LoadVrGl(VrGlLookup lookup) {
  if (!lookup) return false;
  VrGlFunctions loaded;
  bool ok = true;
#define DREV_VR_GL_LOAD(type, name)                                 \
  loaded.name = reinterpret_cast<type>(lookup("gl" #name));         \
  ok = ok && loaded.name != nullptr;
  DREV_VR_GL_FUNCTIONS(DREV_VR_GL_LOAD)
#undef DREV_VR_GL_LOAD
  if (ok) {
    g_gl = loaded;
    g_loaded = true;
  }
  return ok;
}

const VrGlFunctions& VrGl() { return g_gl; }
bool VrGlLoaded() { return g_loaded; }

}  // namespace drev::vr
