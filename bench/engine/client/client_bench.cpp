// Engine client speed, each figure beside a baseline measured in the same run:
// particle update and snapshot extraction in ns per particle against a plain loop over
// an array of the same particles doing the same arithmetic (goal: within 3x); PCX and
// font decoding in MB/s of decoded pixels against memcpy of those pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/client/bitmap_font.h"
#include "engine/client/client_stores.h"
#include "engine/client/pcx_decoder.h"
#include "engine/client/snapshot_extract.h"
#include "engine/client/surface.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "timing_reporter.h"

namespace {

using namespace drev::compat;
namespace test = drev::test;

constexpr int kSystems = 4;
constexpr uint32_t kPerSystem = 4096;
// 4 systems of 4096 give 16384 particles, the divisor that main uses to turn a pass's time into
// time per particle.
constexpr uint32_t kParticles = kSystems * kPerSystem;
constexpr float kDt = 1.0f / 60.0f;

// State shared by the four particle benchmarks: the systems inside ClientStores, a flat copy of
// their particles for the baselines, and the snapshot that both extraction benchmarks fill. The
// update benchmarks move the particles in place, so positions carry over from one benchmark to the
// next.
struct ParticleFixture {
  ObjectTable table;
  std::vector<KRObject*> systems;
  std::vector<KRParticle> plain;  // the same particles in one array
  drev::engine::RenderSnapshot snapshot;
  drev::engine::Frustum frustum;

