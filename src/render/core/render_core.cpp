/*
 * Starts the shared renderer parts on the GL thread and releases them there. Init sets the cache
 * folder, warms up the program library, gives the world renderer access to it, then creates the
 * shared textures and pass timers and logs a report. Release works only after a completed Init,
 * and ready_ makes a repeated call to either one do nothing.
 */
#include "render/core/render_core.h"

#include <chrono>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/program_variant.h"
#include "render/core/shader_preamble.h"
#include "render/core/shadow_map.h"
#include "render/core/world_renderer.h"

namespace drev::render {

RenderCore::RenderCore() : world_(std::make_unique<WorldRenderer>()) {}

// Defined here because destroying the unique_ptr needs the complete WorldRenderer, which the
// header only declares.
RenderCore::~RenderCore() = default;

bool RenderCore::Init(const std::string& cache_folder) {
  if (ready_) return true;
  const GLFunctions& gl = GL();
  // A null entry point is taken to mean that the function table was not loaded, so this test comes
  // before any GL call.
  if (!gl.GetIntegerv) {
    LogMessage(2, "[render] renderer core not started: GL is not loaded");
    return false;
  }
  AssertRenderThread("RenderCore::Init");
  const auto start = std::chrono::steady_clock::now();
  // Has to precede WarmUp, because each build forms its file path from the folder current at that
  // moment.
  SetProgramBinaryCacheFolder(cache_folder);
  GLint formats = 0;
  gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  report_.binary_cache = formats > 0;
  report_.multiview = HasMultiview2();
  if (!report_.multiview) {
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    LogMessage(0, "[render] %s offers no GL_OVR_multiview2: multiview programs are not built, stereo views draw "
                  "one eye at a time",
               renderer ? renderer : "this GL");
  }

  // The counters run for the whole process, so the report takes differences: 2 compiled before and
  // 9 after gives 7.
  const ProgramBuildStats before = GetProgramBuildStats();
  programs_.WarmUp();
  world_->SetProgramLibrary(&programs_);
  const ProgramBuildStats after = GetProgramBuildStats();
  report_.programs_ready = static_cast<uint32_t>(programs_.Ready());
  report_.from_cache = after.from_cache - before.from_cache;
  report_.compiled = after.compiled - before.compiled;
  report_.failed = after.failed - before.failed;

  DefaultGreyTexture();
  DefaultWhiteTexture();
  DummyShadowTexture();
  DummyShadowArrayTexture();
  GetGpuPassTimers().Init();

  report_.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  LogMessage(0,
             "[render] renderer core ready in %.0f ms: %u programs (%u from the binary cache, %u compiled), "
             "binary cache %s, default and dummy shadow textures, texture manager, 2D drawers",
             report_.milliseconds, report_.programs_ready, report_.from_cache, report_.compiled,
             report_.binary_cache ? ProgramBinaryCacheFolder().c_str() : "off (the driver lists no binary format)");
  if (report_.failed)
    LogMessage(2, "[render] %u programs failed to build: the renderers that need them will not draw",
               report_.failed);
  // Failed programs are reported but do not fail Init.
  ready_ = true;
  return true;
}

void RenderCore::Release() {
  if (!ready_) return;
  AssertRenderThread("RenderCore::Release");
  for (Drawer2D& d : drawers_) d.Release();
  world_->Destroy();
  textures_.DeleteAll();
  // Programs go after the world renderer, which was given a pointer to this library. Only programs
  // still waiting in it are deleted here.
  programs_.Release();
  ready_ = false;
}

}  // namespace drev::render
