// Fuzz driver for the sprite reader:
//   sprite_fuzz [iterations] [seed]     mutates writer output
//   sprite_fuzz --replay file...        feeds files as they are
//   sprite_fuzz --seeds dir             writes seed inputs (a corpus)
// With -DDREV_LIBFUZZER and -fsanitize=fuzzer it is a libFuzzer target.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/core/sprite_file.h"
#include "support/assets/fuzz.h"
#include "support/render_core/sprite_writer.h"

namespace {

using drev::render::SpriteFile;

void Feed(const uint8_t* data, size_t size) {
  // Copy into a buffer of exactly the input's size, so that sanitizer builds catch any
  // read past it.
  std::vector<uint8_t> bytes(data, data + size);
  SpriteFile s;
  const bool ok = SpriteFile::Parse(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &s);
  if (ok != !s.frames.empty()) std::abort();
  size_t total = 20;
  for (const std::string& name : s.frames) {
    if (name.empty() || name.size() > drev::render::kSpriteMaxNameLength) std::abort();
    total += 2 + name.size();
  }
  if (ok && total > size) std::abort();
  if (s.frames.size() > drev::render::kSpriteMaxFrames) std::abort();
}

std::vector<std::string> Seeds() {
  using drev::test::SpriteSpec;
  return {drev::test::WriteSprite({std::nullopt, 10, {"Sfx\\Flame\\F0.dtx", "Sfx\\Flame\\F1.dtx"}}),
          drev::test::WriteSprite({3u, 24, {"a", std::string(1024, 'b'), "c"}}),
          drev::test::WriteSprite({1u, 5, {"only"}})};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Feed(data, size);
  return 0;
}
#else
int main(int argc, char** argv) {
  return drev::test::RunStandaloneFuzz(argc, argv, "sprite", Seeds(), &Feed, 100000);
}
#endif
