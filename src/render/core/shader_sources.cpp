/*
 * Finds embedded GLSL by name and makes driver logs readable by turning source numbers back into
 * names. Both jobs scan the same two tables, files and pieces, and return pointers into them, so
 * the caller frees nothing.
 */
#include "render/core/shader_sources.h"

#include <cctype>

namespace drev::render {
namespace {

// Null for an unknown number makes DescribeShaderLog keep the line as it was.
const char* NameOfSourceNumber(int number) {
  if (number == 0) return "preamble";
  for (const EmbeddedShader& s : EmbeddedShaders())
    if (s.source_number == number) return s.name;
  for (const EmbeddedShader& s : EmbeddedShaderPieces())
    if (s.source_number == number) return s.name;
  return nullptr;
}

const char* Find(std::span<const EmbeddedShader> table, std::string_view name) {
  for (const EmbeddedShader& s : table)
    if (name == s.name) return s.text;
  return nullptr;
}

}  // namespace

const char* EmbeddedShaderSource(std::string_view name) { return Find(EmbeddedShaders(), name); }
const char* EmbeddedShaderPiece(std::string_view name) { return Find(EmbeddedShaderPieces(), name); }

// If number 12 is world.frag, "12:34(5): error" has two digits, which are replaced to give
// "world.frag:34(5): error".
std::string DescribeShaderLog(std::string_view log) {
  std::string out;
  out.reserve(log.size() + 64);
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // The line keeps its newline, so line ends are copied unchanged; a last line without one ends
    // at the log's size.
    const size_t stop = end == std::string_view::npos ? log.size() : end + 1;
    std::string_view line = log.substr(start, stop - start);
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    const char* name = nullptr;
    // At most five digits (99999) reach stoi, so it cannot overflow and throw. The size test comes
    // before line[digits] is read.
    if (digits > 0 && digits < 6 && digits < line.size() && (line[digits] == ':' || line[digits] == '('))
      name = NameOfSourceNumber(std::stoi(std::string(line.substr(0, digits))));
    if (name) {
      out += name;
      out += line.substr(digits);
    } else {
      out += line;
    }
    start = stop;
  }
  return out;
}

}  // namespace drev::render
