// One reader's libFuzzer target (fuzz_<reader>): the reader is fixed at build time.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const drev::fuzz::Reader* reader = [] {
    const drev::fuzz::Reader* r = drev::fuzz::FindReader(DREV_FUZZ_READER);
    if (!r) {
      std::fprintf(stderr, "no fuzz driver for reader %s\n", DREV_FUZZ_READER);
      std::abort();
    }
    return r;
  }();
  reader->drive(data, size);
  return 0;
}
