// World renderer speed on this machine (llvmpipe), each figure beside a baseline from the
// same run. Worlds are rows of lit rooms (4 and 16 rooms: the polygon, lightmap texel and
// leaf counts grow with them), plus the demo room.
//  - Load phases: the whole GL load with its upload, atlas and lightmap phases; the sun-mask
//    bake in rays per second; the cached sun-mask load against reading the same file into
//    masks of the same sizes with one read.
//  - The draw: draw calls after sorting and merging against the polygons drawn.
//  - Visibility: ComputeVisibility from an unchanged camera leaf against a camera that
//    changes room every call.
//  - Animated lightmaps: bytes uploaded per frame while a light animation changes every
//    frame, against re-uploading the pages it touches.
//  - The demo room drawn at 1280 x 720 against a frame that only clears.
//  - The demo room at 1280 x 720 with every shadow and the caustics off, drawn with the
//    program the renderer picks, against the same pass drawn with a world program whose
//    shadow and caustic calls were taken out of the text by hand (and, for the record,
//    with the full program).
// Timed ratios take their two sides in alternating turns of one loop (AlternatingTurns):
// the median of the turns' ratios decides, so the load of this shared machine falls on
// both sides alike.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset_log.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "gl_ready.h"
#include "render/core/gl_functions.h"
#include "render/core/lightmap_atlas.h"
#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shader_sources.h"
#include "render/core/sun_masks.h"
#include "render/core/texture_manager.h"
#include "render/core/world_only_view.h"
#include "render/core/world_renderer.h"
#include "support/demo/demo_data.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_core/render_world.h"
#include "support/temp_dir.h"
#include "alternating_turns.h"
#include "timing_reporter.h"

