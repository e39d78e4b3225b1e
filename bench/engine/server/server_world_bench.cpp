// Server-world speed, each figure beside a baseline measured in the same run: one
// server step (tick and replication) with 1% of the objects changing, the replication
// pass against memcmp of the same object bytes, the save of 10,000 objects against
// writing the same bytes as a save does (temporary file, flush, rename, folder flush), and their
// restore against creating the same objects (a restore creates what it reads); the
// restore also beside reading the same bytes and beside the records alone that every
// restored object needs, with and without replication. The goals' ratios are the
// medians of alternating turns of subject and baseline in one loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "timing_reporter.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/obj_rep.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"
#include "support/temp_dir.h"

namespace {

using namespace drev::compat;

class BenchObject : public BaseClass {
 public:
  BenchObject() : BaseClass(OT_MODEL) {}
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    if (id == MID_SAVEOBJECT) {
      static_cast<IKRMessage*>(data)->WriteU32(value);
    } else if (id == MID_LOADOBJECT) {
      value = static_cast<IKRMessage*>(data)->ReadU32();
    }
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
  uint32_t value = 0;
};

const ServerClassRecord kBench = {"BenchObject", &BaseClass_ClassRecord, 0, &ServerClassOps<BenchObject>::Construct,
                                  &ServerClassOps<BenchObject>::Destruct, nullptr, 0, nullptr, sizeof(BenchObject)};
const ServerClassRecord* FindBench(const char* n) { return CompareNoCase(n, "BenchObject") == 0 ? &kBench : nullptr; }
uint32_t CountBench() { return 1; }

// A server world of n objects replicated into a client table.
struct World {
  ObjectTable server, client;
  std::unique_ptr<EngineServer> engine;
  std::vector<ObjectHandle> handles;

  explicit World(int n) {
    ResetReplicationQueues();
    SetupEngineWorlds(&server, &client);
    SetCurrentTable(&server);
    EnableReplication(server);
    engine = std::make_unique<EngineServer>();
    engine->SetClassLookup(&FindBench, &CountBench);
    g_pKRServer = engine.get();
    for (int i = 0; i < n; ++i) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "obj%d", i);
      ocs.pos = KRVector{float(i), 0, 0};
      handles.push_back(engine->CreateObject(&kBench, &ocs)->GetHandle());
    }
    ApplyObjRepMessages(client, nullptr, nullptr);
  }
  ~World() {
    engine->TeardownWorld();
    DisableReplication(server);
    ResetReplicationQueues();
    g_pKRServer = nullptr;
    GetEngineWorlds() = EngineWorlds{};
    SetCurrentTable(nullptr);
  }
  // Moves 1% of the objects.
  void Change(uint64_t step) {
    size_t n = handles.size() / 100;
    for (size_t i = 0; i < n; ++i) {
      KRObject* o = server.Lookup(handles[(step * 37 + i * 101) % handles.size()]);
      o->position.y += 1;
    }
  }
};

