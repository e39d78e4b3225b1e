#pragma once
// The GLSL of the program, embedded at build time from src/render/shaders. Texts
// without a version line get one from the preamble (shader_preamble.h) when a program is
// built; the shared pieces (shadows, water noise, caustics, fog, environment
// coordinates) are already spliced in, fenced by #line directives.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace drev::render {

struct EmbeddedShader {
  const char* name;  // file name, e.g. "world.frag"
  const char* text;  // NUL-terminated
  size_t size;
  int source_number;  // the #line source-string number of this file or piece
};

// The 24 embedded files in their fixed order (the table the build emits).
std::span<const EmbeddedShader> EmbeddedShaders();
// The shared pieces, on their own (tests build small programs from them).
std::span<const EmbeddedShader> EmbeddedShaderPieces();

// The text of an embedded file ("world.frag") or piece ("water_noise.glsl"); null when
// there is none.
const char* EmbeddedShaderSource(std::string_view name);
const char* EmbeddedShaderPiece(std::string_view name);

// A driver's compile log with the source-string numbers at the start of its lines
// ("12:34(5): error" or "12(34) : error") replaced by the file or piece they stand for;
// number 0 is the preamble. Lines in other forms are kept as they are.
std::string DescribeShaderLog(std::string_view log);

}  // namespace drev::render