namespace {

using drev::bench::AlternatingTurns;
using drev::bench::Turns;
using drev::render::GL;
using drev::render::WorldRenderer;
using namespace drev::test;

constexpr float kRoom = 512, kHeight = 256, kWall = 32;

// A row of rooms along x, each with a pillar and a ledge, four textures, a light per room
// and one flickering trim light animation across all of them; one leaf per room that sees
// its neighbours.
RenderWorldBuilder& RoomsWorld(int rooms) {
  static std::map<int, std::unique_ptr<RenderWorldBuilder>> worlds;
  auto& slot = worlds[rooms];
  if (slot) return *slot;
  slot = std::make_unique<RenderWorldBuilder>();
  RenderWorldBuilder& w = *slot;
  const char* names[4] = {"Tex/Wall", "Tex/Floor", "Tex/Ceiling", "Tex/Trim"};
  const Rgb colours[4] = {{150, 80, 60}, {120, 120, 130}, {210, 205, 200}, {200, 170, 40}};
  int looks[4];
  for (int i = 0; i < 4; ++i) {
    w.AddTexture(SolidTexture(names[i], colours[i], 255, 32));
    SurfaceLook look;
    look.texture = std::string(names[i]) + ".dtx";
    looks[i] = w.AddLook(look);
  }
  const int wall = looks[0], floor = looks[1], ceiling = looks[2], trim = looks[3];
  w.SetTexelSize(16);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  WorldModelBuilder& m = main.brushes;
  const float len = rooms * kRoom;
  m.AddBrush(LookedBox({-kWall, -kWall, -kWall}, {len + kWall, 0, kRoom + kWall}, floor));
  m.AddBrush(LookedBox({-kWall, kHeight, -kWall}, {len + kWall, kHeight + kWall, kRoom + kWall}, ceiling));
  m.AddBrush(LookedBox({-kWall, 0, -kWall}, {len + kWall, kHeight, 0}, wall));
  m.AddBrush(LookedBox({-kWall, 0, kRoom}, {len + kWall, kHeight, kRoom + kWall}, wall));
  m.AddBrush(LookedBox({-kWall, 0, 0}, {0, kHeight, kRoom}, wall));
  m.AddBrush(LookedBox({len, 0, 0}, {len + kWall, kHeight, kRoom}, wall));
  std::vector<int> lit_looks{trim};
  for (int r = 0; r < rooms; ++r) {
    const float x0 = r * kRoom;
    if (r > 0) {  // a partition with a doorway
      m.AddBrush(LookedBox({x0 - 8, 0, 0}, {x0 + 8, kHeight, 200}, wall));
      m.AddBrush(LookedBox({x0 - 8, 0, 312}, {x0 + 8, kHeight, kRoom}, wall));
      m.AddBrush(LookedBox({x0 - 8, 160, 200}, {x0 + 8, kHeight, 312}, wall));
    }
    m.AddBrush(LookedBox({x0 + 224, 0, 224}, {x0 + 288, kHeight, 288}, trim));
    m.AddBrush(LookedBox({x0 + 64, 0, 400}, {x0 + 192, 24, 480}, trim));
    w.AddLight({{x0 + 256, 200, 128}, 500, 1.0f, 0.9f, 0.7f, true});
    PvsLeafSpec leaf{{x0 - 16, -40, -40}, {x0 + kRoom + 16, kHeight + 40, kRoom + 40}, {}, true};
    if (r > 0) leaf.sees.push_back(uint16_t(r - 1));
    if (r + 1 < rooms) leaf.sees.push_back(uint16_t(r + 1));
    main.leaves.push_back(leaf);
  }
  w.AddModel(std::move(main));
  w.AddLightAnimation({"flicker", lit_looks, {len / 2, 128, kRoom / 2}, len, {{0, 0, 0}, {120, 60, 20}, {60, 30, 10}}});
  w.SetExtents({-200, -200, -200}, {len + 200, kHeight + 200, kRoom + 200});
  return w;
}

struct LoadedWorld {
  TempDir dir;
  std::string archive;
  drev::assets::VFS vfs;
  drev::assets::WorldFile world;
  drev::render::TextureManager textures;
};

bool Parse(RenderWorldBuilder& builder, drev::assets::WorldFile* world) {
  const std::string& bytes = builder.WorldBytes();
  return drev::test::ParseWorldBytes(bytes, *world);
}

std::unique_ptr<LoadedWorld> Prepare(RenderWorldBuilder& builder, const char* name) {
  auto w = std::make_unique<LoadedWorld>();
  if (!Parse(builder, &w->world)) return nullptr;
  w->archive = (w->dir / "world.rez").string();
  std::ofstream out(w->archive, std::ios::binary);
  const std::string rez = builder.ArchiveBytes(name);
  out.write(rez.data(), static_cast<std::streamsize>(rez.size()));
  return w;
}

WorldRenderer& Renderer() {
  static auto* renderer = new WorldRenderer();
  return *renderer;
}

// Loads a prepared world into the shared renderer; skips the benchmark when it fails.
bool LoadIntoRenderer(benchmark::State& state, LoadedWorld& w) {
  if (Renderer().LoadWorld(w.world, &w.textures, w.archive.c_str(), &w.vfs, nullptr)) return true;
  state.SkipWithError("load failed");
  return false;
}

// The rooms world prepared and loaded into the shared renderer, or null (the benchmark
// skipped) when it does not parse or load.
std::unique_ptr<LoadedWorld> LoadRooms(benchmark::State& state, int rooms) {
  auto w = Prepare(RoomsWorld(rooms), "rooms");
  if (!w) {
    state.SkipWithError("the rooms world does not parse");
    return nullptr;
  }
  if (!LoadIntoRenderer(state, *w)) return nullptr;
  return w;
}

// Releases the world from the shared renderer and deletes its textures.
void Unload(LoadedWorld& w) {
  Renderer().ReleaseWorld();
  w.textures.DeleteAll();
}

// Figures kept for the closing lines.
struct Figures {
  double polygons = 0, draws = 0;
  double anim_bytes_per_frame = 0, anim_page_bytes = 0;
  double rays_per_second = 0;
};
std::map<int, Figures> g_figures;

void BM_WorldLoad(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int rooms = static_cast<int>(state.range(0));
  auto w = Prepare(RoomsWorld(rooms), "rooms");
  if (!w) return state.SkipWithError("the rooms world does not parse");
  WorldRenderer& r = Renderer();
  WorldRenderer::LoadPhases sum;
  for (auto _ : state) {
    if (!r.LoadWorld(w->world, &w->textures, w->archive.c_str(), &w->vfs, nullptr))
      return state.SkipWithError("load failed");
    GL().Finish();
    const auto& p = r.Phases();
    sum.atlas += p.atlas;
    sum.lmtex += p.lmtex;
    sum.geom += p.geom;
    sum.vbo += p.vbo;
    sum.tex += p.tex;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["atlas_ms"] = sum.atlas / n;
  state.counters["lmtex_ms"] = sum.lmtex / n;
  state.counters["geom_ms"] = sum.geom / n;
  state.counters["upload_ms"] = sum.vbo / n;
  state.counters["tex_ms"] = sum.tex / n;
  state.counters["polys"] = r.Stats().polygons;
  state.counters["pages"] = static_cast<double>(r.LightmapPages().size());
  Unload(*w);
}
BENCHMARK(BM_WorldLoad)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

struct SunMaskWorld {
  drev::assets::WorldFile world;
  drev::compat::CollisionBsp hull;
  drev::compat::WorldProbe probe;
};

SunMaskWorld& SunWorld(int rooms) {
  static std::map<int, std::unique_ptr<SunMaskWorld>> worlds;
  auto& slot = worlds[rooms];
  if (slot) return *slot;
  slot = std::make_unique<SunMaskWorld>();
  Parse(RoomsWorld(rooms), &slot->world);
  drev::compat::BuildWorldModelBsp(slot->hull, slot->world.models[0]);
  slot->probe.first = &slot->hull;
  const auto& a = slot->world.world_min;
  const auto& b = slot->world.world_max;
  slot->probe.boundsMin = {a.x, a.y, a.z};
  slot->probe.boundsMax = {b.x, b.y, b.z};
  slot->probe.direction = {0.3f, -0.9f, 0.3f};
  return *slot;
}

void BM_SunMaskBake(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  SunMaskWorld& s = SunWorld(rooms);
  drev::render::SunMaskSet set;
  uint64_t rays = 0;
  for (auto _ : state) {
    drev::render::BakeSunMasks(s.world, 0, s.probe, &set);
    rays += uint64_t{set.sky} + set.no_hit + set.blocked;
  }
  state.counters["rays_per_s"] = benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
  state.counters["masks"] = static_cast<double>(set.masks.size());
}
BENCHMARK(BM_SunMaskBake)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

std::string SunMaskFile(int rooms) {
  static std::map<int, std::string> paths;
  static TempDir dir;
  auto& path = paths[rooms];
  if (!path.empty()) return path;
  drev::render::SunMaskSet set;
  drev::render::BakeSunMasks(SunWorld(rooms).world, 0, SunWorld(rooms).probe, &set);
  path = (dir / ("rooms" + std::to_string(rooms) + ".svm")).string();
  drev::render::SaveSunMaskCache(path, set);
  return path;
}

bool SunMaskCacheLoad(const std::string& path, drev::render::SunMaskSet* set) {
  const bool ok = drev::render::LoadSunMaskCache(path, set);
  benchmark::DoNotOptimize(set->masks.data());
  return ok;
}

// The same file read whole in one go and cut into masks of the same sizes, with none of
// the cache's checks: the 20-byte header (magic, version, count, checksum), then per mask
// its polygon, width, height, byte count and bits. A record running past the end stops
// the cut (the turns then refuse the figure) rather than reading beyond the bytes.
void SunMaskFileRead(const std::string& path, drev::render::SunMaskSet* set) {
  set->masks.clear();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kHeader = 20, kRecord = 12;
  if (bytes.size() < kHeader) return;
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 8, 4);
  size_t at = kHeader;
  for (uint32_t i = 0; i < count && bytes.size() - at >= kRecord; ++i) {
    drev::render::SunMask m;
    uint32_t n = 0;
    std::memcpy(&m.poly, bytes.data() + at, 4);
    std::memcpy(&m.width, bytes.data() + at + 4, 2);
    std::memcpy(&m.height, bytes.data() + at + 6, 2);
    std::memcpy(&n, bytes.data() + at + 8, 4);
    if (n > bytes.size() - at - kRecord) break;
    m.bits.assign(bytes.data() + at + kRecord, bytes.data() + at + kRecord + n);
    at += kRecord + n;
    set->masks.push_back(std::move(m));
  }
  benchmark::DoNotOptimize(set->masks.data());
}

void BM_SunMaskCacheLoad(benchmark::State& state) {
  const std::string path = SunMaskFile(static_cast<int>(state.range(0)));
  drev::render::SunMaskSet set;
  for (auto _ : state)
    if (!SunMaskCacheLoad(path, &set)) return state.SkipWithError("cache load failed");
  state.counters["masks"] = static_cast<double>(set.masks.size());
}
BENCHMARK(BM_SunMaskCacheLoad)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// Turns of the cached load against a bake of the same masks, and against one plain read
// of the same file; the loads repeat within a turn (one takes tens of microseconds).
void BM_SunMaskTurns(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  const std::string path = SunMaskFile(rooms);
  SunMaskWorld& world = SunWorld(rooms);
  drev::render::SunMaskSet baked, loaded, read;
  constexpr int kLoads = 50;
  AlternatingTurns& bake = Turns("sunmask bake " + std::to_string(rooms));
  AlternatingTurns& plain = Turns("sunmask read " + std::to_string(rooms));
  bool ok = true;
  auto loads = [&] {
    for (int i = 0; i < kLoads; ++i) ok = SunMaskCacheLoad(path, &loaded) && ok;
  };
  for (auto _ : state) {
    bake.Turn([&] { drev::render::BakeSunMasks(world.world, 0, world.probe, &baked); }, loads, 1, kLoads);
    plain.Turn([&] { for (int i = 0; i < kLoads; ++i) SunMaskFileRead(path, &read); }, loads, kLoads, kLoads);
  }
  if (!ok) state.SkipWithError("cache load failed");
  if (read.masks.size() != loaded.masks.size()) {
    plain.Clear();
    state.SkipWithError("the plain read no longer cuts the cache file into its masks");
  }
}
BENCHMARK(BM_SunMaskTurns)->Arg(16)->Iterations(9)->Unit(benchmark::kMillisecond);

// Every polygon in view (a camera far outside the leaves culls nothing): GL draw calls
// issued by both world passes against the polygons they draw.
void BM_WorldDraw(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int rooms = static_cast<int>(state.range(0));
  auto w = LoadRooms(state, rooms);
  if (!w) return;
  WorldRenderer& r = Renderer();
  r.SetWorldReady(true);
  TestFramebuffer fb(320, 180);
  drev::render::WorldOnlyViewParams p;
  const float len = rooms * kRoom;
  p.position[0] = len / 2;
  p.position[1] = 3000;
  p.position[2] = kRoom / 2;
  const float pitch = 1.5f;  // looking down onto the row
  p.rotation[0] = std::sin(pitch / 2);
  p.rotation[3] = std::cos(pitch / 2);
  p.width = fb.width();
  p.height = fb.height();
  p.far_z = 20000;
  uint64_t draws = 0;
  drev::render::DrawWorldOnlyView(r, p);  // llvmpipe compiles at the first draws
  GL().Finish();
  for (auto _ : state) {
    drev::render::ResetGLCounts();
    drev::render::DrawWorldOnlyView(r, p);
    draws += drev::render::GLCounts().draws;
    GL().Finish();
  }
  Figures& f = g_figures[rooms];
  f.polygons = r.Stats().polygons;
  f.draws = static_cast<double>(draws) / static_cast<double>(state.iterations());
  state.counters["polygons"] = f.polygons;
  state.counters["draw_calls"] = f.draws;
  state.counters["groups"] = static_cast<double>(r.Groups().size());
  Unload(*w);
}
BENCHMARK(BM_WorldDraw)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// ComputeVisibility from a camera in a room. The walk that locates the camera gathers
// every leaf it reaches, so in a connected world the camera's leaf list stays the same
// wherever it stands and the last marks are reused (/0). /1 makes every call re-mark: a
// call from far outside the world (which returns before locating anything) forgets the
// last list first. Turns of both (/2): each side makes a batch of calls.
void BM_Visibility(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int mode = static_cast<int>(state.range(0));
  const int rooms = 16;
  auto w = LoadRooms(state, rooms);
  if (!w) return;
  WorldRenderer& r = Renderer();
  const float inside[3] = {3 * kRoom + 100, 80, 100}, outside[3] = {-1e6f, 0, 0};
  r.ComputeVisibility(inside);
  const uint32_t stamp0 = r.Visibility().Stamp();
  auto call = [&](bool changing) {
    if (changing) r.ComputeVisibility(outside);
    r.ComputeVisibility(inside);
    benchmark::DoNotOptimize(r.Visibility().Stamp());
  };
  constexpr int kCalls = 2000;
  AlternatingTurns& turns = Turns("visibility");
  turns.UseThreadClock();  // the marking is the renderer's own work on this thread, no GL call
  for (auto _ : state) {
    if (mode < 2) {
      call(mode == 1);
      continue;
    }
    turns.Turn([&] { for (int i = 0; i < kCalls; ++i) call(true); },
               [&] { for (int i = 0; i < kCalls; ++i) call(false); }, kCalls, kCalls);
  }
  if (mode < 2)
    state.counters["restamps_per_call"] =
        static_cast<double>(r.Visibility().Stamp() - stamp0) / static_cast<double>(state.iterations());
  state.counters["camera_leaves"] = static_cast<double>(r.Visibility().CameraLeaves().size());
  Unload(*w);
}
BENCHMARK(BM_Visibility)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Visibility)->Arg(2)->Iterations(21)->Unit(benchmark::kMillisecond);

