// Runs with the program's counting operator new/delete linked in.
#include "app/base/alloc_stats.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>

namespace drev::engine {
namespace {

// Storing each block here makes it escape, so the compiler cannot drop the new/delete pair.
void* volatile g_sink = nullptr;

class AllocStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAllocStatsEnabledForTest(true);
    AllocCounts drop[kAllocTagCount];
    TakeAllocCounts(drop);
  }
  void TearDown() override { SetAllocStatsEnabledForTest(false); }
  static AllocCounts Take(AllocTag tag) {
    AllocCounts c[kAllocTagCount];
    TakeAllocCounts(c);
    return c[tag];
  }
};

TEST_F(AllocStatsTest, SwitchFollowsTunable) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"0", false}, {"0x", false}, {"", false},
               {"1", true},      {"yes", true}};
  for (const Case& c : cases) {
    SetAllocStatsEnabledForTest(false);
    if (c.value) {
      ::setenv("VORLEN_ALLOC_STATS", c.value, 1);
    } else {
      ::unsetenv("VORLEN_ALLOC_STATS");
    }
    InitAllocStats();
    EXPECT_EQ(AllocStatsEnabled(), c.on) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("VORLEN_ALLOC_STATS");
}

TEST_F(AllocStatsTest, CountsPerThreadTag) {
  uint8_t before = SetAllocThreadTag(kAllocProduce);
  Take(kAllocProduce);
  int* a = new int(1);
  g_sink = a;
  char* z1 = static_cast<char*>(::operator new(0));
  char* z2 = static_cast<char*>(::operator new(0));
  int* arr = new (std::nothrow) int[4];
  g_sink = arr;
  delete static_cast<int*>(nullptr);
  AllocCounts produce = Take(kAllocProduce);
  SetAllocThreadTag(kAllocServer);
  delete a;  // allocated under "produce", freed under "srv"
  ::operator delete(z1);
  ::operator delete(z2);
  delete[] arr;
  AllocCounts server = Take(kAllocServer);
  RestoreAllocThreadTag(before);

  EXPECT_NE(z1, nullptr);
  EXPECT_NE(z1, z2);
  EXPECT_EQ(produce.allocations, 4u);
  EXPECT_EQ(produce.bytes, sizeof(int) + 4 * sizeof(int));  // zero-byte blocks count 0
  EXPECT_EQ(produce.frees, 0u);
  EXPECT_EQ(server.allocations, 0u);
  EXPECT_EQ(server.frees, 4u);
}

TEST_F(AllocStatsTest, TagIsPerThreadAndScoped) {
  uint8_t seen_in_thread = 99;
  {
    AllocTagScope scope(kAllocRender);
    std::thread t([&] {
      seen_in_thread = SetAllocThreadTag(kAllocOther);  // a new thread starts at "other"
    });
    t.join();
    EXPECT_EQ(SetAllocThreadTag(kAllocRender), kAllocRender);
  }
  EXPECT_EQ(seen_in_thread, kAllocOther);
  EXPECT_EQ(SetAllocThreadTag(kAllocOther), kAllocOther);
}

TEST_F(AllocStatsTest, NothingCountedWhenOff) {
  SetAllocStatsEnabledForTest(false);
  AllocTagScope scope(kAllocRender);
  Take(kAllocRender);
  std::string* s = new std::string(100, 'x');
  g_sink = s;
  delete s;
  AllocCounts c = Take(kAllocRender);
  EXPECT_EQ(c.allocations + c.bytes + c.frees, 0u);
}

