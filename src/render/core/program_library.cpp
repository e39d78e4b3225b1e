#include "render/core/program_library.h"

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/program_variant.h"
#include "render/core/shader_sources.h"

namespace drev::render {
namespace {

constexpr VariantProgramSpec kPrograms[] = {
    {"world", "world.vert", "world.frag"},          {"mirror", "mirror.vert", "mirror.frag"},
    {"model", "model.vert", "model.frag"},          {"particle", "particle.vert", "particle.frag"},
    {"water", "water.vert", "water.frag"},          {"vrline", "vrline.vert", "vrline.frag"},
    {"xhair", "xhair.vert", "xhair.frag"},
};

const VariantProgramSpec* FindSpec(std::string_view name) {
  for (const VariantProgramSpec& s : kPrograms)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

std::span<const VariantProgramSpec> VariantPrograms() { return kPrograms; }

uint32_t BuildNamedProgramVariant(std::string_view name, bool multiview) {
  const VariantProgramSpec* spec = FindSpec(name);
  if (!spec) return 0;
  return BuildProgramVariant(spec->name, EmbeddedShaderSource(spec->vertex_file),
                             EmbeddedShaderSource(spec->fragment_file), ShaderDialect::kDesktop, multiview);
}

int ProgramLibrary::WarmUp() {
  int failed = 0;
  const bool multiview = HasMultiview2();
  for (const VariantProgramSpec& s : kPrograms) {
    for (bool mv : {false, true}) {
      if (mv && !multiview) continue;
      auto key = std::make_pair(std::string(s.name), mv);
      if (ready_.count(key)) continue;
      if (uint32_t program = BuildNamedProgramVariant(s.name, mv))
        ready_[key] = program;
      else
        ++failed;
    }
  }
  return failed;
}

uint32_t ProgramLibrary::Take(std::string_view name, bool multiview) {
  auto it = ready_.find(std::make_pair(std::string(name), multiview));
  if (it == ready_.end()) return BuildNamedProgramVariant(name, multiview);
  const uint32_t program = it->second;
  ready_.erase(it);
  return program;
}

void ProgramLibrary::Release() {
  if (!ready_.empty()) AssertRenderThread("ProgramLibrary::Release");
  for (auto& [key, program] : ready_) GL().DeleteProgram(program);
  ready_.clear();
}

}  // namespace drev::render
