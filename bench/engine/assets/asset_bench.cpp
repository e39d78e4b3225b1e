// Asset-layer speed, each figure beside a baseline measured in the same run:
// REZ reads against raw pread (the goals in alternating turns of one loop, from an
// archive the benchmark wrote and synced), REZ and folder lookups, world parsing
// against memcpy, DTX decoding against memcpy of the decoded bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "timing_reporter.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/rez_writer.h"
#include "support/assets/world_writer.h"
#include "support/temp_dir.h"

namespace {

using namespace drev::assets;
namespace test = drev::test;

constexpr int kLookupEntries = 10000;

// Writes the file and asks the disk to keep it before anything reads it, so both sides
// of a read ratio find its bytes in the same state.
void WriteSynced(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::fprintf(stderr, "asset bench: could not write %s\n", path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

struct Fixture {
  test::TempDir dir;
  std::string rez_path;
  VFS rez_vfs, folder_vfs;
  RezArchive archive;
  std::vector<std::string> lookup_paths;
  std::vector<uint8_t> world;
  std::map<int, std::vector<uint8_t>> dtx;

  Fixture() {
    test::RezWriter w;
    w.AddFile("Big/Stored1M", "DAT", std::string(1 << 20, 'x'));
    w.AddFile("Big/Stored64K", "DAT", std::string(64 << 10, 'y'));
    for (int i = 0; i < kLookupEntries; ++i) {
      std::string p = "Textures/Set" + std::to_string(i % 50) + "/Tex" + std::to_string(i);
      w.AddFile(p, "DTX", "t");
      lookup_paths.push_back(p + ".dtx");
    }
    rez_path = (dir / "bench.rez").string();
    WriteSynced(rez_path, w.Build());
    rez_vfs.MountArchive(rez_path, 0);
    archive.Open(rez_path);
    for (int i = 0; i < 200; ++i)
      dir.write("folder/Textures/Set" + std::to_string(i % 50) + "/Tex" + std::to_string(i) + ".dtx", "t");
    folder_vfs.MountDirectory((dir / "folder").string(), 0);
    BuildWorld();
    for (uint8_t format : {3, 4, 6}) {
      test::DtxSpec s;
      s.format = format;
      s.width = s.height = 1024;
      s.mips = 11;
      std::string bytes = test::WriteDtx(s);
      dtx[format].assign(bytes.begin(), bytes.end());
    }
  }

  void BuildWorld() {
    test::WorldSpec spec;
    spec.models.clear();
    for (int m = 0; m < 2; ++m) {
      test::ModelSpec model;
      model.name = m ? "VisBSP" : "PhysicsBSP";
      model.polys.assign(90000, test::PolySpec{});
      model.leaves.assign(20000, test::LeafSpec{});
      model.nodes.assign(50000, test::NodeSpec{0, 0, -1, -1});
      model.points.assign(60000, {1, 2, 3, 4, 5, 6});
      spec.models.push_back(model);
    }
    spec.objects.assign(60000, test::SampleObject());
    spec.anims.assign(20, test::LightAnimSpec{});
    std::string bytes = test::WriteWorldV66(spec);
    world.assign(bytes.begin(), bytes.end());
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_RawPread(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const RezEntry* e = F().archive.Find(size == (1 << 20) ? "big/stored1m.dat" : "big/stored64k.dat");
  int fd = ::open(F().rez_path.c_str(), O_RDONLY);
  for (auto _ : state) {
    std::vector<uint8_t> out(size);
    benchmark::DoNotOptimize(::pread(fd, out.data(), size, e->offset));
    benchmark::DoNotOptimize(out.data());
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// The goal figures take the median of five repetitions, interleaved with the rest (a
// slow spell of the shared machine must not land on one side of a ratio alone).
BENCHMARK(BM_RawPread)->Arg(1 << 20)->Arg(64 << 10)->Repetitions(5);

void BM_RezReadFile(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const char* path = size == (1 << 20) ? "Big\\Stored1M.dat" : "Big\\Stored64K.dat";
  for (auto _ : state) {
    std::vector<uint8_t> out = F().rez_vfs.ReadFile(path);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_RezReadFile)->Arg(1 << 20)->Arg(64 << 10)->Repetitions(5);

// REZ reads against pread of the same entry in alternating turns of one loop (each side
// reading 32 times a turn); the file is in the page cache for both from the first turn on.
void BM_RezReadTurns(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const bool big = size == (1 << 20);
  const RezEntry* e = F().archive.Find(big ? "big/stored1m.dat" : "big/stored64k.dat");
  const char* path = big ? "Big\\Stored1M.dat" : "Big\\Stored64K.dat";
  const int fd = ::open(F().rez_path.c_str(), O_RDONLY);
  if (!e || fd < 0) {
    state.SkipWithError("the archive did not open");
    return;
  }
  constexpr int kReads = 32;
  auto pread_side = [&] {
    for (int i = 0; i < kReads; ++i) {
      std::vector<uint8_t> out(size);
      benchmark::DoNotOptimize(::pread(fd, out.data(), size, e->offset));
      benchmark::DoNotOptimize(out.data());
    }
  };
  auto rez_side = [&] {
    for (int i = 0; i < kReads; ++i) {
      std::vector<uint8_t> out = F().rez_vfs.ReadFile(path);
      benchmark::DoNotOptimize(out.data());
    }
  };
  pread_side();  // the same bytes cached for both sides
  rez_side();
  drev::bench::AlternatingTurns& turns = drev::bench::Turns(big ? "rez 1 MiB" : "rez 64 KiB");
  turns.UseThreadClock();  // both sides read on this thread (the page cache's copy is kernel time of it)
  for (auto _ : state) turns.Turn(pread_side, rez_side, kReads, kReads);
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kReads * int64_t(size));
}
BENCHMARK(BM_RezReadTurns)->Arg(1 << 20)->Arg(64 << 10)->Iterations(15)->UseRealTime();

void BM_RezFind(benchmark::State& state) {
  const auto& paths = F().lookup_paths;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F().archive.Find(paths[i]));
    if (++i == paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RezFind)->Repetitions(5);

void BM_VfsExistsRez(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F().rez_vfs.Exists(F().lookup_paths[i]));
    if (++i == 200) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VfsExistsRez);

void BM_VfsExistsFolder(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F().folder_vfs.Exists(F().lookup_paths[i]));
    if (++i == 200) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VfsExistsFolder);

void BM_WorldMemcpy(benchmark::State& state) {
  std::vector<uint8_t> out(F().world.size());
  for (auto _ : state) {
    std::memcpy(out.data(), F().world.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_WorldMemcpy)->Unit(benchmark::kMillisecond);

void BM_WorldParse(benchmark::State& state) {
  for (auto _ : state) {
    WorldFile w;
    benchmark::DoNotOptimize(ParseWorldFile(F().world, w));
    benchmark::DoNotOptimize(w.models.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().world.size()));
}
BENCHMARK(BM_WorldParse)->Unit(benchmark::kMillisecond);

size_t DecodedBytes(int format) {
  DtxTexture t;
  DecodeDtx(F().dtx[format], t);
  size_t n = 0;
  for (const auto& m : t.mips) n += m.rgba.size();
  return n;
}

// The decoded 32-bit texture's bytes copied into a texture of the same levels, each
// level's buffer allocated and filled as the decoder fills a 32-bit level.
void BM_DtxMemcpy(benchmark::State& state) {
  DtxTexture decoded;
  DecodeDtx(F().dtx[3], decoded);
  for (auto _ : state) {
    DtxTexture t;
    t.mips.resize(decoded.mips.size());
    for (size_t i = 0; i < decoded.mips.size(); ++i) {
      const DtxMipLevel& from = decoded.mips[i];
      DtxMipLevel& to = t.mips[i];
      to.width = from.width;
      to.height = from.height;
      to.rgba.assign(from.rgba.begin(), from.rgba.end());
    }
    benchmark::DoNotOptimize(t.mips.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DecodedBytes(3)));
}
BENCHMARK(BM_DtxMemcpy);

void BM_DtxDecode(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const size_t out = DecodedBytes(format);
  for (auto _ : state) {
    DtxTexture t;
    benchmark::DoNotOptimize(DecodeDtx(F().dtx[format], t));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out));
}
BENCHMARK(BM_DtxDecode)->Arg(3)->Arg(4)->Arg(6);

// Folder lookups against REZ lookups of the same 200 paths, in alternating turns.
void BM_ExistsTurns(benchmark::State& state) {
  auto lookups = [](const VFS& vfs) {
    return [&vfs] {
      for (size_t i = 0; i < 200; ++i) benchmark::DoNotOptimize(vfs.Exists(F().lookup_paths[i]));
    };
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("exists");
  for (auto _ : state) turns.Turn(lookups(F().rez_vfs), lookups(F().folder_vfs));
}
BENCHMARK(BM_ExistsTurns)->Iterations(15)->UseRealTime();

// World parsing and DTX decoding against memcpy of the same bytes, in alternating turns.
void BM_DecodeTurns(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));  // 0 world, else the DTX format
  std::vector<uint8_t> copy;
  DtxTexture decoded;
  if (kind != 0) DecodeDtx(F().dtx[3], decoded);
  auto memcpy_side = [&] {
    if (kind == 0) {
      copy.resize(F().world.size());
      std::memcpy(copy.data(), F().world.data(), copy.size());
      benchmark::DoNotOptimize(copy.data());
      return;
    }
    DtxTexture t;  // as BM_DtxMemcpy: each level allocated and filled
    t.mips.resize(decoded.mips.size());
    for (size_t i = 0; i < decoded.mips.size(); ++i) {
      t.mips[i].width = decoded.mips[i].width;
      t.mips[i].height = decoded.mips[i].height;
      t.mips[i].rgba.assign(decoded.mips[i].rgba.begin(), decoded.mips[i].rgba.end());
    }
    benchmark::DoNotOptimize(t.mips.data());
  };
  auto decode_side = [&] {
    if (kind == 0) {
      WorldFile w;
      benchmark::DoNotOptimize(ParseWorldFile(F().world, w));
      return;
    }
    DtxTexture t;
    benchmark::DoNotOptimize(DecodeDtx(F().dtx[kind], t));
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("decode " + std::to_string(kind));
  for (auto _ : state) turns.Turn(memcpy_side, decode_side);
}
BENCHMARK(BM_DecodeTurns)->Arg(0)->Arg(3)->Arg(4)->Arg(6)->Iterations(9)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  drev::bench::TimingReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  // The median of alternating turns with their spread.
  auto turns = [](const char* label, const char* name, const char* what) {
    const std::vector<double> r = drev::bench::Turns(name).Ratios(drev::bench::Ratio::kBaselineOverSubject);
    if (r.empty()) return;
    std::printf("%-46s %8.3f  (%s; median of %zu turns, spread %.3f-%.3f)\n", label,
                drev::bench::AlternatingTurns::Median(r), what, r.size(), r.front(), r.back());
  };
  std::printf("\nRatios (baseline time / measured time; higher is better):\n");
  turns("Folder Exists vs REZ Exists", "exists", "folder / REZ speed");
  turns("World parse vs memcpy", "decode 0", "parse / memcpy speed");
  turns("DTX 32-bit decode vs memcpy of output", "decode 3", "decode / memcpy speed");
  turns("DTX DXT1 decode vs memcpy of output", "decode 4", "decode / memcpy speed");
  turns("DTX DXT5 decode vs memcpy of output", "decode 6", "decode / memcpy speed");
  std::printf("World file size: %.1f MB\n", F().world.size() / 1e6);
  std::printf("\nGoals (read ratios: medians of alternating turns):\n");
  using drev::bench::Ratio;
  drev::bench::PrintTurnsGoal("REZ 1 MiB read vs pread (speed, 1 = as fast)", drev::bench::Turns("rez 1 MiB"),
                              Ratio::kBaselineOverSubject, 0.8);
  drev::bench::PrintTurnsGoal("REZ 64 KiB read vs pread (speed, 1 = as fast)", drev::bench::Turns("rez 64 KiB"),
                              Ratio::kBaselineOverSubject, 0.9);
  if (reporter.Has("BM_RezFind")) {
    double rate = 1e-6 / reporter.Seconds("BM_RezFind");
    drev::bench::PrintGoal("REZ path lookups on one core", rate, "M/s", ">= 10 M/s", rate >= 10);
  }
  benchmark::Shutdown();
  return 0;
}
