/*
 * Builds REZ archives with a writer, whole or damaged in a chosen way, and checks what RezArchive
 * makes of them. Open turns the directory blocks into a list of entries, Find picks an entry by
 * path and Read fetches its bytes. Structural damage can make Open fail with a reason in the log,
 * while damage to one file's data leaves Open working and only that entry's Read empty. The log is
 * shared by the process, so a test reads the newest line straight after the Open it asks about.
 */
#include "engine/assets/rez_archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/asset_log.h"
#include "support/assets/fuzz.h"
#include "support/assets/rez_writer.h"
#include "support/temp_dir.h"

namespace drev::assets {
namespace {

using test::RezWriter;

class RezArchiveTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes, const std::string& name = "a.rez") {
    dir_.write(name, bytes);
    return (dir_ / name).string();
  }
  test::TempDir dir_;
};

// Holds the shapes the lookups need: nested directories, a file without a type, a file without
// bytes and a directory without files. Adding a file with bytes, or removing one, changes the
// entry count of 4 checked below.
RezWriter SampleWriter() {
  RezWriter w;
  w.AddFile("Worlds/Tex", "DTX", "texture-bytes");
  w.AddFile("Worlds/Level1", "DAT", "world");
  w.AddFile("Sounds/Guns/Shot", "WAV", "riff", 3);
  w.AddFile("Readme", "", "plain");
  w.AddFile("Empty", "TXT", "");
  w.AddDirectory("Nothing");
  return w;
}