void BM_ServerStep(benchmark::State& state) {
  World w(int(state.range(0)));
  uint64_t step = 0;
  for (auto _ : state) {
    ++step;
    w.Change(step);
    ApplyClientWriteBacks(w.server);
    w.engine->Tick();
    w.server.FlushRemovals();
    ReplicateDelta(w.server, step, step / 60.0);
    ApplyObjRepMessages(w.client, nullptr, nullptr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ServerStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One pass after 1% of the objects moved and the client drained the last pass's records.
// Only the pass is timed, by hand: pausing the benchmark's timers costs system calls
// that would be counted against the pass.
void BM_ReplicationPass(benchmark::State& state) {
  World w(int(state.range(0)));
  uint64_t step = 0;
  for (auto _ : state) {
    ++step;
    w.Change(step);
    ApplyObjRepMessages(w.client, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReplicateDelta(w.server, step, 0.0));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReplicationPass)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The goal's ratio: the pass (as above) and memcmp of as many bytes per object, in
// alternating turns of one loop; each turn first moves 1% of the objects and lets the
// client drain the last pass's records, untimed.
void BM_ReplicationTurns(benchmark::State& state) {
  World w(int(state.range(0)));
  const size_t n = size_t(state.range(0)), bytes = ReplicationComparedBytes();
  std::vector<uint8_t> a(n * bytes, 1), b = a;
  uint64_t step = 0;
  auto pass = [&] { benchmark::DoNotOptimize(ReplicateDelta(w.server, step, 0.0)); };
  auto compare = [&] {
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) changed += std::memcmp(a.data() + i * bytes, b.data() + i * bytes, bytes) != 0;
    benchmark::DoNotOptimize(changed);
    benchmark::ClobberMemory();
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns(std::string("replication ") + std::to_string(n));
  for (auto _ : state) {
    ++step;
    w.Change(step);
    ApplyObjRepMessages(w.client, nullptr, nullptr);
    turns.Turn(compare, pass);
  }
}
BENCHMARK(BM_ReplicationTurns)->Arg(1000)->Arg(10000)->Iterations(31)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same pass over an unchanged world, nothing else run between passes: what the
// comparison itself costs with the objects and shadows in the caches.
void BM_ReplicationPassHot(benchmark::State& state) {
  World w(int(state.range(0)));
  uint64_t step = 0;
  ReplicateDelta(w.server, 1, 0.0);
  for (auto _ : state) {
    ++step;
    benchmark::DoNotOptimize(ReplicateDelta(w.server, step, 0.0));
  }
}
BENCHMARK(BM_ReplicationPassHot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Where a warm pass's time goes: the same walk reading, without comparing, the list and
// each object's first line (0), every compared line of the object (1), and of its
// shadow too (2).
void BM_ReplicationReach(benchmark::State& state) {
  World w(int(state.range(0)));
  ReplicateDelta(w.server, 1, 0.0);
  for (auto _ : state) benchmark::DoNotOptimize(TouchReplicationLines(w.server, int(state.range(1))));
}
BENCHMARK(BM_ReplicationReach)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The lower bound of change detection: comparing the same number of bytes per object as
// a pass compares, between two arrays.
void BM_MemcmpObjects(benchmark::State& state) {
  const size_t n = size_t(state.range(0)), bytes = ReplicationComparedBytes();
  std::vector<uint8_t> a(n * bytes, 1), b = a;
  for (auto _ : state) {
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) changed += std::memcmp(a.data() + i * bytes, b.data() + i * bytes, bytes) != 0;
    benchmark::DoNotOptimize(changed);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
// The pass's goal figures are the median of three repetitions of each, like the save's.
BENCHMARK(BM_MemcmpObjects)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(3);

constexpr int kSaveObjects = 10000;
// The goals' figures, and those they are set beside, are the median of three
// repetitions: a flush to the disk takes from 2 to 17 ms here, from one moment to the next.

struct SaveFixture {
  drev::test::TempDir dir;
  std::string path = (dir / "bench.sav").string();
  size_t bytes = 0;
};
SaveFixture& SF() {
  static SaveFixture f;
  return f;
}

KRRESULT SaveAll(World& w) {
  std::vector<ObjectLink> links(w.handles.size());
  for (size_t i = 0; i < links.size(); ++i) {
    links[i].handle = w.handles[i];
    links[i].next = i + 1 < links.size() ? &links[i + 1] : nullptr;
  }
  ObjectList list{links.data(), uint32_t(links.size())};
  return w.engine->SaveObjects(SF().path.c_str(), &list, 0, 1);
}

// The save file the baselines and restores read, made here when the save benchmark did
// not run first (a filtered run).
SaveFixture& SavedFile() {
  SaveFixture& f = SF();
  if (f.bytes == 0) {
    World w(kSaveObjects);
    if (SaveAll(w) == KR_OK) {
      std::error_code ec;
      f.bytes = size_t(std::filesystem::file_size(f.path, ec));
      if (ec) f.bytes = 0;
    }
  }
  return f;
}

void BM_SaveObjects(benchmark::State& state) {
  World w(kSaveObjects);
  for (auto _ : state) {
    if (SaveAll(w) != KR_OK) state.SkipWithError("save failed");
  }
  FILE* f = std::fopen(SF().path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  SF().bytes = size_t(std::ftell(f));
  std::fclose(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SF().bytes));
}
BENCHMARK(BM_SaveObjects)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The folder of a file synced, as a save syncs it after its rename.
void SyncFolder(const std::filesystem::path& file) {
  const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The same bytes written as every save is: to a temporary file, flushed to the disk,
// renamed over the old one, the folder flushed.
void BM_WriteSameBytesDurably(benchmark::State& state) {
  std::vector<uint8_t> data(SavedFile().bytes ? SF().bytes : 1 << 20, 7);
  std::string path = (SF().dir / "raw.bin").string(), tmp = path + ".tmp";
  for (auto _ : state) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, data.data(), data.size()) != ssize_t(data.size())) state.SkipWithError("write");
    if (::fsync(fd) != 0) state.SkipWithError("fsync");
    ::close(fd);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) state.SkipWithError("rename");
    SyncFolder(path);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_WriteSameBytesDurably)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The goal's ratio: the save and the same bytes written durably, in alternating turns.
void BM_SaveTurns(benchmark::State& state) {
  World w(kSaveObjects);
  if (SaveAll(w) != KR_OK) {
    state.SkipWithError("save failed");
    return;
  }
  std::error_code ec;
  std::vector<uint8_t> data(size_t(std::filesystem::file_size(SF().path, ec)), 7);
  const std::string path = (SF().dir / "raw.bin").string(), tmp = path + ".tmp";
  bool failed = false;
  auto write = [&] {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    failed |= ::write(fd, data.data(), data.size()) != ssize_t(data.size());
    failed |= ::fsync(fd) != 0;
    ::close(fd);
    failed |= std::rename(tmp.c_str(), path.c_str()) != 0;
    SyncFolder(path);
  };
  auto save = [&] { failed |= SaveAll(w) != KR_OK; };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("save");
  for (auto _ : state) turns.Turn(write, save);
  if (failed) state.SkipWithError("a write or save failed");
}
BENCHMARK(BM_SaveTurns)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes written into the page cache only.
void BM_WriteSameBytes(benchmark::State& state) {
  std::vector<uint8_t> data(SavedFile().bytes ? SF().bytes : 1 << 20, 7);
  std::string path = (SF().dir / "raw.bin").string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, data.data(), data.size()) != ssize_t(data.size())) state.SkipWithError("write");
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

// The saved objects' names, made before any timing (a restore copies them from the file).
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < kSaveObjects; ++i) n.push_back("obj" + std::to_string(i));
    return n;
  }();
  return names;
}

