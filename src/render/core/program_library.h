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
#include <tuple>
#include <utility>

#include "render/core/program_variant.h"

namespace drev::render {

struct VariantProgramSpec {
  const char* name;
  const char* vertex_file;
  const char* fragment_file;
  // The program features (ProgramFeature) its texts can leave out of a variant; 0: one
  // form only.
  uint32_t variable_features = 0;
};
std::span<const VariantProgramSpec> VariantPrograms();
// The feature set a program is actually built with: the asked set where its texts can
// vary, the full set where they cannot.
uint32_t ProgramFeaturesFor(const VariantProgramSpec& spec, uint32_t features);

// BuildProgramVariant of a named program from its embedded texts (desktop dialect); 0 on
// failure or for an unknown name.
uint32_t BuildNamedProgramVariant(std::string_view name, bool multiview, uint32_t features = kProgramFullFeatures);

class ProgramLibrary {
 public:
  // Builds every variant program single-view and, where the context offers
  // GL_OVR_multiview2, multiview: the full feature set of each, and for "world" and
  // "model" also the forms every frame without shadows (and every shadow pass) uses.
  // Other feature sets are built when first taken. Returns how many failed.
  int WarmUp();
  // The linked program, handed over to the caller (who deletes it); 0 on failure.
  uint32_t Take(std::string_view name, bool multiview, uint32_t features = kProgramFullFeatures);
  // Hands the library a linked program to give out for that name, view count and feature
  // set (replacing one not yet taken); the library deletes it if nobody takes it.
  void Put(std::string_view name, bool multiview, uint32_t features, uint32_t program);
  // Deletes the programs nobody took.
  void Release();
  size_t Ready() const { return ready_.size(); }

 private:
  using Key = std::tuple<std::string, bool, uint32_t>;
  std::map<Key, uint32_t, std::less<>> ready_;
};

}  // namespace drev::render