TEST_F(RezArchiveTest, FindsEntriesByAnySpellingAndExtension) {
  RezArchive a;
  ASSERT_TRUE(a.Open(Write(SampleWriter().Build())));
  struct Case {
    const char* path;
    const char* expect;  // entry path, or null for none
  };
  // No entry has the type PCX, so worlds/tex.pcx is found only by dropping the extension, as
  // readme.txt is. In worlds.x/tex the dot belongs to the directory, so nothing is dropped. A
  // directory alone, such as worlds, is no entry.
  const Case cases[] = {
      {"worlds/tex.dtx", "Worlds/Tex"},   {"worlds/tex", "Worlds/Tex"},
      {"worlds/tex.pcx", "Worlds/Tex"},   {"Worlds\\Tex.DTX", "Worlds/Tex"},
      {"sounds/guns/shot.wav", "Sounds/Guns/Shot"}, {"readme", "Readme"},
      {"readme.txt", "Readme"},           {"empty.txt", nullptr},
      {"empty", nullptr},                 {"worlds", nullptr},
      {"worlds.x/tex", nullptr},          {"missing.dtx", nullptr},
  };
  for (const Case& c : cases) {
    const RezEntry* e = a.Find(c.path);
    if (!c.expect) {
      EXPECT_EQ(e, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_EQ(e->path, c.expect) << c.path;
  }
  const RezEntry* shot = a.Find("sounds/guns/shot.wav");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(RezTypeToExtension(shot->type_code), "WAV");
  std::vector<uint8_t> bytes = a.Read(*shot);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "riff");
  EXPECT_EQ(a.Entries().size(), 4u);  // the zero-size entry has none
}

TEST_F(RezArchiveTest, DuplicateNamesLaterEntryWinsWithoutExtension) {
  RezWriter w;
  w.AddFile("Tex", "DTX", "first");
  // Both entries have the bare path tex. Each is still reached by its extension, but without one
  // the later entry answers, so the order of these two calls decides the result.
  w.AddFile("Tex", "PCX", "second");
  w.AddFile("a\\b", "TXT", "backslash");
  RezArchive a;
  ASSERT_TRUE(a.Open(Write(w.Build())));
  auto read = [&](const char* p) {
    const RezEntry* e = a.Find(p);
    if (!e) return std::string("<none>");
    auto b = a.Read(*e);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(read("tex.dtx"), "first");
  EXPECT_EQ(read("tex.pcx"), "second");
  EXPECT_EQ(read("tex"), "second");
  EXPECT_EQ(read("a/b.txt"), "backslash");
  EXPECT_EQ(read("A\\B"), "backslash");
}

// The index answers exactly what a scan of every entry answers: the last entry whose
// lower-case path, with or without its type's extension, is the lower-case path asked
// for ('\' as '/'), else the same for the path cut at its first dot when that dot is
// past the first '/'. Hundreds of names that share prefixes, dots, case and lengths
// across the index's word size, asked for in many spellings.
TEST_F(RezArchiveTest, IndexAnswersAsAScanOfEveryEntry) {
  RezWriter w;
  const char* exts[] = {"DTX", "PCX", "", "WAV", "TXT"};
  std::vector<std::string> names;
  // A fixed seed and a generator that wraps at 32 bits give the same names in every run, so a
  // mismatch can be repeated.
  uint32_t seed = 3;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 300; ++i) {
    // The steps below stack up. For i = 26 the name starts as Dir5/Tex and a number, then 26 % 13
    // == 0 puts Set.Old/ in front; i = 0 takes all three additions.
    std::string name = (i % 3 ? "Dir" + std::to_string(i % 7) + "/" : std::string()) + (i % 5 ? "Tex" : "tEX") +
                       std::to_string(next() % 97);
    if (i % 11 == 0) name += ".v" + std::to_string(i % 4);      // a dot in the name itself
    if (i % 13 == 0) name = "Set.Old/" + name;                    // a dot in a directory
    if (i % 17 == 0) name += std::string(next() % 40, 'x');       // lengths around the word size
    w.AddFile(name, exts[next() % 5], "b" + std::to_string(i));
    names.push_back(name);
  }
  // Asked for set.old/tex5x, a lookup that cut at the first dot without regard to the slash would
  // try set and return this entry.
  w.AddFile("Set", "DAT", "what a dotted directory's name must not fall back to");
  RezArchive a;
  ASSERT_TRUE(a.Open(Write(w.Build())));
  auto lower = [](std::string s) {
    for (char& c : s) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The loop does not stop at a match, so the last matching entry wins. An entry without an
  // extension matches by its bare path alone; otherwise it would also answer to a path ending in a
  // dot.
  auto scanExact = [&](const std::string& key) -> const RezEntry* {
    const RezEntry* found = nullptr;
    for (const RezEntry& e : a.Entries()) {
      const std::string p = lower(e.path), ext = lower(RezTypeToExtension(e.type_code));
      if (p == key || (!ext.empty() && p + "." + ext == key)) found = &e;
    }
    return found;
  };
  auto scan = [&](const std::string& asked) -> const RezEntry* {
    const std::string key = lower(asked);
    if (const RezEntry* e = scanExact(key)) return e;
    const size_t dot = key.find('.'), slash = key.find('/');
    // The cut is at the first dot, not the last: tex5.v2.zz is tried as tex5, never as tex5.v2.
    if (dot != std::string::npos && (slash == std::string::npos || slash < dot)) return scanExact(key.substr(0, dot));
    return nullptr;
  };
  int mismatches = 0, found = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string base = names[i];
    std::string upper = base;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string back = base;
    for (char& c : back) c = c == '/' ? '\\' : c;
    for (const std::string& asked : {base, upper, back, base + ".dtx", base + ".WAV", base + ".zz", base + "x",
                                     base.substr(0, base.size() - 1), names[(i * 7) % names.size()] + ".txt"}) {
      const RezEntry* want = scan(asked);
      found += want != nullptr;
      // Pointers are compared, so Find must return the very element of Entries() that the scan
      // chose, not one with equal text. All mismatches are counted, but only the first five are
      // reported.
      if (a.Find(asked) != want && ++mismatches <= 5) ADD_FAILURE() << "asked for " << asked;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(found, 500);  // most spellings name an entry
}

TEST_F(RezArchiveTest, TypeCodeToExtension) {
  EXPECT_EQ(RezTypeToExtension(test::RezTypeCode("DTX")), "DTX");
  EXPECT_EQ(RezTypeToExtension(test::RezTypeCode("AB")), "AB");
  EXPECT_EQ(RezTypeToExtension(0xFF000000u | test::RezTypeCode("WAV")), "WAV");
  EXPECT_EQ(RezTypeToExtension(0x00004142u), "");
}

TEST_F(RezArchiveTest, EdgeFormsThatStillOpen) {
  for (auto damage : {RezWriter::Damage::kHugeKeyCount, RezWriter::Damage::kUnterminatedName}) {
    RezArchive a;
    EXPECT_TRUE(a.Open(Write(SampleWriter().Build(damage)))) << static_cast<int>(damage);
    EXPECT_NE(a.Find("worlds/tex.dtx"), nullptr);
  }
}

TEST_F(RezArchiveTest, RefusesDamagedArchivesWithAReason) {
  struct Case {
    RezWriter::Damage damage;
    const char* log_fragment;
  };
  const Case cases[] = {
      {RezWriter::Damage::kBadMarker, "not a REZ archive"},
      {RezWriter::Damage::kBadVersion, "not a REZ archive"},
      {RezWriter::Damage::kRootPastEnd, "passes the end of the file"},
      {RezWriter::Damage::kSubdirPastEnd, "passes the end of the file"},
      {RezWriter::Damage::kSelfContaining, "contains itself"},
      {RezWriter::Damage::kChildContainsParent, "contains itself"},
      {RezWriter::Damage::kCutFileEntry, "cut off"},
  };
  for (const Case& c : cases) {
    RezArchive a;
    EXPECT_FALSE(a.Open(Write(SampleWriter().Build(c.damage)))) << c.log_fragment;
    // A failed Open must leave nothing half loaded, even if entries were read before the damage
    // was met.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(a.Entries().empty());
    std::string newest = LogRing::Instance().NewestLines(1).at(0);
    EXPECT_NE(newest.find(c.log_fragment), std::string::npos) << newest;
  }
}

TEST_F(RezArchiveTest, FilesCutShortByAnInterruptedCopyFailOnlyTheirOwnReads) {
  // Directory blocks first and the copy stopped inside the last file's data; and a file
  // entry whose size runs past the end of an otherwise whole archive.
  RezWriter w;
  w.AddFile("Worlds/Tex", "DTX", "texture-bytes");
  w.AddFile("Sounds/Shot", "WAV", "riff-riff-riff");
  // The second value of each pair names the damaged file; the other file must still be readable.
  for (auto [damage, cut] : {std::pair{RezWriter::Damage::kLastFileCut, "sounds/shot.wav"},
                             std::pair{RezWriter::Damage::kEntryPastEnd, "worlds/tex.dtx"}}) {
    RezArchive a;
    ASSERT_TRUE(a.Open(Write(w.Build(damage)))) << cut;
    EXPECT_NE(LogRing::Instance().NewestLines(1).at(0).find("cannot be read"), std::string::npos);
    const RezEntry* damaged = a.Find(cut);
    ASSERT_NE(damaged, nullptr);
    EXPECT_TRUE(a.Read(*damaged).empty());
    const char* intact = std::string_view(cut) == "worlds/tex.dtx" ? "sounds/shot.wav" : "worlds/tex.dtx";
    ASSERT_NE(a.Find(intact), nullptr);
    EXPECT_FALSE(a.Read(*a.Find(intact)).empty());
  }
}

TEST_F(RezArchiveTest, DirectoriesSharingOneBlockAreWalkedUnderBothNames) {
  RezWriter w;
  w.AddFile("First/Tex", "DTX", "texture-bytes");
  w.AddFile("Second/Other", "DTX", "unused");
  RezArchive a;
  ASSERT_TRUE(a.Open(Write(w.Build(RezWriter::Damage::kSharedDirectoryBlock))));
  // Both directories lead to the block of First, so second/tex.dtx exists although the writer was
  // given Second/Other. A walk that skipped blocks it had already seen would lose the second path.
  for (const char* path : {"first/tex.dtx", "second/tex.dtx"}) {
    const RezEntry* e = a.Find(path);
    ASSERT_NE(e, nullptr) << path;
    std::vector<uint8_t> bytes = a.Read(*e);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "texture-bytes");
  }
}

TEST_F(RezArchiveTest, SharedBlocksCannotMultiplyTheWalkWithoutBound) {
  RezArchive small;
  // With two names a level, 3 levels give 8 paths to f, and 40 levels would give 2^40, about a
  // million million. No block contains itself here, so the check for loops cannot end the walk; a
  // limit on the total has to.
  ASSERT_TRUE(small.Open(Write(test::BuildDoublingRez(3), "small.rez")));
  EXPECT_NE(small.Find("b/a/b/f"), nullptr);
  RezArchive big;
  EXPECT_FALSE(big.Open(Write(test::BuildDoublingRez(40), "big.rez")));
  EXPECT_NE(LogRing::Instance().NewestLines(1).at(0).find("add up to more than"), std::string::npos);
}

TEST_F(RezArchiveTest, DamagedNamesAreEscapedInTheLog) {
  RezWriter w;
  // Printed raw, the escape byte could drive a terminal and the newline would split the log line.
  // Unprintable bytes must appear as a backslash, x and two hex digits, while printable ones stay
  // as they are.
  w.AddFile("Dir\x1B[2J/na\nme\xFF", "TXT", "some-bytes");
  RezArchive a;
  ASSERT_TRUE(a.Open(Write(w.Build(RezWriter::Damage::kLastFileCut))));
  const std::string line = LogRing::Instance().NewestLines(1).at(0);
  EXPECT_NE(line.find("Dir\\x1B[2J/na\\x0Ame\\xFF"), std::string::npos) << line;
}

TEST_F(RezArchiveTest, DepthLimitAndMissingFile) {
  RezArchive a;
  EXPECT_TRUE(a.Open(Write(test::BuildDeepRez(RezArchive::kMaxDepth), "ok.rez")));
  EXPECT_FALSE(a.Open(Write(test::BuildDeepRez(RezArchive::kMaxDepth + 2), "deep.rez")));
  EXPECT_FALSE(a.Open((dir_ / "absent.rez").string()));
  EXPECT_FALSE(a.Open(Write("short", "short.rez")));
}

TEST_F(RezArchiveTest, LongDirectoryNameOverManyEntriesIsRefused) {
  // Every path repeats its directory's name: a 50000-byte name over 2000 entries
  // would turn a file of about 110 KB into hundreds of MB of paths and keys.
  RezWriter w;
  const std::string dir(50000, 'd');
  for (int i = 0; i < 2000; ++i) w.AddFile(dir + "/f" + std::to_string(i), "TXT", "x");
  RezArchive a;
  EXPECT_FALSE(a.Open(Write(w.Build(), "names.rez")));
  EXPECT_TRUE(a.Entries().empty());
  EXPECT_NE(LogRing::Instance().NewestLines(1).at(0).find("names add up"), std::string::npos);

  // The same name over a few entries is an ordinary archive.
  RezWriter few;
  for (int i = 0; i < 3; ++i) few.AddFile(dir + "/f" + std::to_string(i), "TXT", "x");
  RezArchive b;
  ASSERT_TRUE(b.Open(Write(few.Build(), "few.rez")));
  EXPECT_NE(b.Find(dir + "/f2.txt"), nullptr);
}

TEST_F(RezArchiveTest, NamedPipeIsRefusedWithoutWaiting) {
  // A pipe named like an archive in a scanned folder must not stall the open.
  std::string path = (dir_ / "pipe.rez").string();
  // Opening a pipe for reading normally waits for a writer. None comes here, so an open that
  // waited would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  RezArchive a;
  EXPECT_FALSE(a.Open(path));
  EXPECT_FALSE(a.IsOpen());
}

TEST_F(RezArchiveTest, EveryTruncationAndMutationIsRefusedOrReadSafely) {
  ScopedQuietAssetLog quiet;
  std::string bytes = SampleWriter().Build();
  std::string path = (dir_ / "f.rez").string();
  // Data first, the directory last: every cut damages the directory.
  test::ForEachTruncation(bytes, 400, [&](const std::string& cut) {
    dir_.write("f.rez", cut);
    RezArchive a;
    EXPECT_FALSE(a.Open(path)) << cut.size();
  });
  // Whatever opens reads an entry whole when its data lies inside the file, else not at all.
  auto read_safely = [&](const std::string& file) {
    dir_.write("f.rez", file);
    RezArchive a;
    if (!a.Open(path)) return;
    for (const RezEntry& e : a.Entries()) {
      // The sum is widened to 64 bits first: a damaged offset near the 32-bit limit plus a size
      // could otherwise wrap to a small number and seem to lie inside the file.
      const bool inside = uint64_t{e.offset} + e.size <= file.size();
      EXPECT_EQ(a.Read(e).size(), inside ? e.size : 0u);
    }
  };
  test::ForEachMutation(bytes, 1500, 7, read_safely);
  // Here the directory comes before the data, so a cut can leave an archive that opens with a file
  // incomplete, which the cuts above never do.
  test::ForEachTruncation(SampleWriter().Build(RezWriter::Damage::kLastFileCut), 400, read_safely);
}

}  // namespace
}  // namespace drev::assets
