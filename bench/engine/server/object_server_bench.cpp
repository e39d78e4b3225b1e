// Object-server figures, each beside a baseline measured in the same run:
//  - HandleToObject against a plain array index;
//  - writing and reading a typical 64-byte update message against memcpy;
//  - creating and removing 10,000 objects (per object, against a malloc/free pair).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/message_buffer.h"
#include "game/drev/server/server_class_registry.h"

namespace {

using namespace drev::compat;

// Nanoseconds per operation of a baseline, run right after the measured loop, so the
// figure and its baseline share the machine's state.
template <typename Fn>
double BaselineNs(int64_t iterations, Fn&& op) {
  // Capped at two million calls to bound the extra time after the measured loop, and kept at one
  // or more so the division below is defined. 300 rounds of 10,000 objects ask for 3,000,000 calls
  // and get 2,000,000.
  int64_t n = iterations < 2000000 ? iterations : 2000000;
  if (n < 1) n = 1;
  auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < n; ++i) op(i);
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(n);
}

// Attaches both figures to the benchmark's own output line. A baseline of zero reports a ratio of
// 0 instead of dividing by it.
void ReportRatio(benchmark::State& state, double measuredNsPerOp, double baselineNsPerOp) {
  state.counters["baseline_ns"] = baselineNsPerOp;
  state.counters["x_baseline"] = baselineNsPerOp > 0 ? measuredNsPerOp / baselineNsPerOp : 0;
}

// Must stay a power of two: the loops wrap their index with & (kObjects - 1), so 4097 becomes 1.
constexpr int kObjects = 4096;

// A server with kObjects live objects and their handles. The table is declared before the server,
// so it is destroyed after it.
struct World {
  ObjectTable table;
  EngineServer server;
  std::vector<ObjectHandle> handles;
  World() {
    SetCurrentTable(&table);
    for (int i = 0; i < kObjects; ++i) {
      ObjectCreateStruct ocs;
      handles.push_back(static_cast<BaseClass*>(server.CreateObject(&BaseClass_ClassRecord, &ocs))->GetHandle());
    }
  }
  ~World() {
    // The world is torn down while the table is still the current one. The current pointer is then
    // cleared, because the table it names is about to be destroyed with this struct.
    server.TeardownWorld();
    SetCurrentTable(nullptr);
  }
};

void BM_HandleToObject(benchmark::State& state) {
  World w;
  size_t i = 0;
  // Timed by hand beside the library's own timing, because the ratio has to be computed inside
  // this function, before the library reports.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    BaseClass* obj = w.server.HandleToObject(w.handles[i++ & (kObjects - 1)]);
    benchmark::DoNotOptimize(obj);
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations());
  // The pointers may all be null since they are loaded and never followed. Going through an index
  // array gives the baseline a first load to match the subject's read from the handle list.
  std::vector<BaseClass*> objects(kObjects, nullptr);
  std::vector<uint32_t> indices(kObjects);
  for (int k = 0; k < kObjects; ++k) indices[k] = static_cast<uint32_t>(k);
  ReportRatio(state, ns, BaselineNs(state.iterations(), [&](int64_t k) {
                BaseClass* obj = objects[indices[k & (kObjects - 1)]];
                benchmark::DoNotOptimize(obj);
              }));
}
BENCHMARK(BM_HandleToObject);

void BM_HandleToObject_BaselineArrayIndex(benchmark::State& state) {
  std::vector<BaseClass*> objects(kObjects);
  // Any distinct non-null value will do, so each slot holds its own address; it is never
  // dereferenced as an object.
  for (auto& o : objects) o = reinterpret_cast<BaseClass*>(&o);
  std::vector<uint32_t> indices(kObjects);
  for (int i = 0; i < kObjects; ++i) indices[i] = static_cast<uint32_t>(i);
  size_t i = 0;
  for (auto _ : state) {
    BaseClass* obj = objects[indices[i++ & (kObjects - 1)]];
    benchmark::DoNotOptimize(obj);
  }
}
BENCHMARK(BM_HandleToObject_BaselineArrayIndex);

// A typical update: object, position, rotation, velocity, flags, a few small fields (64 bytes).
void BM_Message64WriteRead(benchmark::State& state) {
  KRVector pos{1, 2, 3}, vel{4, 5, 6};
  KRRotation rot{0, 0, 0, 1};
  for (auto _ : state) {
    MessageBuffer* w = MessageBuffer::CreateWriter();
    w->WriteObject(0x10005);
    w->WriteVector(pos);
    w->WriteRotation(rot);
    w->WriteVector(vel);
    w->WriteU32(0x2001);
    w->WriteU32(7);
    w->WriteFloat(0.5f);
    w->WriteU16(3);
    w->WriteU8(1);
    w->WriteU8(2);
    // The reads below must follow the order and types of the writes above, since the calls name no
    // fields.
    MessageBuffer* r = w->CloneAsReader();
    ObjectHandle h = r->ReadObject();
    KRVector p = r->ReadVector();
    KRRotation q = r->ReadRotation();
    KRVector v = r->ReadVector();
    uint32_t f = r->ReadU32() + r->ReadU32();
    float x = r->ReadFloat();
    uint32_t small = r->ReadU16() + r->ReadU8() + r->ReadU8();
    // Folds a part of each value read into one result, so that the compiler cannot discard the
    // reads as unused.
    benchmark::DoNotOptimize(h + f + small + p.x + q.w + v.z + x);
    // Reader and writer are released separately in every iteration, so the cost of giving both
    // back is part of the figure.
    r->Release();
    w->Release();
  }
  state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Message64WriteRead);