// What a restore cannot do without: creating the same objects of the same class, each
// replicated as it appears, with nothing read.
void BM_CreateSameObjects(benchmark::State& state) {
  World w(0);
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    for (int i = 0; i < kSaveObjects; ++i) {
      ObjectCreateStruct ocs;
      std::memcpy(ocs.name, names[i].c_str(), names[i].size() + 1);
      ocs.pos = KRVector{float(i), 0, 0};
      w.engine->CreateObject(&kBench, &ocs);
    }
    state.PauseTiming();
    w.engine->TeardownWorld();
    ResetReplicationQueues();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateSameObjects)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The part of creating those objects that no restore can leave out, alone: each game
// object allocated, zeroed and constructed, and its record allocated into the object
// table, with (1) or without (0) the creation records replication sends for every new
// object. No class lookup, no game messages, no list of active objects, nothing read.
void BM_CreateRecordsOnly(benchmark::State& state) {
  World w(0);
  if (state.range(0) == 0) DisableReplication(w.server);
  const std::vector<std::string>& names = Names();
  std::vector<BaseClass*> games(kSaveObjects);
  const KRRotation rotation;
  for (auto _ : state) {
    for (int i = 0; i < kSaveObjects; ++i) {
      void* memory = std::malloc(kBench.objectSize);
      std::memset(memory, 0, kBench.objectSize);
      kBench.construct(memory);
      games[i] = static_cast<BaseClass*>(memory);
      const KRVector position{float(i), 0, 0};
      ObjectHandle h = w.server.Allocate(OT_MODEL, names[i].c_str(), &position, &rotation);
      w.server.Lookup(h)->gameObject = games[i];
      games[i]->SetHandle(h);
    }
    state.PauseTiming();
    for (BaseClass* game : games) {
      kBench.destruct(game);
      std::free(game);
    }
    w.server.Clear();
    ResetReplicationQueues();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateRecordsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Restores of the saved objects into an empty world, each torn down untimed; with
// replication off, what restoring costs beside the replication of what it creates.
void TimeRestores(benchmark::State& state, bool replicated) {
  const std::string save = SavedFile().path;
  World w(0);
  if (!replicated) DisableReplication(w.server);
  for (auto _ : state) {
    if (w.engine->RestoreObjects(save.c_str(), 0, 0) != KR_OK) {
      state.SkipWithError("restore failed");
      break;
    }
    state.PauseTiming();
    w.engine->TeardownWorld();
    if (replicated) ResetReplicationQueues();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SF().bytes));
}

void BM_RestoreObjects(benchmark::State& state) { TimeRestores(state, true); }
BENCHMARK(BM_RestoreObjects)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same restore into a world that does not replicate, and creating the same objects
// there.
void BM_RestoreObjectsUnreplicated(benchmark::State& state) { TimeRestores(state, false); }
BENCHMARK(BM_RestoreObjectsUnreplicated)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_CreateSameObjectsUnreplicated(benchmark::State& state) {
  World w(0);
  DisableReplication(w.server);
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    for (int i = 0; i < kSaveObjects; ++i) {
      ObjectCreateStruct ocs;
      std::memcpy(ocs.name, names[i].c_str(), names[i].size() + 1);
      ocs.pos = KRVector{float(i), 0, 0};
      w.engine->CreateObject(&kBench, &ocs);
    }
    state.PauseTiming();
    w.engine->TeardownWorld();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateSameObjectsUnreplicated)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The goal's ratio: a restore of the saved objects and creating the same objects (same
// class, names and places as the save holds), each into an empty world, in alternating
// turns of one loop; the world is torn down after each side, untimed. Replicated (1),
// as the program runs, or not (0). Both sides run wholly on this thread (the file read
// too, in the kernel): they are timed on its CPU clock, so time the loaded machine gives
// other programs falls on neither.
void BM_RestoreTurns(benchmark::State& state) {
  const bool replicated = state.range(0) != 0;
  const std::string save = SavedFile().path;
  World w(0);
  if (!replicated) DisableReplication(w.server);
  const std::vector<std::string>& names = Names();
  auto create = [&] {
    for (int i = 0; i < kSaveObjects; ++i) {
      ObjectCreateStruct ocs;
      std::memcpy(ocs.name, names[i].c_str(), names[i].size() + 1);
      ocs.pos = KRVector{float(i), 0, 0};
      w.engine->CreateObject(&kBench, &ocs);
    }
  };
  bool failed = false;
  auto restore = [&] { failed |= w.engine->RestoreObjects(save.c_str(), 0, 0) != KR_OK; };
  auto timed = [&](auto&& work) {
    const double t0 = drev::bench::ThreadSeconds();
    work();
    const double seconds = drev::bench::ThreadSeconds() - t0;
    w.engine->TeardownWorld();
    // The table hands slots out in turn: without this each side would take the next 10,000
    // slots, and the side whose slots lay highest would pay for the replication shadows'
    // growth up to them (a deterministic spike every few turns, on either side). Each side
    // starts from the first slot, as in a freshly loaded world.
    w.server.Clear();
    if (replicated) ResetReplicationQueues();
    return seconds;
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns(replicated ? "restore" : "restore unreplicated");
  for (auto _ : state) {
    double created, restored;
    if (turns.Count() % 2 == 0) {
      created = timed(create);
      restored = timed(restore);
    } else {
      restored = timed(restore);
      created = timed(create);
    }
    turns.Add(created, restored);
  }
  if (failed) state.SkipWithError("restore failed");
}
BENCHMARK(BM_RestoreTurns)->Arg(1)->Arg(0)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadSameBytes(benchmark::State& state) {
  std::vector<uint8_t> data(SavedFile().bytes ? SF().bytes : 1 << 20);
  for (auto _ : state) {
    int fd = ::open(SF().path.c_str(), O_RDONLY);
    ssize_t n = ::read(fd, data.data(), data.size());
    benchmark::DoNotOptimize(n);
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond)->Repetitions(3);


}  // namespace

int main(int argc, char** argv) {
  using drev::bench::Ratio;
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"1000", "10000"}) {
    std::string step = std::string("BM_ServerStep/") + n;
    if (reporter.Has(step)) std::printf("Server step, %5s objects, 1%% changing: %10.1f us\n", n, reporter.Seconds(step) * 1e6);
    std::string hot = std::string("BM_ReplicationPassHot/") + n;
    if (reporter.Has(hot)) std::printf("Replication pass, %5s objects, caches warm: %10.1f us\n", n, reporter.Seconds(hot) * 1e6);
  }
  // Per object with warm caches: reaching it, reading its compared lines, its shadow's,
  // and what the comparison itself adds on top of the reads.
  for (const char* n : {"1000", "10000"}) {
    const std::string at = std::string("BM_ReplicationReach/") + n + "/";
    const std::string hot = std::string("BM_ReplicationPassHot/") + n;
    if (!reporter.Has(at + "2") || !reporter.Has(hot)) continue;
    const double per = 1e9 / std::atof(n);
    const double r0 = reporter.Seconds(at + "0") * per, r1 = reporter.Seconds(at + "1") * per,
                 r2 = reporter.Seconds(at + "2") * per, pass = reporter.Seconds(hot) * per;
    std::printf("Pass per object, %5s objects: reach %.1f ns, object's lines +%.1f, shadow's lines +%.1f, "
                "compare +%.1f = %.1f ns\n",
                n, r0, r1 - r0, r2 - r1, pass - r2, pass);
  }
  // The pass's goal ratio beside the same pass with nothing changed, nothing drained
  // between passes: what the 1% records and the client's drain of them add.
  for (const char* n : {"1000", "10000"}) {
    const std::string hot = std::string("BM_ReplicationPassHot/") + n, base = std::string("BM_MemcmpObjects/") + n;
    if (reporter.Has(hot) && reporter.Has(base))
      std::printf("Replication pass, %5s objects, nothing changed, caches warm, vs memcmp: %.2f x\n", n,
                  reporter.Seconds(hot) / reporter.Seconds(base));
  }
  std::printf("Save file size: %.2f MB\n", SF().bytes / 1e6);
  // Each goal: how many times the baseline's time the path takes.
  auto times = [&](const char* label, const char* base, const char* subject) {
    if (reporter.Has(base) && reporter.Has(subject))
      std::printf("%-58s %10.3f x\n", label, reporter.Seconds(subject) / reporter.Seconds(base));
  };
  times("Save 10,000 objects vs a plain write (no flush, no rename)", "BM_WriteSameBytes", "BM_SaveObjects");
  times("Restore 10,000 objects vs their records alone, replicated", "BM_CreateRecordsOnly/1", "BM_RestoreObjects");
  times("Restore not replicated vs read of the same bytes", "BM_ReadSameBytes", "BM_RestoreObjectsUnreplicated");
  times("Records alone, replicated, vs read of the same bytes", "BM_ReadSameBytes", "BM_CreateRecordsOnly/1");
  times("Records alone, not replicated, vs read of the same bytes", "BM_ReadSameBytes", "BM_CreateRecordsOnly/0");
  times("Restore 10,000 objects vs read of the same bytes", "BM_ReadSameBytes", "BM_RestoreObjects");
  {
    const std::vector<double> r = drev::bench::Turns("restore unreplicated").Ratios(Ratio::kSubjectOverBaseline);
    if (!r.empty())
      std::printf("%-58s %10.3f x  turns %zu, spread %.3f-%.3f\n", "Restore vs creating the same objects, neither replicated",
                  drev::bench::AlternatingTurns::Median(r), r.size(), r.front(), r.back());
  }  std::printf("\nGoals (time against the baseline's, medians of alternating turns):\n");
  using drev::bench::PrintTurnsGoal;
  for (const char* n : {"1000", "10000"})
    PrintTurnsGoal(std::string("Replication pass vs memcmp, ") + n + " objects",
                   drev::bench::Turns(std::string("replication ") + n), Ratio::kSubjectOverBaseline, 2);
  PrintTurnsGoal("Save 10,000 objects vs write of the same bytes", drev::bench::Turns("save"),
                 Ratio::kSubjectOverBaseline, 2);
  PrintTurnsGoal("Restore 10,000 objects vs creating the same objects", drev::bench::Turns("restore"),
                 Ratio::kSubjectOverBaseline, 1.5);
  benchmark::Shutdown();
  return 0;
}
