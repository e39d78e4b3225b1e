// Cost of turning a report into request bytes: the multipart body and the HTTP request
// text, each next to a plain copy of the same bytes (the least any sender pays).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bug_report_request.h"
#include "tools/http_request.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
  return v;
}

int AppendSink(void* ctx, const void* data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + n);
  return 0;
}

// How the work holds its output: a buffer kept from call to call, or one allocated by
// each call (and freed when the caller is done with it).
enum class Output { kKept, kPerCall };

// Each iteration times the work and a plain copy of the same number of bytes into an
// output held the same way (the least any sender pays); the counter "x_memcpy" is their
// ratio over the run.
template <typename Work>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, Output output, Work&& work) {
  std::vector<uint8_t> src = Bytes(bytes), dst(bytes);
  double work_s = 0, copy_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    work();
    auto t1 = Clock::now();
    if (output == Output::kKept) {
      std::memcpy(dst.data(), src.data(), bytes);
      benchmark::DoNotOptimize(dst.data());
    } else {
      std::string copy(reinterpret_cast<const char*>(src.data()), bytes);
      benchmark::DoNotOptimize(copy.data());
    }
    auto t2 = Clock::now();
    double w = std::chrono::duration<double>(t1 - t0).count();
    work_s += w;
    copy_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["x_memcpy"] = copy_s > 0 ? work_s / copy_s : 0;
}

void BM_MultipartBody(benchmark::State& state) {
  const size_t save = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> save_bytes = Bytes(save), log = Bytes(64 * 1024);
  std::string meta(600, 'm');
  std::string boundary = drev::tools::MakeMultipartBoundary({{save_bytes.data(), save_bytes.size()}});
  std::vector<uint8_t> out;
  RunAgainstMemcpy(state, save + log.size() + meta.size(), Output::kKept, [&] {
    out.clear();
    drev::tools::MultipartWriter w;
    w.Begin(AppendSink, &out, boundary);
    w.AddTextPart("meta", "application/json", meta.data(), meta.size());
    w.AddFilePart("save", "feedback.sav", "application/octet-stream", save_bytes.data(), save_bytes.size());
    w.AddFilePart("log", "log.txt", "application/octet-stream", log.data(), log.size());
    benchmark::DoNotOptimize(w.Finish());
  });
}
BENCHMARK(BM_MultipartBody)->Arg(256 << 10)->Arg(8 << 20)->UseManualTime();

void BM_RequestText(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> body = Bytes(n);
  drev::tools::ParsedUrl url = drev::tools::ParseUrl("https://bugs.example.net/v1/bugs");
  RunAgainstMemcpy(state, n, Output::kPerCall, [&] {
    std::string text = drev::tools::BuildHttpRequest("POST", url, "multipart/form-data; boundary=x",
                                                     "Bearer k", body.data(), body.size());
    benchmark::DoNotOptimize(text.data());
  });
}
BENCHMARK(BM_RequestText)->Arg(256 << 10)->Arg(8 << 20)->UseManualTime();

// The boundary search runs over every attachment once per request.
void BM_BoundarySearch(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data = Bytes(n);
  RunAgainstMemcpy(state, n, Output::kKept, [&] {
    std::string b = drev::tools::MakeMultipartBoundary({{data.data(), data.size()}});
    benchmark::DoNotOptimize(b.data());
  });
}
BENCHMARK(BM_BoundarySearch)->Arg(8 << 20)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
