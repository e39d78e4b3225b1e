#include "render/frame/object_programs.h"

#include <atomic>

#include "render/core/program_library.h"

namespace drev::engine {
namespace {
std::atomic<drev::render::ProgramLibrary*> g_library{nullptr};
}

void SetObjectProgramLibrary(drev::render::ProgramLibrary* library) { g_library.store(library); }

uint32_t TakeObjectProgram(const char* name, bool multiview) {
  if (drev::render::ProgramLibrary* library = g_library.load()) return library->Take(name, multiview);
  return drev::render::BuildNamedProgramVariant(name, multiview);
}

}  // namespace drev::engine
