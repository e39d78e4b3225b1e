// Writes the demo data folder: make_demo_data <folder> [sentry|patrol|searcher|roused] [effects]
// [clerk] [treeless] (the room guarded by "Guard01" standing, on patrol, sent to search or on
// patrol until the player's shot rouses it; with the
// mission's lens flare, rain and barrel; with the clerk "Clerk01" and its alarm and panic nodes;
// with the annex's "PhysicsBSP" stored as polygons without a tree).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/demo/demo_data.h"

int main(int argc, char** argv) {
  drev::test::DemoGuard guard = drev::test::DemoGuard::kNone;
  bool effects = false, clerk = false, treeless = false, bad = argc < 2;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "sentry") == 0 && guard == drev::test::DemoGuard::kNone) {
      guard = drev::test::DemoGuard::kSentry;
    } else if (std::strcmp(argv[i], "patrol") == 0 && guard == drev::test::DemoGuard::kNone) {
      guard = drev::test::DemoGuard::kPatrol;
    } else if (std::strcmp(argv[i], "searcher") == 0 && guard == drev::test::DemoGuard::kNone) {
      guard = drev::test::DemoGuard::kSearcher;
    } else if (std::strcmp(argv[i], "roused") == 0 && guard == drev::test::DemoGuard::kNone) {
      guard = drev::test::DemoGuard::kRoused;
    } else if (std::strcmp(argv[i], "effects") == 0 && !effects) {
      effects = true;
    } else if (std::strcmp(argv[i], "clerk") == 0 && !clerk) {
      clerk = true;
    } else if (std::strcmp(argv[i], "treeless") == 0 && !treeless) {
      treeless = true;
    } else {
      bad = true;
    }
  }
  if (bad) {
    std::fprintf(stderr, "usage: make_demo_data <folder> [sentry|patrol|searcher|roused] [effects] [clerk] [treeless]\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
  if (ec) folder = argv[1];
  std::string error;
  if (!drev::test::WriteDemoData(folder, &error, guard, effects, clerk, treeless)) {
    std::fprintf(stderr, "make_demo_data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