// A light animation over the trim of every room changes every frame; the bytes the
// animator uploads per frame against re-uploading every page it touches.
void BM_AnimatedLightmaps(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int rooms = static_cast<int>(state.range(0));
  auto w = LoadRooms(state, rooms);
  if (!w) return;
  WorldRenderer& r = Renderer();
  TestFramebuffer fb(160, 90);
  drev::render::WorldOnlyViewParams p;
  p.position[0] = 100;
  p.position[1] = 128;
  p.position[2] = 256;
  p.width = fb.width();
  p.height = fb.height();
  std::vector<drev::assets::LightAnimInfo> states(w->world.light_anims.size());
  p.light_states = &states;
  const auto& animator = r.Animator();
  // A first frame uploads every polygon once; the figures start after it.
  drev::render::DrawWorldOnlyView(r, p);
  const uint64_t texels0 = animator.TexelsUploaded();
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (size_t i = 1; i < states.size(); ++i) states[i] = {frame % 3, (frame + 1) % 3, 0.25f * (frame % 4), 1};
    drev::render::DrawWorldOnlyView(r, p);
    GL().Finish();
  }
  std::set<uint32_t> pages;
  for (const auto& poly : animator.Polys()) pages.insert(poly.page);
  Figures& f = g_figures[rooms];
  f.anim_bytes_per_frame =
      4.0 * static_cast<double>(animator.TexelsUploaded() - texels0) / static_cast<double>(state.iterations());
  f.anim_page_bytes = 4.0 * drev::render::kLightmapPageSize * drev::render::kLightmapPageSize * pages.size();
  state.counters["bytes_per_frame"] = f.anim_bytes_per_frame;
  state.counters["animated_polys"] = static_cast<double>(animator.Polys().size());
  Unload(*w);
}
BENCHMARK(BM_AnimatedLightmaps)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The demo room, prepared once for the benchmarks that draw it.
LoadedWorld* DemoRoom(benchmark::State& state) {
  static std::unique_ptr<LoadedWorld> demo;
  if (!demo) demo = Prepare(DemoWorld(), kDemoWorldName);
  if (!demo) state.SkipWithError("the demo world does not parse");
  return demo.get();
}