TEST_F(AllocStatsTest, ReportLineAndReset) {
  {
    AllocTagScope scope(kAllocServer);
    volatile char* p = static_cast<char*>(::operator new(2048));
    ::operator delete(const_cast<char*>(p));
  }
  testing::internal::CaptureStdout();
  ReportAllocStats();
  ReportAllocStats();
  std::string out = testing::internal::GetCapturedStdout();
  size_t second = out.find('\n') + 1;
  std::string first_line = out.substr(0, second);
  EXPECT_NE(first_line.find("| srv n=1 b=2.0KiB f=1 |"), std::string::npos) << first_line;
  // Capturing allocates under "other", so only the tags left alone are certain zeros.
  EXPECT_EQ(out.substr(second).rfind("[perf-alloc] produce n=0 b=0.0KiB f=0 | srv n=0 b=0.0KiB "
                                     "f=0 | rwork n=0 b=0.0KiB f=0 | other n=",
                                     0),
            0u)
      << out;
  EXPECT_NE(out.find(" (window)\n"), std::string::npos);

  SetAllocStatsEnabledForTest(false);
  testing::internal::CaptureStdout();
  ReportAllocStats();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// What is allocated and freed inside a driver call counts as the driver's, per tag, and
// not as the tag's own; the marks nest, and a new thread starts outside any.
TEST_F(AllocStatsTest, DriverCallsCountApart) {
  AllocTagScope scope(kAllocRender);
  AllocCounts drop[kAllocTagCount];
  TakeAllocCounts(drop, drop);
  void* ours = ::operator new(100);
  g_sink = ours;
  void* driver_b = nullptr;
  {
    DriverCallScope outer;
    void* driver_a = ::operator new(30);
    g_sink = driver_a;
    {
      DriverCallScope inner;
      driver_b = ::operator new(10);
      g_sink = driver_b;
    }
    ::operator delete(driver_a);
  }
  ::operator delete(driver_b);  // freed by our code
  AllocCounts mine[kAllocTagCount], driver[kAllocTagCount];
  TakeAllocCounts(mine, driver);
  ::operator delete(ours);
  EXPECT_EQ(mine[kAllocRender].allocations, 1u);
  EXPECT_EQ(mine[kAllocRender].bytes, 100u);
  EXPECT_EQ(mine[kAllocRender].frees, 1u);
  EXPECT_EQ(driver[kAllocRender].allocations, 2u);
  EXPECT_EQ(driver[kAllocRender].bytes, 40u);
  EXPECT_EQ(driver[kAllocRender].frees, 1u);

  // The mark is the calling thread's: a thread started during a driver call is outside one.
  DriverCallScope during;
  std::thread([] {
    AllocTagScope tag(kAllocServer);
    void* p = ::operator new(8);
    g_sink = p;
    ::operator delete(p);
  }).join();
  TakeAllocCounts(mine, driver);
  EXPECT_EQ(mine[kAllocServer].allocations, 1u);
  EXPECT_EQ(driver[kAllocServer].allocations, 0u);
}

[[gnu::noinline]] void AllocateFromTheNamedSite(int n) {
  for (int i = 0; i < n; ++i) {
    void* p = ::operator new(64);
    g_sink = p;
    ::operator delete(p);
  }
}

// With the call-site record on, the report names the caller of the window's allocations
// per tag (our code's and the driver's apart) and starts the next window empty.
TEST_F(AllocStatsTest, SiteReportNamesTheCallerPerTag) {
  SetAllocSitesEnabledForTest(true);
  ReportAllocStats();  // an empty window to begin with
  {
    AllocTagScope scope(kAllocServer);
    AllocateFromTheNamedSite(5);
  }
  {
    AllocTagScope scope(kAllocRender);
    DriverCallScope driver;
    AllocateFromTheNamedSite(3);
  }
  testing::internal::CaptureStdout();
  ReportAllocStats();
  const std::string first = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ReportAllocStats();
  const std::string second = testing::internal::GetCapturedStdout();
  SetAllocSitesEnabledForTest(false);

  auto line_of = [](const std::string& out, const std::string& head) {
    const size_t at = out.find(head);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  const std::string srv = line_of(first, "[perf-alloc-site] srv n=5 ");
  const std::string gl = line_of(first, "[perf-alloc-site] rwork in-gl n=3 ");
  EXPECT_NE(srv.find("AllocateFromTheNamedSite"), std::string::npos) << first;
  EXPECT_NE(gl.find("AllocateFromTheNamedSite"), std::string::npos) << first;
  EXPECT_NE(first.find("| in-gl produce n=0 srv n=0 rwork n=3 b=0.2KiB other n="), std::string::npos) << first;
  EXPECT_NE(first.find("| srv n=5 b=0.3KiB f=5 |"), std::string::npos) << first;
  EXPECT_EQ(second.find("[perf-alloc-site] srv"), std::string::npos) << second;
  EXPECT_EQ(second.find("[perf-alloc-site] rwork"), std::string::npos) << second;
}

// The sanitizers' allocators abort on huge requests. GCC names them with __SANITIZE_*__,
// clang (before 16) only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DREV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DREV_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifndef DREV_SANITIZER_ALLOCATOR
TEST_F(AllocStatsTest, FailedAllocationRunsNewHandlerThenThrows) {
  static int handler_calls = 0;
  handler_calls = 0;
  std::set_new_handler([] {
    ++handler_calls;
    std::set_new_handler(nullptr);  // give up on the next failure
  });
  AllocTagScope scope(kAllocRender);
  Take(kAllocRender);
  const size_t huge = SIZE_MAX / 2;
  bool threw = false;
  try {
    void* volatile p = ::operator new(huge);
    ::operator delete(p);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  void* nothrow = ::operator new(huge, std::nothrow);
  AllocCounts c = Take(kAllocRender);
  std::set_new_handler(nullptr);
  EXPECT_TRUE(threw);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(nothrow, nullptr);
  EXPECT_EQ(c.allocations, 0u);  // failures are not counted
}
#endif

}  // namespace
}  // namespace drev::engine
