// Fuzz target for the open + decode path. Built with clang's -fsanitize=fuzzer
// it is a libFuzzer target; otherwise it runs the inputs named on its command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  drev::test::video::FuzzOneInput(data, size);
  return 0;
}

#if !defined(CINEDECK_LIBFUZZER)
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    std::printf("%s: done\n", argv[i]);
  }
  return 0;
}
#endif