drev::render::WorldOnlyViewParams DemoView(const TestFramebuffer& fb) {
  drev::render::WorldOnlyViewParams p;
  p.position[0] = kDemoStart.x;
  p.position[1] = kDemoStart.y;
  p.position[2] = kDemoStart.z;
  p.width = fb.width();
  p.height = fb.height();
  return p;
}

// The demo room at 1280 x 720 from the start point (/1) against a frame that only
// clears colour, depth and stencil (/0); both wait for the frame to finish. /2 takes the
// two in turns.
void BM_DemoFrame(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int mode = static_cast<int>(state.range(0));
  LoadedWorld* demo = DemoRoom(state);
  if (!demo) return;
  if (!LoadIntoRenderer(state, *demo)) return;
  WorldRenderer& r = Renderer();
  r.SetWorldReady(true);
  TestFramebuffer fb(1280, 720);
  drev::render::WorldOnlyViewParams p = DemoView(fb);
  double time = 0;
  // llvmpipe compiles a program's code at its first draws: one frame outside the timing.
  drev::render::DrawWorldOnlyView(r, p);
  GL().Finish();
  auto drawn = [&] {
    p.time = time += 1.0 / 60;
    drev::render::DrawWorldOnlyView(r, p);
    GL().Finish();
  };
  auto clear_only = [&] {
    GL().BindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer());
    GL().Viewport(0, 0, fb.width(), fb.height());
    GL().ClearColor(0, 0, 0, 1);
    GL().DepthMask(GL_TRUE);
    GL().StencilMask(0xFF);
    GL().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    GL().Finish();
  };
  // A clear takes a few milliseconds, most of it waking the rasteriser's threads: each
  // turn's clear side is eight clear-only frames, so one late wake-up does not decide it.
  constexpr int kClears = 8;
  auto clears = [&] {
    for (int k = 0; k < kClears; ++k) clear_only();
  };
  AlternatingTurns& turns = Turns("demo clear");
  for (auto _ : state) {
    if (mode == 0) clear_only();
    else if (mode == 1) drawn();
    else turns.Turn(clears, drawn, kClears, 1);
  }
  Unload(*demo);
}
BENCHMARK(BM_DemoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DemoFrame)->Arg(2)->Iterations(15)->Unit(benchmark::kMillisecond);