// The same message with the baseline (a heap buffer filled and read back by memcpy)
// measured in the same run; reports the ratio.
void BM_Message64WriteRead_Ratio(benchmark::State& state) {
  KRVector pos{1, 2, 3};
  KRRotation rot{0, 0, 0, 1};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    MessageBuffer* w = MessageBuffer::CreateWriter();
    w->WriteObject(0x10005);
    w->WriteVector(pos);
    w->WriteRotation(rot);
    w->WriteVector(pos);
    w->WriteU32(0x2001);
    w->WriteU32(7);
    w->WriteFloat(0.5f);
    w->WriteU16(3);
    w->WriteU8(1);
    w->WriteU8(2);
    MessageBuffer* r = w->CloneAsReader();
    uint8_t out[64];
    // Reads the message back in one block, where BM_Message64WriteRead reads field by field. The
    // ratio therefore covers writing by field but not reading by field.
    r->ReadData(out, 64);
    benchmark::DoNotOptimize(out);
    r->Release();
    w->Release();
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations());
  uint8_t src[64], dst[64];
  std::memset(src, 1, sizeof src);
  ReportRatio(state, ns, BaselineNs(state.iterations(), [&](int64_t) {
                // Allocates and frees inside the operation, because the message being compared
                // also creates and releases its buffer each time. The DoNotOptimize between the
                // copies keeps the compiler from merging them into one or dropping the heap block.
                auto* heap = static_cast<uint8_t*>(std::malloc(64));
                std::memcpy(heap, src, 64);
                benchmark::DoNotOptimize(heap);
                std::memcpy(dst, heap, 64);
                benchmark::DoNotOptimize(dst);
                std::free(heap);
              }));
}
BENCHMARK(BM_Message64WriteRead_Ratio);

void BM_Message64_BaselineMemcpy(benchmark::State& state) {
  uint8_t src[64], dst[64];
  std::memset(src, 1, sizeof src);
  for (auto _ : state) {
    auto* heap = static_cast<uint8_t*>(std::malloc(64));  // the message owns one buffer too
    std::memcpy(heap, src, 64);
    benchmark::DoNotOptimize(heap);
    std::memcpy(dst, heap, 64);
    benchmark::DoNotOptimize(dst);
    std::free(heap);
  }
  // Counts the 64 bytes once although they are copied in and out, the same way
  // BM_Message64WriteRead counts its message.
  state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Message64_BaselineMemcpy);

void BM_Create10000ThenRemove(benchmark::State& state) {
  ObjectTable table;
  SetCurrentTable(&table);
  EngineServer server;
  // Sized before the clock starts, so growing the list is not charged to object creation.
  std::vector<ObjectHandle> handles(10000);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (auto& h : handles) {
      ObjectCreateStruct ocs;
      h = static_cast<BaseClass*>(server.CreateObject(&BaseClass_ClassRecord, &ocs))->GetHandle();
    }
    for (ObjectHandle h : handles) server.RemoveObject(h);
    // Both flushes stay inside the timed loop, so work put off by RemoveObject is charged to the
    // iteration that caused it and does not pile up across iterations.
    server.FlushPendingFrees();
    table.FlushRemovals();
  }
  // Divided by the rounds and then by the objects in each: 3 ms per round is 300 ns per object.
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations()) / 10000.0;
  state.SetItemsProcessed(state.iterations() * 10000);
  // The table is a local variable, so the current pointer must not outlive this function.
  SetCurrentTable(nullptr);
  // Baseline per object: allocating, constructing, destroying and freeing the game object alone.
  std::vector<void*> blocks(10000);
  // Each object is freed before the next is allocated, so the allocator can hand the same block
  // out again. BM_Create10000_BaselineMallocFree instead holds all 10,000 at once, as the measured
  // loop does.
  ReportRatio(state, ns, BaselineNs(state.iterations() * 10000, [&](int64_t k) {
                void*& b = blocks[k % 10000];
                b = std::malloc(sizeof(BaseClass));
                // Constructed in place in malloc memory, which is why the destructor is called
                // explicitly before free; delete would not match the allocation.
                new (b) BaseClass();
                benchmark::DoNotOptimize(b);
                static_cast<BaseClass*>(b)->~BaseClass();
                std::free(b);
              }));
}
BENCHMARK(BM_Create10000ThenRemove)->Unit(benchmark::kMillisecond);

void BM_Create10000_BaselineMallocFree(benchmark::State& state) {
  std::vector<void*> blocks(10000);
  for (auto _ : state) {
    for (auto& b : blocks) {
      b = std::malloc(sizeof(BaseClass));
      new (b) BaseClass();
      benchmark::DoNotOptimize(b);
    }
    for (void* b : blocks) {
      static_cast<BaseClass*>(b)->~BaseClass();
      std::free(b);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Create10000_BaselineMallocFree)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's standard main is enough here because the ratios are already attached to the
// results as counters.
BENCHMARK_MAIN();
