#pragma once
// The variant programs of the renderer ("world", "mirror", "model", "particle", "water",
// "vrline", "xhair"), built once at start-up so that the binary cache is filled and no
// renderer compiles in the middle of a frame. A renderer takes its program from here
// and adopts it into its own ShaderProgram; a program not built yet is built on Take.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace drev::render {

struct VariantProgramSpec {
  const char* name;
  const char* vertex_file;
  const char* fragment_file;
};
std::span<const VariantProgramSpec> VariantPrograms();

// BuildProgramVariant of a named program from its embedded texts (desktop dialect); 0 on
// failure or for an unknown name.
uint32_t BuildNamedProgramVariant(std::string_view name, bool multiview);

class ProgramLibrary {
 public:
  // Builds every variant program single-view and, where the context offers
  // GL_OVR_multiview2, multiview. Returns how many failed.
  int WarmUp();
  // The linked program, handed over to the caller (who deletes it); 0 on failure.
  uint32_t Take(std::string_view name, bool multiview);
  // Deletes the programs nobody took.
  void Release();
  size_t Ready() const { return ready_.size(); }

 private:
  std::map<std::pair<std::string, bool>, uint32_t, std::less<>> ready_;
};

}  // namespace drev::render
