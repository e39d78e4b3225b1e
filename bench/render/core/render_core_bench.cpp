// Renderer-core speed on this machine's GL, each figure beside a baseline from the same
// run: building every variant program cold (compile, link, cache write) against loading
// them from the program-binary cache; making textures from decoded DTX levels through the
// texture manager against the same bytes uploaded with plain glTexSubImage2D into the
// same kind of storage.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/assets/dtx_texture.h"
#include "gl_ready.h"
#include "render/core/gl_functions.h"
#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shader_sources.h"
#include "render/core/texture_manager.h"
#include "support/assets/dtx_writer.h"
#include "support/render_core/gl_test_context.h"
#include "support/temp_dir.h"
#include "timing_reporter.h"

namespace {

using drev::render::GL;
using drev::render::GLFunctions;

// Builds every variant program from its embedded texts plus a comment naming `nonce`.
// Mesa keeps its own cache of compiled shaders keyed by the text: a new nonce makes a
// build truly cold, the same nonce again finds the program-binary cache.
void BuildAll(int64_t nonce) {
  const std::string tail = "\n// build " + std::to_string(nonce) + "\n";
  for (const drev::render::VariantProgramSpec& s : drev::render::VariantPrograms()) {
    const std::string vs = std::string(drev::render::EmbeddedShaderSource(s.vertex_file)) + tail;
    const std::string fs = std::string(drev::render::EmbeddedShaderSource(s.fragment_file)) + tail;
    GL().DeleteProgram(drev::render::BuildProgramVariant(s.name, vs.c_str(), fs.c_str(),
                                                         drev::render::ShaderDialect::kDesktop, false));
  }
  GL().Finish();
}

drev::test::TempDir& CacheDir() {
  static drev::test::TempDir dir;
  return dir;
}

void BM_ProgramsColdBuild(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const std::filesystem::path folder = CacheDir() / "cold";
  drev::render::SetProgramBinaryCacheFolder(folder.string());
  // Mesa's shader cache lives on disk across runs: the nonces start from the clock so a
  // second run of this program does not find the first run's builds there.
  static int64_t nonce = std::chrono::system_clock::now().time_since_epoch().count();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
    BuildAll(++nonce);
  }
}
BENCHMARK(BM_ProgramsColdBuild)->Unit(benchmark::kMillisecond);

void BM_ProgramsFromBinaryCache(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const std::filesystem::path folder = CacheDir() / "warm";
  drev::render::SetProgramBinaryCacheFolder(folder.string());
  BuildAll(-1);  // fills the cache
  const uint32_t before = drev::render::GetProgramBuildStats().compiled;
  for (auto _ : state) BuildAll(-1);
  if (drev::render::GetProgramBuildStats().compiled != before) state.SkipWithError("cache missed");
}
BENCHMARK(BM_ProgramsFromBinaryCache)->Unit(benchmark::kMillisecond);

const drev::assets::DtxTexture& Dtx(int size) {
  static std::map<int, drev::assets::DtxTexture> cache;
  auto it = cache.find(size);
  if (it != cache.end()) return it->second;
  drev::test::DtxSpec spec;
  spec.format = 4;  // DXT1 on disk; both sides upload the decoded RGBA levels
  spec.width = spec.height = static_cast<uint16_t>(size);
  spec.mips = 1;
  for (int s = size; s > 1; s /= 2) ++spec.mips;
  const std::string bytes = drev::test::WriteDtx(spec);
  drev::assets::DtxTexture t;
  drev::assets::DecodeDtx(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), t);
  return cache.emplace(size, std::move(t)).first->second;
}

int64_t LevelBytes(const drev::assets::DtxTexture& t) {
  int64_t n = 0;
  for (const auto& level : t.mips) n += static_cast<int64_t>(level.rgba.size());
  return n;
}

// Seconds spent by each side of the paired upload benchmark, over all its repetitions.
struct PairedUpload {
  double manager = 0, plain = 0;
  int64_t iterations = 0;
};
std::map<int, PairedUpload>& PairedUploads() {
  static std::map<int, PairedUpload> results;
  return results;
}

// The same decoded levels uploaded with plain glTexSubImage2D into immutable storage.
void PlainUpload(const drev::assets::DtxTexture& dtx) {
  const GLFunctions& gl = GL();
  GLuint t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
  gl.TextureStorage2D(t, static_cast<GLsizei>(dtx.mips.size()), GL_RGBA8, dtx.width, dtx.height);
  for (size_t i = 0; i < dtx.mips.size(); ++i)
    gl.TextureSubImage2D(t, static_cast<GLint>(i), 0, 0, static_cast<GLsizei>(dtx.mips[i].width),
                         static_cast<GLsizei>(dtx.mips[i].height), GL_RGBA, GL_UNSIGNED_BYTE, dtx.mips[i].rgba.data());
  gl.Finish();
  gl.DeleteTextures(1, &t);
}

// The texture manager and the plain upload take turns within one loop (each going first
// every other time), so the changing load of this shared machine falls on both alike; an
// upload takes only tens of microseconds, and two separate runs disagreed by half.
void BM_DtxUploadPaired(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const int size = static_cast<int>(state.range(0));
  const drev::assets::DtxTexture& dtx = Dtx(size);
  drev::render::TextureManager textures;
  using Clock = std::chrono::steady_clock;
  auto manager_upload = [&] {
    const uint32_t t = textures.CreateFromDtx(dtx, false, false);
    GL().Finish();
    textures.Delete(t);
  };
  PairedUpload& result = PairedUploads()[size];
  bool manager_first = true;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    if (manager_first) manager_upload(); else PlainUpload(dtx);
    const Clock::time_point t1 = Clock::now();
    if (manager_first) PlainUpload(dtx); else manager_upload();
    const Clock::time_point t2 = Clock::now();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    result.manager += manager_first ? first : second;
    result.plain += manager_first ? second : first;
    manager_first = !manager_first;
  }
  result.iterations += state.iterations();
  state.SetBytesProcessed(state.iterations() * 2 * LevelBytes(dtx));
}
BENCHMARK(BM_DtxUploadPaired)->Arg(256)->Arg(1024)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [size, r] : PairedUploads()) {
    if (r.iterations == 0 || r.manager <= 0 || r.plain <= 0) continue;
    const double mb = static_cast<double>(LevelBytes(Dtx(size))) * static_cast<double>(r.iterations) / 1e6;
    std::printf("DTX %dx%d with mips: texture manager %.0f MB/s, glTexSubImage2D %.0f MB/s\n", size, size,
                mb / r.manager, mb / r.plain);
  }
  auto line = [](const std::string& label, double r, double goal) {
    std::printf("%-52s %8.2f  (goal >= %.2f) %s\n", label.c_str(), r, goal, r >= goal ? "PASS" : "SHORT");
  };
  std::printf("\nRatios (baseline time / measured time; higher is better):\n");
  if (reporter.Has("BM_ProgramsColdBuild") && reporter.Has("BM_ProgramsFromBinaryCache"))
    line("Program binary cache hit vs cold build (7 programs)",
         reporter.Seconds("BM_ProgramsColdBuild") / reporter.Seconds("BM_ProgramsFromBinaryCache"), 4.0);
  for (const auto& [size, r] : PairedUploads()) {
    if (r.iterations == 0 || r.manager <= 0 || r.plain <= 0) continue;
    line("DTX upload " + std::to_string(size) + " vs glTexSubImage2D of the same bytes", r.plain / r.manager, 0.9);
  }
  benchmark::Shutdown();
  return 0;
}
