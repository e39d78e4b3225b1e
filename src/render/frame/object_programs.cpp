/*
 * Keeps the registered library in one process-wide atomic pointer, read afresh on each request, so
 * a change of library affects later takes and leaves programs already handed out alone.
 */
#include "render/frame/object_programs.h"

#include <atomic>

#include "render/core/program_library.h"

namespace drev::engine {
namespace {
std::atomic<drev::render::ProgramLibrary*> g_library{nullptr};
}

void SetObjectProgramLibrary(drev::render::ProgramLibrary* library) { g_library.store(library); }

uint32_t TakeObjectProgram(const char* name, bool multiview, uint32_t features) {
  if (drev::render::ProgramLibrary* library = g_library.load()) return library->Take(name, multiview, features);
  return drev::render::BuildNamedProgramVariant(name, multiview, features);
}

}  // namespace drev::engine
