#pragma once
// Where the object renderers take their linked programs from: the renderer core's
// program library when the application registered it (built at start-up, from the
// binary cache), otherwise built here from the embedded texts. GL thread only.
#include <cstdint>

#include "render/core/program_variant.h"

namespace drev::render {
class ProgramLibrary;
}

namespace drev::engine {

// null: build every program from the embedded texts.
void SetObjectProgramLibrary(drev::render::ProgramLibrary* library);
// The linked program of that name, view count and feature set (ProgramFeature bits),
// handed to the caller; 0 on failure.
uint32_t TakeObjectProgram(const char* name, bool multiview, uint32_t features = drev::render::kProgramFullFeatures);

}  // namespace drev::engine
