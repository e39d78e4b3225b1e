// World effect figures for the demo room, each against a baseline from the same run:
//  - the shadow renders of a snapshot drawn for two eyes: at most one spot map, four pairs
//    of light maps and the three sun cascades, and none of them again for the second eye
//    (goal: within those bounds on every snapshot, nothing for the second eye);
//  - the time of the shadow passes of one snapshot (flashlight, light slots, sun cascades)
//    against the world pass alone: the demo room drawn once at the flat window's size with
//    its reflection, mirrors and both world passes (goal: the shadows cost at most the world
//    pass they serve, ratio world / shadows >= 1). The figure walks a little every
//    snapshot, as the demo's figure does; the two take alternating turns of one loop and
//    the median of the turns' ratios decides. For the record, the same with the flashlight
//    moving every snapshot too (every map it draws is then drawn whole).
// Casters are drawn by a small stand-in for the entry drawing (a cube per caster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/base/cvar.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/shader_program.h"
#include "render/core/texture_manager.h"
#include "render/core/world_only_view.h"
#include "render/core/world_renderer.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/world_effects.h"
#include "render/frame/world_lights.h"
#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/render_core/gl_test_context.h"
#include "support/temp_dir.h"
#include "alternating_turns.h"
#include "timing_reporter.h"

namespace drev::engine {
namespace {

using drev::render::GL;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kSnapshots = 24;

// Depth-only cubes at the casters' places.
class CubeCasters {
 public:
  uint64_t Draw(const EffectDrawCall& call) {
    const auto& gl = GL();
    if (!program_.Valid()) Build();
    gl.Disable(GL_CULL_FACE);
    program_.Use();
    program_.SetMat4("u_VP", call.viewProjection);
    gl.BindVertexArray(vertex_array_);
    for (int i = 0; i < call.count; ++i) {
      const RenderSnapshotEntry* e = call.entries[i];
      program_.SetVec4("u_Place", e->position.x, e->position.y, e->position.z, e->dims.y);
      gl.DrawArrays(GL_TRIANGLES, 0, 36);
    }
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    return static_cast<uint64_t>(call.count);
  }

