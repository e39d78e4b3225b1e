#pragma once
// GL benchmarks draw on the offscreen test context; without one they are skipped with
// the reason.
#include <benchmark/benchmark.h>

#include <string>

#include "support/render_core/gl_test_context.h"

namespace drev::bench {

inline bool GLReady(benchmark::State& state) {
  std::string why;
  if (drev::test::EnsureGLTestContext(&why)) return true;
  state.SkipWithError(("no GL: " + why).c_str());
  return false;
}

}  // namespace drev::bench