// The world program's text with the shadow lookups and the caustics taken out by hand:
// the three shadow calls give fully lit instead, the caustic term is gone.
std::string WorldFragmentWithoutShadowCalls() {
  std::string text = drev::render::EmbeddedShaderSource("world.frag");
  const std::pair<const char*, const char*> cuts[] = {
      {"SpotShadow(v_WorldPos)", "1.0"},
      {"StaticShadowProduct(v_WorldPos)", "1.0"},
      {"SunShadowMul(v_WorldPos)", "1.0"},
      {"if (u_CausticOn != 0) diffuse.rgb *= 1.0 + WaterCaustic(v_WorldPos);", ""}};
  for (const auto& [call, by] : cuts) {
    const size_t at = text.find(call);
    if (at == std::string::npos) return {};
    text.replace(at, std::string(call).size(), by);
  }
  return text;
}

// The demo room with every shadow and the caustics off at 1280 x 720, the world-only view
// (reflection, mirror, both passes): the renderer's own program choice against the same
// pass drawn by a second renderer whose program without them is the hand-edited text, and
// by a third whose program without them is the full program (what every frame drew before
// the program came in feature sets). Turns of the three.
void BM_DemoShadowCode(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  LoadedWorld* demo = DemoRoom(state);
  if (!demo) return;
  const std::string fragment = WorldFragmentWithoutShadowCalls();
  if (fragment.empty()) return state.SkipWithError("the world program no longer calls its shadow lookups by name");
  static drev::render::ProgramLibrary by_hand, full;
  static WorldRenderer* hand_renderer = new WorldRenderer();
  static WorldRenderer* full_renderer = new WorldRenderer();
  const uint32_t hand_program =
      drev::render::BuildProgramVariant("world_by_hand", drev::render::EmbeddedShaderSource("world.vert"),
                                        fragment.c_str(), drev::render::ShaderDialect::kDesktop, false);
  const uint32_t full_program = drev::render::BuildNamedProgramVariant("world", false);
  if (!hand_program || !full_program) return state.SkipWithError("a world program did not build");
  by_hand.Put("world", false, 0, hand_program);
  full.Put("world", false, 0, full_program);
  hand_renderer->SetProgramLibrary(&by_hand);
  full_renderer->SetProgramLibrary(&full);
  WorldRenderer* renderers[3] = {&Renderer(), hand_renderer, full_renderer};
  for (WorldRenderer* r : renderers) {
    if (!r->LoadWorld(demo->world, &demo->textures, demo->archive.c_str(), &demo->vfs, nullptr))
      return state.SkipWithError("load failed");
    r->SetWorldReady(true);
  }
  if (Renderer().DrawFeatures() != 0) return state.SkipWithError("a shadow or caustic input is set");
  TestFramebuffer fb(1280, 720);
  drev::render::WorldOnlyViewParams p = DemoView(fb);
  auto frame = [&](WorldRenderer* r) {
    return [&p, r] {
      drev::render::DrawWorldOnlyView(*r, p);
      GL().Finish();
    };
  };
  for (WorldRenderer* r : renderers) frame(r)();  // llvmpipe compiles at the first draws
  AlternatingTurns& hand = Turns("demo shadow code by hand");
  AlternatingTurns& before = Turns("demo shadow code full");
  for (auto _ : state) {
    hand.Turn(frame(hand_renderer), frame(&Renderer()));
    before.Turn(frame(full_renderer), frame(&Renderer()));
  }
  for (WorldRenderer* r : {hand_renderer, full_renderer}) r->ReleaseWorld();
  Unload(*demo);
}
BENCHMARK(BM_DemoShadowCode)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drev::assets::ScopedQuietAssetLog quiet;
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [rooms, f] : g_figures) {
    if (f.draws > 0)
      std::printf("%2d rooms: %.0f polygons drawn with %.0f draw calls\n", rooms, f.polygons, f.draws);
    if (f.anim_page_bytes > 0)
      std::printf("%2d rooms: animated lightmaps upload %.0f bytes a frame; their pages hold %.0f bytes\n", rooms,
                  f.anim_bytes_per_frame, f.anim_page_bytes);
  }
  for (int rooms : {4, 16}) {
    const std::string bake = "BM_SunMaskBake/" + std::to_string(rooms);
    const std::string load = "BM_SunMaskCacheLoad/" + std::to_string(rooms);
    if (reporter.Has(bake) && reporter.Has(load))
      std::printf("%2d rooms: sun-mask bake %.1f ms, cached load %.3f ms\n", rooms, reporter.Seconds(bake) * 1e3,
                  reporter.Seconds(load) * 1e3);
  }

  auto ratio = [&](const std::string& label, double r, double goal) {
    std::printf("%-66s %8.2f  (goal >= %.2f) %s\n", label.c_str(), r, goal, r >= goal ? "PASS" : "SHORT");
  };
  using drev::bench::PrintTurnsGoal;
  using drev::bench::Ratio;
  const AlternatingTurns& hand = Turns("demo shadow code by hand");
  const AlternatingTurns& before = Turns("demo shadow code full");
  if (hand.Count() > 0)
    std::printf("demo room 1280x720, every shadow off: %.1f ms with the chosen program, %.1f ms with the shadow and "
                "caustic calls taken out by hand, %.1f ms with the full program (medians of the turns)\n",
                hand.MedianSubjectSeconds() * 1e3, hand.MedianBaselineSeconds() * 1e3,
                before.MedianBaselineSeconds() * 1e3);
  std::printf("\nRatios (baseline / measured; higher is better; turns: the median of alternating turns):\n");
  PrintTurnsGoal("Sun masks, 16 rooms: bake vs cached load", Turns("sunmask bake 16"), Ratio::kBaselineOverSubject,
                 20.0);
  PrintTurnsGoal("Sun masks, 16 rooms: one plain read vs cached load", Turns("sunmask read 16"),
                 Ratio::kBaselineOverSubject, 0.5);
  for (const auto& [rooms, f] : g_figures)
    if (f.draws > 0) ratio(std::to_string(rooms) + " rooms: polygons drawn per draw call", f.polygons / f.draws, 4.0);
  // Both start with the bounded walk that locates the camera (up to 2000 nodes); only a
  // changed leaf list re-marks the surfaces.
  PrintTurnsGoal("Visibility: re-marking every call vs unchanged leaf list", Turns("visibility"),
                 Ratio::kBaselineOverSubject, 1.2);
  for (const auto& [rooms, f] : g_figures)
    if (f.anim_bytes_per_frame > 0)
      ratio(std::to_string(rooms) + " rooms: touched page bytes vs animated bytes uploaded a frame",
            f.anim_page_bytes / f.anim_bytes_per_frame, 10.0);
  PrintTurnsGoal("Demo room 1280x720: clear-only frame vs drawn frame", Turns("demo clear"),
                 Ratio::kBaselineOverSubject, 0.05);
  std::printf("\nRatios (measured / baseline; lower is better):\n");
  PrintTurnsGoal("Demo no shadows: chosen program vs the calls cut by hand", hand, Ratio::kSubjectOverBaseline,
                 1.1);
  PrintTurnsGoal("Demo no shadows: chosen program vs the full program", before, Ratio::kSubjectOverBaseline, 1.0);
  benchmark::Shutdown();
  return 0;
}