 private:
  void Build() {
    const auto& gl = GL();
    program_.Build(
        "#version 450 core\nlayout(location = 0) in vec3 a_Pos;\nuniform mat4 u_VP;\nuniform vec4 u_Place;\n"
        "void main() { gl_Position = u_VP * vec4(u_Place.xyz + a_Pos * u_Place.w, 1.0); }\n",
        "#version 450 core\nout vec4 o_Colour;\nvoid main() { o_Colour = vec4(1.0); }\n");
    std::vector<float> v;
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    const float quad[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int f = 0; f < 6; ++f)
      for (const auto& q : quad) {
        float p[3];
        p[axes[f][0]] = q[0];
        p[axes[f][1]] = q[1];
        p[axes[f][2]] = f % 2 ? 1.0f : -1.0f;
        v.insert(v.end(), p, p + 3);
      }
    gl.CreateBuffers(1, &buffer_);
    gl.NamedBufferData(buffer_, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    gl.CreateVertexArrays(1, &vertex_array_);
    gl.VertexArrayVertexBuffer(vertex_array_, 0, buffer_, 0, 3 * sizeof(float));
    gl.EnableVertexArrayAttrib(vertex_array_, 0);
    gl.VertexArrayAttribFormat(vertex_array_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribBinding(vertex_array_, 0, 0);
  }
  drev::render::ShaderProgram program_;
  uint32_t vertex_array_ = 0, buffer_ = 0;
};

// The demo room loaded into a world renderer, with its lights captured, a flashlight, a
// lamp that is not the flashlight, the figure and a few more casters.
struct DemoScene {
  drev::test::TempDir dir;
  drev::assets::WorldFile world;
  drev::assets::VFS vfs;
  drev::render::TextureManager textures;
  drev::render::WorldRenderer renderer;
  RenderSnapshot snapshot;
  CVarRegistry registry;
  CubeCasters casters;
  std::unique_ptr<WorldEffects> effects;
  uint32_t framebuffer = 0, colour = 0, depth = 0;
  bool ok = false;

  DemoScene() {
    std::string why;
    if (!drev::test::EnsureGLTestContext(&why)) return;
    const std::string bytes = drev::test::DemoWorldBytes();
    if (!drev::test::ParseWorldBytes(bytes, world))
      return;
    const std::string archive = (dir.path() / "demo.rez").string();
    {
      std::ofstream out(archive, std::ios::binary);
      const std::string rez = drev::test::DemoArchiveBytes();
      out.write(rez.data(), static_cast<std::streamsize>(rez.size()));
    }
    if (!renderer.LoadWorld(world, &textures, archive.c_str(), &vfs, nullptr)) return;
    renderer.SetWorldReady(true);
    CaptureWorldLights(&world);
    registry.RegisterInt("r_shadow_size", 2048, 0);

    const KRVector eye = drev::test::kDemoStart;
    snapshot.cameraPosition = eye;
    snapshot.flashlight.valid = 1;
    snapshot.flashlight.position = eye;
    snapshot.flashlight.direction = {0, -0.2f, 1};
    SnapshotLight torch;
    torch.position = eye;
    torch.radius = 900;
    torch.r = torch.g = torch.b = 1;
    torch.flashlight = 1;
    SnapshotLight lamp;
    lamp.position = {380, 120, 600};
    lamp.radius = 500;
    lamp.r = 1;
    lamp.g = 0.6f;
    lamp.b = 0.3f;
    lamp.handle = 40;
    snapshot.lights = {torch, lamp};
    ModelLight frame[2];
    for (int i = 0; i < 2; ++i) {
      const SnapshotLight& l = snapshot.lights[static_cast<size_t>(i)];
      frame[i].position[0] = l.position.x;
      frame[i].position[1] = l.position.y;
      frame[i].position[2] = l.position.z;
      frame[i].radius = l.radius * 1.5f;
      frame[i].r = l.r;
      frame[i].g = l.g;
      frame[i].b = l.b;
      frame[i].shadow = l.flashlight;
    }
    SetFrameDynamicLights(frame, 2);
    const KRVector places[] = {drev::test::kDemoFigure, {200, 0, 400}, {560, 0, 420}, {420, 0, 560}, {300, 0, 640}};
    ObjectHandle handle = 1;
    for (const KRVector& p : places) {
      RenderSnapshotEntry& e = snapshot.AddEntry();
      e.type = kSnapModel;
      e.handle = handle++;
      e.flags = kEntryVisible;
      e.position = {p.x, p.y + 28, p.z};
      e.dims = {12, 28, 12};
    }
    WorldEffects::Services services;
    services.registry = &registry;
    services.draw = [this](const EffectDrawCall& c) { return casters.Draw(c); };
    services.hasRenderer = [](const RenderSnapshotEntry&) { return true; };
    effects = std::make_unique<WorldEffects>(services);

    const auto& gl = GL();
    gl.CreateTextures(GL_TEXTURE_2D, 1, &colour);
    gl.TextureStorage2D(colour, 1, GL_RGBA8, kWidth, kHeight);
    gl.CreateRenderbuffers(1, &depth);
    gl.NamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    gl.CreateFramebuffers(1, &framebuffer);
    gl.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    gl.NamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    ok = true;
  }

  WorldEffects::View EyeView(const drev::render::Mat4& view, const drev::render::Mat4& projection) const {
    WorldEffects::View v;
    v.snapshot = &snapshot;
    v.width = kWidth;
    v.height = kHeight;
    v.view = view.data();
    v.projection = projection.data();
    v.culling = snapshot.cameraPosition;
    return v;
  }

  // The per-snapshot shadows and the first eye's cascades, then the second eye's.
  void ShadowsOfSnapshot(uint64_t serial, const drev::render::Mat4& view, const drev::render::Mat4& projection,
                         bool second_eye) {
    snapshot.frameNumber = serial;
    snapshot.timeStamp = static_cast<double>(serial) / 60.0;
    effects->RenderSnapshotShadows(snapshot, renderer);
    effects->RenderSunCascades(EyeView(view, projection), renderer);
    if (second_eye) effects->RenderSunCascades(EyeView(view, projection), renderer);
  }

  void WorldPass() {
    GL().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    drev::render::WorldOnlyViewParams p;
    p.position[0] = snapshot.cameraPosition.x;
    p.position[1] = snapshot.cameraPosition.y;
    p.position[2] = snapshot.cameraPosition.z;
    p.width = kWidth;
    p.height = kHeight;
    drev::render::DrawWorldOnlyView(renderer, p);
  }
};

DemoScene& Scene() {
  static DemoScene* scene = new DemoScene();
  return *scene;
}

drev::render::Mat4 EyeViewMatrix(const KRVector& eye) {
  const float p[3] = {eye.x, eye.y, eye.z};
  return drev::render::Mat4CameraView(p, 0, 0, 0, 1);
}

struct Counts {
  uint32_t worst_spot = 0, worst_slots = 0, worst_first_layers = 0, worst_later_layers = 0, second_eye = 0;
  bool measured = false;
} g_counts;

void BM_ShadowRendersPerSnapshot(benchmark::State& state) {
  DemoScene& s = Scene();
  if (!s.ok) {
    state.SkipWithError("no GL context or the demo room did not load");
    return;
  }
  const auto view = EyeViewMatrix(s.snapshot.cameraPosition);
  const auto projection = drev::render::Mat4Perspective(1.6f, 16.0f / 9.0f, 1, 100000);
  for (auto _ : state) {
    Counts c;
    for (int n = 0; n < kSnapshots; ++n) {
      s.effects->Shadows().ResetCounts();
      s.effects->Sun().ResetCounts();
      s.snapshot.frameNumber = 1000 + static_cast<uint64_t>(n) + static_cast<uint64_t>(state.iterations()) * 100;
      s.snapshot.timeStamp = static_cast<double>(s.snapshot.frameNumber) / 60.0;
      s.effects->RenderSnapshotShadows(s.snapshot, s.renderer);
      s.effects->RenderSunCascades(s.EyeView(view, projection), s.renderer);
      const uint32_t spot = s.effects->Shadows().SpotRenders(), slots = s.effects->Shadows().SlotRenders();
      const uint32_t layers = s.effects->Sun().LayerRenders();
      // The second eye of the same snapshot: the world pass skips the per-snapshot block;
      // the cascades are asked again.
      s.effects->Shadows().ResetCounts();
      s.effects->Sun().ResetCounts();
      s.effects->RenderSunCascades(s.EyeView(view, projection), s.renderer);
      c.second_eye += s.effects->Shadows().SpotRenders() + s.effects->Shadows().SlotRenders() +
                      s.effects->Sun().LayerRenders();
      c.worst_spot = std::max(c.worst_spot, spot);
      c.worst_slots = std::max(c.worst_slots, slots);
      if (n == 0) c.worst_first_layers = layers;
      else c.worst_later_layers = std::max(c.worst_later_layers, layers);
    }
    GL().Finish();
    c.measured = true;
    g_counts = c;
  }
}
BENCHMARK(BM_ShadowRendersPerSnapshot)->Iterations(1)->Unit(benchmark::kMillisecond);

// The figure walks back and forth along x, a few units a snapshot.
void WalkFigure(DemoScene& s, uint64_t serial) {
  RenderSnapshotEntry& figure = s.snapshot.entries[0];
  const float step = static_cast<float>(serial % 16);
  figure.position.x = drev::test::kDemoFigure.x + (step < 8 ? step : 16 - step) * 3.0f - 12.0f;
}

// Turns of the shadow passes of a new snapshot (map edge from the argument) and of the
// world pass alone; /1 moves the flashlight every snapshot too.
void BM_ShadowTurns(benchmark::State& state) {
  DemoScene& s = Scene();
  if (!s.ok) {
    state.SkipWithError("no GL context or the demo room did not load");
    return;
  }
  const bool light_moves = state.range(0) != 0;
  const auto view = EyeViewMatrix(s.snapshot.cameraPosition);
  const auto projection = drev::render::Mat4Perspective(1.6f, 16.0f / 9.0f, 1, 100000);
  s.registry.SetString("r_shadow_size", "2048");
  const KRVector torch = s.snapshot.flashlight.position;
  static uint64_t serial = 50000;
  auto shadows = [&] {
    ++serial;
    WalkFigure(s, serial);
    if (light_moves) s.snapshot.flashlight.position.x = torch.x + static_cast<float>(serial % 2);
    s.ShadowsOfSnapshot(serial, view, projection, false);
    GL().Finish();
  };
  // No shadows in the world's own draw: the baseline is the pass the shadows serve.
  auto world = [&] {
    s.renderer.SetSpotShadow(nullptr, 0, 0);
    for (int i = 0; i < 4; ++i) s.renderer.SetStaticShadow(i, nullptr, 0, nullptr, 0);
    s.renderer.SetSunCascades(0, nullptr, nullptr, nullptr, nullptr, 0);
    s.WorldPass();
    GL().Finish();
  };
  shadows();  // the first snapshot draws every map whole
  world();
  drev::bench::AlternatingTurns& turns = drev::bench::Turns(light_moves ? "shadows light moving" : "shadows");
  for (auto _ : state) turns.Turn(world, shadows);
  s.snapshot.flashlight.position = torch;
}
BENCHMARK(BM_ShadowTurns)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drev::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using drev::engine::g_counts;
  std::printf("\n");
  if (g_counts.measured) {
    std::printf("shadow renders per snapshot (%d snapshots, two eyes each): spot <= %u, light map pairs <= %u, "
                "cascades %u on the first and <= %u after; second eye %u\n",
                drev::engine::kSnapshots, g_counts.worst_spot, g_counts.worst_slots, g_counts.worst_first_layers,
                g_counts.worst_later_layers, g_counts.second_eye);
    const bool bounded = g_counts.worst_spot <= 1 && g_counts.worst_slots <= 4 && g_counts.worst_first_layers <= 3 &&
                         g_counts.worst_later_layers <= 2 && g_counts.second_eye == 0;
    drev::bench::PrintGoal("Shadow renders per snapshot within bounds, none per 2nd eye", bounded ? 1.0 : 0.0, "",
                           "1 (bounded)", bounded);
  }
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("shadows");
  const drev::bench::AlternatingTurns& moving = drev::bench::Turns("shadows light moving");
  if (turns.Count() > 0)
    std::printf("shadow passes %.2f ms a snapshot with 2048 maps (the figure walking), world pass alone %.2f ms "
                "(%dx%d); medians of the turns\n",
                turns.MedianSubjectSeconds() * 1e3, turns.MedianBaselineSeconds() * 1e3, drev::engine::kWidth,
                drev::engine::kHeight);
  if (moving.Count() > 0)
    std::printf("with the flashlight moving every snapshot: shadow passes %.2f ms, world / shadows %.2f\n",
                moving.MedianSubjectSeconds() * 1e3, moving.MedianRatio(drev::bench::Ratio::kBaselineOverSubject));
  drev::bench::PrintTurnsGoal("World pass / shadow passes of the demo room", turns,
                              drev::bench::Ratio::kBaselineOverSubject, 1.0);
  benchmark::Shutdown();
  return 0;
}
