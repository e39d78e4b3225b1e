// Writes the demo data folder: make_demo_data <folder> [sentry|patrol] (the room guarded by
// "Guard01" standing or on patrol).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/demo/demo_data.h"

int main(int argc, char** argv) {
  drev::test::DemoGuard guard = drev::test::DemoGuard::kNone;
  if (argc == 3 && std::strcmp(argv[2], "sentry") == 0) guard = drev::test::DemoGuard::kSentry;
  if (argc == 3 && std::strcmp(argv[2], "patrol") == 0) guard = drev::test::DemoGuard::kPatrol;
  if (argc < 2 || argc > 3 || (argc == 3 && guard == drev::test::DemoGuard::kNone)) {
    std::fprintf(stderr, "usage: make_demo_data <folder> [sentry|patrol]\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
  if (ec) folder = argv[1];
  std::string error;
  if (!drev::test::WriteDemoData(folder, &error, guard)) {
    std::fprintf(stderr, "make_demo_data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
