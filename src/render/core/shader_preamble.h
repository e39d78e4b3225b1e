#pragma once
// The preamble a program's texts get when they are built: the version line, the
// multiview lines and, for OpenGL ES, the precision defaults. Texts that start with
// their own version line are used exactly as they are.
#include <string>

namespace drev::render {

enum class ShaderDialect { kDesktop = 0, kEs = 1 };  // GLSL 4.10 core, GLSL ES 3.20
enum class ShaderStage { kVertex = 0, kFragment = 1 };

// A null text yields an empty one. `defines` (whole lines, "#define ...\n") follow the
// preamble of a text without its own version line; a text with one is returned as it is.
std::string PreprocessShaderSource(const char* text, ShaderDialect dialect, ShaderStage stage, bool multiview,
                                   const std::string& defines = {});

// True when the current context lists "GL_OVR_multiview2"; asked once per process.
bool HasMultiview2();
// After a failed multiview build: one error line per process on what the context offers.
void ProbeMultiview(bool multiview);

// Tests only: forget the multiview answer and the report.
void ResetMultiviewStateForTest();

}  // namespace drev::render
