// Writes the demo data folder: make_demo_data <folder>.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/demo/demo_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_data <folder>\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
  if (ec) folder = argv[1];
  std::string error;
  if (!drev::test::WriteDemoData(folder, &error)) {
    std::fprintf(stderr, "make_demo_data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