  ParticleFixture() {
    table.Reset();
    SetCurrentTable(&table);
    ClientStores& stores = ClientStores::Instance();
    stores.ResetForTest();
    stores.SetSystemCapForTest(kPerSystem);
    for (int s = 0; s < kSystems; ++s) {
      KRObject* o = table.Lookup(table.Allocate(OT_PARTICLESYSTEM, "bench", nullptr, nullptr));
      stores.SetupParticleSystem(o, "Tex/Spark.dtx", -100.0f, 0, 1.0f);
      const KRVector lo{-500, -500, -500}, hi{500, 500, 500}, vlo{-10, 0, -10}, vhi{10, 50, 10};
      const KRVector clo{0, 0, 0}, chi{255, 255, 255};
      // The last two values are lifetimes so long that no particle expires however many steps run,
      // since the per-particle figures rely on a constant count. At 1e9 neighbouring floats lie 64
      // apart, so subtracting 1/60 leaves the value unchanged.
      stores.AddParticles(o, kPerSystem, lo, hi, vlo, vhi, clo, chi, 1e9f, 2e9f);
      systems.push_back(o);
      // Copied by walking the system's list, so the array starts with the same values. The copied
      // next pointers still refer to the original particles and the plain loops do not follow
      // them.
      for (const KRParticle* p = stores.FindParticleSystem(o)->head; p; p = p->next) plain.push_back(*p);
    }
    // A frustum holding the whole cloud wherever the update benchmark has let it fall.
    for (int i = 0; i < 6; ++i) {
      // Two planes for each axis: i / 2 picks the axis and i % 2 the direction, so i = 3 gives a
      // normal of -1 along y.
      frustum[i] = {};
      frustum[i].normal[i / 2] = i % 2 ? -1.0f : 1.0f;
      frustum[i].distance = -std::numeric_limits<float>::max();
    }
  }
};

// Built on the first call. Each benchmark calls this before its timed loop, so the construction is
// not measured.
ParticleFixture& Particles() {
  static ParticleFixture f;
  return f;
}

void BM_ParticleUpdatePlainLoop(benchmark::State& state) {
  std::vector<KRParticle>& v = Particles().plain;
  for (auto _ : state) {
    // The same -100 that the fixture passes to SetupParticleSystem; one step changes the vertical
    // velocity by about -1.67. Velocity is updated before position, so the move already uses the
    // new velocity.
    const float dv = kDt * -100.0f;
    for (KRParticle& p : v) {
      p.velocity.y += dv;
      p.pos.x += kDt * p.velocity.x;
      p.pos.y += kDt * p.velocity.y;
      p.pos.z += kDt * p.velocity.z;
      p.lifetime -= kDt;
      // Keeps the expiry test in the loop although nothing acts on its result; without it the
      // compiler could drop the comparison.
      benchmark::DoNotOptimize(p.lifetime > 0);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleUpdatePlainLoop);

void BM_ParticleUpdate(benchmark::State& state) {
  // Called only for its effect: the first call fills the stores that the loop then updates.
  Particles();
  for (auto _ : state) {
    ClientStores::Instance().UpdateParticleSystems(kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleUpdate);

void BM_ParticleExtractPlainLoop(benchmark::State& state) {
  ParticleFixture& f = Particles();
  // The position and the colour factors repeat what BM_ParticleExtract sets on its entries, so
  // both loops do the same arithmetic.
  const KRVector at{1, 2, 3};
  const float c[4] = {1, 0.5f, 0.25f, 1};
  for (auto _ : state) {
    // Clearing a vector keeps its capacity, so after the first pass the push_back calls no longer
    // allocate.
    f.snapshot.particles.clear();
    for (const KRParticle& p : f.plain) {
      const KRVector world = at + p.pos;
      f.snapshot.particles.push_back({world, 4.0f * p.size, p.color.x / 255.0f * c[0], p.color.y / 255.0f * c[1],
                                      p.color.z / 255.0f * c[2], c[3] * p.alpha});
    }
    benchmark::DoNotOptimize(f.snapshot.particles.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleExtractPlainLoop);

void BM_ParticleExtract(benchmark::State& state) {
  ParticleFixture& f = Particles();
  for (auto _ : state) {
    f.snapshot.Clear();
    for (KRObject* o : f.systems) {
      drev::engine::RenderSnapshotEntry& e = f.snapshot.AddEntry();
      e.position = {1, 2, 3};
      e.colour[1] = 0.5f;
      e.colour[2] = 0.25f;
      ExtractSnapshotEntry(*o, e, f.snapshot, false, &f.frustum, 1);
    }
    benchmark::DoNotOptimize(f.snapshot.particles.data());
  }
  // Culled particles would mean less work divided by the same kParticles, and so a figure that
  // looks too fast. The check sees the snapshot left by the last pass.
  if (f.snapshot.particles.size() != kParticles) state.SkipWithError("particles were culled");
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleExtract);

// A 640 x 480 interface image of flat areas and gradients (what menus hold).
std::string MenuPcx(uint8_t planes) {
  test::PcxSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.planes = planes;
  // Bytes go row by row and, within a row, plane by plane, as PCX stores scanlines. The upper half
  // holds runs of 64 equal bytes: column 130 in plane 1 gives 2 * 20 + 1 = 41. The lower half
  // changes at every column, so it has no runs. The largest value is 182, below 0xC0, from where
  // PCX must code even a single byte as a run.
  for (uint32_t row = 0; row < 480; ++row)
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t col = 0; col < 640; ++col)
        spec.data.push_back(static_cast<uint8_t>(row < 240 ? (col / 64) * 20 + plane : (col + row) & 0x7F));
  return test::WritePcx(spec);
}

// 1,228,800 bytes. The number is also part of the benchmark name that main looks up.
constexpr size_t kScreenBytes = 640 * 480 * 4;

void BM_DecodedPixelsMemcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> src(bytes / 4, 0x11223344u), dst(bytes / 4);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// The arguments become name suffixes, /1228800 and /131072. Main looks the results up by these
// names, so a changed size must be changed there too or the comparison is silently left out.
BENCHMARK(BM_DecodedPixelsMemcpy)->Arg(kScreenBytes)->Arg(8 * 256 * 16 * 4);

void BM_PcxDecode(benchmark::State& state) {
  const std::string file = MenuPcx(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    // A new surface for each iteration, so memory allocated for the pixels counts as part of
    // decoding.
    Surface s;
    benchmark::DoNotOptimize(DecodePcx(reinterpret_cast<const uint8_t*>(file.data()), file.size(), s));
    benchmark::DoNotOptimize(s.pixels.data());
  }
  // Counts decoded pixels and not file bytes, which makes the one-plane and three-plane figures
  // comparable with each other and with memcpy.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenBytes));
}
BENCHMARK(BM_PcxDecode)->Arg(1)->Arg(3);

// A font list of eight fonts, each a 256 x 16 glyph strip in PCX.
struct FontFixture {
  std::vector<uint8_t> list;
  std::string strip;
  FontFixture() {
    test::PcxSpec spec;
    spec.width = 256;
    spec.height = 16;
    // One block of three columns in every five is lit, and the pattern shifts with the row: row 0
    // lights columns 0 to 2, then leaves 12 dark.
    for (uint32_t row = 0; row < 16; ++row)
      for (uint32_t col = 0; col < 256; ++col) spec.data.push_back(((col / 3 + row) % 5) ? 0 : 200);
    strip = test::WritePcx(spec);
    std::vector<test::FontRecordSpec> records;
    for (int i = 0; i < 8; ++i)
      records.push_back(test::FontRecordForStrip("Fonts/Font" + std::to_string(i) + ".pcx", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 9));
    const std::string bytes = test::WriteFontFile(records);
    list.assign(bytes.begin(), bytes.end());
  }
};

void BM_FontDecode(benchmark::State& state) {
  static FontFixture f;
  // Ignores the path and hands out the same strip from memory, so no disk access enters the timing
  // while each font still gets a bitmap to decode.
  auto reader = [](const std::string&, std::vector<uint8_t>& out) {
    out.assign(f.strip.begin(), f.strip.end());
    return true;
  };
  for (auto _ : state) benchmark::DoNotOptimize(LoadFontsFromBytes(f.list, reader));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(8 * 256 * 16 * 4));
}
BENCHMARK(BM_FontDecode);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // Prints nothing when a filter left out either benchmark. Both times are for a whole pass:
  // 49,152 ns against 16,384 ns gives 3.00 against 1.00 ns per particle, a ratio of 3.00 that
  // still passes.
  auto perParticle = [&](const char* label, const char* base, const char* subject) {
    if (!reporter.Has(base) || !reporter.Has(subject)) return;
    const double b = reporter.Nanoseconds(base) / kParticles, s = reporter.Nanoseconds(subject) / kParticles;
    const double r = s / b;
    std::printf("%-44s %6.2f ns/particle vs %6.2f plain: %5.2fx  (goal <= 3x) %s\n", label, s, b, r,
                r <= 3.0 ? "PASS" : "SHORT");
  };
  auto throughput = [&](const char* label, const char* base, const char* subject, double bytes) {
    if (!reporter.Has(base) || !reporter.Has(subject)) return;
    // Megabytes here are 1e6 bytes. The byte count cancels out of the ratio, which is the
    // baseline's time over the subject's, so higher is better, unlike in perParticle.
    const double mb = bytes / reporter.Seconds(subject) / 1e6, memcpyMb = bytes / reporter.Seconds(base) / 1e6;
    std::printf("%-44s %8.0f MB/s vs memcpy %8.0f MB/s: %.3f of memcpy\n", label, mb, memcpyMb, mb / memcpyMb);
  };
  throughput("PCX decode, 640x480 palette", "BM_DecodedPixelsMemcpy/1228800", "BM_PcxDecode/1", kScreenBytes);
  throughput("PCX decode, 640x480 three planes", "BM_DecodedPixelsMemcpy/1228800", "BM_PcxDecode/3", kScreenBytes);
  throughput("Font list decode, 8 PCX strips", "BM_DecodedPixelsMemcpy/131072", "BM_FontDecode", 8 * 256 * 16 * 4);
  perParticle("Particle update", "BM_ParticleUpdatePlainLoop", "BM_ParticleUpdate");
  perParticle("Particle snapshot extraction", "BM_ParticleExtractPlainLoop", "BM_ParticleExtract");
  benchmark::Shutdown();
  return 0;
}
