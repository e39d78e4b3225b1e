/*
 * Builds the renderer's named programs and keeps the linked ones in a map until a renderer takes
 * them. Requests are first reduced by ProgramFeaturesFor, so two that differ only in features a
 * program cannot vary share one key. WarmUp fills the map, Take moves an entry out to the caller
 * or builds on a miss, Put gives one back, and Release deletes what remains.
 */
#include "render/core/program_library.h"

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/program_variant.h"
#include "render/core/shader_sources.h"

namespace drev::render {
namespace {

constexpr uint32_t kWorldVariable = kProgramOptionalFeatures | kProgramDepthOnly | kProgramDepthOpaque;
constexpr VariantProgramSpec kPrograms[] = {
    {"world", "world.vert", "world.frag", kWorldVariable},
    {"mirror", "mirror.vert", "mirror.frag"},
    {"model", "model.vert", "model.frag", kProgramShadowFeatures},
    {"particle", "particle.vert", "particle.frag"},
    {"water", "water.vert", "water.frag"},
    {"vrline", "vrline.vert", "vrline.frag"},
    {"xhair", "xhair.vert", "xhair.frag"},
};

// Feature sets built at start-up beside the full one: a frame without any shadow (and,
// for the world, without caustics), and the world's two depth forms of every shadow pass.
struct WarmVariant {
  const char* name;
  uint32_t features;
};
constexpr WarmVariant kWarmVariants[] = {
    {"world", 0}, {"world", kProgramDepthOnly}, {"world", kProgramDepthOpaque}, {"model", 0}};

const VariantProgramSpec* FindSpec(std::string_view name) {
  for (const VariantProgramSpec& s : kPrograms)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

std::span<const VariantProgramSpec> VariantPrograms() { return kPrograms; }

uint32_t ProgramFeaturesFor(const VariantProgramSpec& spec, uint32_t features) {
  const uint32_t variable = spec.variable_features;
  // Features the texts cannot leave out are forced on. For "model" only the shadow bits (0x07)
  // vary, so asking for 0 gives 0x20, the caustics bit, while "world" gives 0.
  uint32_t kept = (features & variable & kProgramOptionalFeatures) | (kProgramOptionalFeatures & ~variable);
  // The depth forms keep no shadow code.
  if ((variable & kProgramDepthOnly) && (features & kProgramDepthOnly)) kept = kProgramDepthOnly;
  // Tested last so that the opaque form wins when both depth bits are asked for, the same choice
  // NormalFeatures makes when the defines are written.
  if ((variable & kProgramDepthOpaque) && (features & kProgramDepthOpaque)) kept = kProgramDepthOpaque;
  return kept;
}

uint32_t BuildNamedProgramVariant(std::string_view name, bool multiview, uint32_t features) {
  const VariantProgramSpec* spec = FindSpec(name);
  if (!spec) return 0;
  return BuildProgramVariant(spec->name, EmbeddedShaderSource(spec->vertex_file),
                             EmbeddedShaderSource(spec->fragment_file), ShaderDialect::kDesktop, multiview,
                             ProgramFeaturesFor(*spec, features));
}

int ProgramLibrary::WarmUp() {
  int failed = 0;
  const bool multiview = HasMultiview2();
  auto warm = [&](const VariantProgramSpec& s, bool mv, uint32_t features) {
    Key key(s.name, mv, ProgramFeaturesFor(s, features));
    // A program already waiting is kept, so a repeated WarmUp builds only what was taken or failed
    // before.
    if (ready_.count(key)) return;
    if (uint32_t program = BuildNamedProgramVariant(s.name, mv, features))
      ready_[key] = program;
    else
      ++failed;
  };
  for (bool mv : {false, true}) {
    if (mv && !multiview) continue;
    for (const VariantProgramSpec& s : kPrograms) warm(s, mv, kProgramFullFeatures);
    // Names in kWarmVariants must also stand in kPrograms, because the lookup result is
    // dereferenced directly.
    for (const WarmVariant& w : kWarmVariants) warm(*FindSpec(w.name), mv, w.features);
  }
  return failed;
}

uint32_t ProgramLibrary::Take(std::string_view name, bool multiview, uint32_t features) {
  const VariantProgramSpec* spec = FindSpec(name);
  if (!spec) return 0;
  auto it = ready_.find(Key(std::string(name), multiview, ProgramFeaturesFor(*spec, features)));
  // A program built on a miss goes straight to the caller and is not entered in the map.
  if (it == ready_.end()) return BuildNamedProgramVariant(name, multiview, features);
  const uint32_t program = it->second;
  ready_.erase(it);
  return program;
}

void ProgramLibrary::Put(std::string_view name, bool multiview, uint32_t features, uint32_t program) {
  const VariantProgramSpec* spec = FindSpec(name);
  if (!spec || !program) return;
  uint32_t& slot = ready_[Key(std::string(name), multiview, ProgramFeaturesFor(*spec, features))];
  // Putting the same program twice must not delete it, hence the comparison before the older one
  // is dropped.
  if (slot && slot != program) GL().DeleteProgram(slot);
  slot = program;
}

void ProgramLibrary::Release() {
  // The thread matters only when there is something to delete; an empty library makes no GL call
  // here.
  if (!ready_.empty()) AssertRenderThread("ProgramLibrary::Release");
  for (auto& [key, program] : ready_) GL().DeleteProgram(program);
  ready_.clear();
}

}  // namespace drev::render
