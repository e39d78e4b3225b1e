/*
 * Checks the sprite parser on files built in memory, both the full parse and the shortcut that
 * reads just the first frame name. The two must agree on success and on that name for the same
 * bytes. A parse succeeds once one good name is read; later damage merely shortens the list.
 */
#include "render/core/sprite_file.h"

#include <gtest/gtest.h>

#include "support/render_core/sprite_writer.h"

namespace drev::render {
namespace {

using drev::test::SpriteSpec;
using drev::test::WriteSprite;

bool ParseText(const std::string& bytes, SpriteFile* out) {
  return SpriteFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

TEST(SpriteFileTest, ReadsNamesUpToTheFrameCountOrTheFirstBadEntry) {
  struct Case {
    const char* what;
    SpriteSpec spec;
    bool ok;
    std::vector<std::string> frames;
  };
  const std::string long_name(1025, 'x');
  // The optional last two numbers of a spec pick a name by index and override its stored length:
  // 1, 0 zeroes the second name and leaves "a", while 0, 0 spoils the first and the whole parse
  // fails.
  const Case cases[] = {
      {"well formed", {std::nullopt, 12, {"Tex\\A.dtx", "Tex\\B.dtx"}}, true, {"Tex\\A.dtx", "Tex\\B.dtx"}},
      {"more names than frames", {1u, 12, {"one", "two"}}, true, {"one"}},
      {"count 3, two names", {3u, 12, {"a", "b"}}, true, {"a", "b"}},
      {"name of 1025 ends the list", {3u, 12, {"a", long_name, "c"}}, true, {"a"}},
      {"name of 1024 is kept", {1u, 12, {std::string(1024, 'y')}}, true, {std::string(1024, 'y')}},
      {"zero length ends the list", {3u, 12, {"a", "b"}, 1, 0}, true, {"a"}},
      {"length beyond the file", {2u, 12, {"a", "b"}, 1, 60}, true, {"a"}},
      {"first name malformed", {2u, 12, {"a", "b"}, 0, 0}, false, {}},
      {"count 4097", {4097u, 12, {"a"}}, false, {}},
      {"count 0", {0u, 12, {"a"}}, false, {}},
      {"no names", {1u, 12, {}}, false, {}},
  };
  for (const Case& c : cases) {
    SpriteFile s;
    // Old contents must not survive, even when the parse fails.
    s.frames = {"stale"};
    EXPECT_EQ(ParseText(WriteSprite(c.spec), &s), c.ok) << c.what;
    EXPECT_EQ(s.frames, c.frames) << c.what;
    // The frame rate is read before the count is judged.
    EXPECT_EQ(s.frame_rate, 12u) << c.what;
    // The first frame alone, read into a name that held a longer one, answers the same.
    std::string first(2000, 'z');
    const std::string bytes = WriteSprite(c.spec);
    EXPECT_EQ(SpriteFile::ParseFirstFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &first), c.ok)
        << c.what;
    EXPECT_EQ(first, c.frames.empty() ? std::string() : c.frames.front()) << c.what;
  }
}

TEST(SpriteFileTest, ShortFilesAreRefusedWithoutReadingPastTheirEnd) {
  const std::string bytes = WriteSprite({2u, 7, {"frame0", "frame1"}});
  for (size_t n = 0; n < bytes.size(); ++n) {
    // Each prefix lives in a buffer of exactly its size, so a read past it is caught by
    // the sanitizer builds.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    SpriteFile s;
    const bool ok = SpriteFile::Parse(prefix.empty() ? nullptr : prefix.data(), n, &s);
    // 20 header bytes, a 2-byte length and the 6 letters of "frame0" make 28. From there on a cut
    // inside the second name still parses.
    EXPECT_EQ(ok, n >= 20 + 2 + 6) << n;
    std::string first;
    EXPECT_EQ(SpriteFile::ParseFirstFrame(prefix.empty() ? nullptr : prefix.data(), n, &first), ok) << n;
    // The rate is complete after 8 bytes, so it is filled in even where the parse fails.
    EXPECT_EQ(s.frame_rate, n >= 8 ? 7u : 0u) << n;
  }
}

}  // namespace
}  // namespace drev::render
