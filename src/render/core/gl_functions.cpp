#include "render/core/gl_functions.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include "app/base/alloc_stats.h"

namespace drev::render {
namespace {

enum Counter { kDraws, kBinds, kUniforms, kTextureUploads, kCounterCount };

GLFunctions g_real;  // as the driver gave them
GLFunctions g_gl;    // what GL() hands out: counted calls go through the shims below
std::atomic<uint64_t> g_counts[kCounterCount];

// GL calls come from the thread that owns the context, so a plain load and store is
// enough; atomics only keep readers on other threads well defined.
inline void Bump(Counter c) { g_counts[c].store(g_counts[c].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

template <auto Member, Counter C, typename Fn = std::remove_reference_t<decltype(std::declval<GLFunctions&>().*Member)>>
struct Shim;
template <auto Member, Counter C, typename R, typename... A>
struct Shim<Member, C, R(APIENTRY*)(A...)> {
  static R APIENTRY Call(A... args) {
    Bump(C);
    return (g_real.*Member)(args...);
  }
};

#define DREV_GL_COUNT_None(name)
#define DREV_GL_COUNT_Draws(name) g_gl.name = &Shim<&GLFunctions::name, kDraws>::Call;
#define DREV_GL_COUNT_Binds(name) g_gl.name = &Shim<&GLFunctions::name, kBinds>::Call;
#define DREV_GL_COUNT_Uniforms(name) g_gl.name = &Shim<&GLFunctions::name, kUniforms>::Call;
#define DREV_GL_COUNT_TextureUploads(name) g_gl.name = &Shim<&GLFunctions::name, kTextureUploads>::Call;

// Every entry point marked as a driver call for the allocation accounting, around the
// table as it was (counted shims included).
GLFunctions g_unmarked;
bool g_marked = false;

template <auto Member, typename Fn = std::remove_reference_t<decltype(std::declval<GLFunctions&>().*Member)>>
struct DriverMark;
template <auto Member, typename R, typename... A>
struct DriverMark<Member, R(APIENTRY*)(A...)> {
  static R APIENTRY Call(A... args) {
    drev::engine::DriverCallScope scope;
    return (g_unmarked.*Member)(args...);
  }
};

void InstallCountingShims() {
#define DREV_GL_INSTALL(type, name, counter) DREV_GL_COUNT_##counter(name)
  DREV_GL_FUNCTIONS(DREV_GL_INSTALL)
#undef DREV_GL_INSTALL
}

bool HasExtension(const GLFunctions& gl, const char* name) {
  if (!gl.GetIntegerv || !gl.GetStringi) return false;
  GLint count = 0;
  gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool LoadGLFunctions(GLProcLookup lookup, GLFunctions* out, const char** missing) {
  if (!lookup || !out) return false;
  GLFunctions loaded;
  bool ok = true;
#define DREV_GL_LOAD(type, name, counter)                             \
  loaded.name = reinterpret_cast<type>(lookup("gl" #name));           \
  if (!loaded.name && ok) {                                           \
    ok = false;                                                       \
    if (missing) *missing = "gl" #name;                               \
  }
  DREV_GL_FUNCTIONS(DREV_GL_LOAD)
#undef DREV_GL_LOAD
  if (!ok) return false;
  *out = loaded;
  return true;
}

bool LoadGLFunctionsFromSDL(const char** missing) {
  GLFunctions loaded;
  if (!LoadGLFunctions([](const char* name) { return SDL_GL_GetProcAddress(name); }, &loaded, missing))
    return false;
  // SDL hands out a pointer for any name it knows, supported or not: optional entry
  // points count only with their extension.
#define DREV_GL_LOAD_OPTIONAL(type, name, extension) \
  if (HasExtension(loaded, extension)) loaded.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));
  DREV_GL_OPTIONAL_FUNCTIONS(DREV_GL_LOAD_OPTIONAL)
#undef DREV_GL_LOAD_OPTIONAL
  g_real = loaded;
  g_gl = loaded;
  g_marked = false;
  InstallCountingShims();
  if (drev::engine::AllocStatsEnabled()) MarkDriverCalls();
  return true;
}

void MarkDriverCalls() {
  if (g_marked) return;
  g_marked = true;
  g_unmarked = g_gl;
#define DREV_GL_MARK(type, name, ...) \
  if (g_gl.name) g_gl.name = &DriverMark<&GLFunctions::name>::Call;
  DREV_GL_FUNCTIONS(DREV_GL_MARK)
  DREV_GL_OPTIONAL_FUNCTIONS(DREV_GL_MARK)
#undef DREV_GL_MARK
}

const GLFunctions& GL() { return g_gl; }

GLFunctions& MutableGLForTest() { return g_gl; }

GLCallCounts GLCounts() {
  GLCallCounts c;
  c.draws = g_counts[kDraws].load(std::memory_order_relaxed);
  c.binds = g_counts[kBinds].load(std::memory_order_relaxed);
  c.uniforms = g_counts[kUniforms].load(std::memory_order_relaxed);
  c.texture_uploads = g_counts[kTextureUploads].load(std::memory_order_relaxed);
  return c;
}

void ResetGLCounts() {
  for (auto& c : g_counts) c.store(0, std::memory_order_relaxed);
}

}  // namespace drev::render
