#include "engine/assets/rez_archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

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
      {RezWriter::Damage::kEntryPastEnd, "passes the end of the file"},
      {RezWriter::Damage::kSubdirPastEnd, "passes the end of the file"},
      {RezWriter::Damage::kSelfContaining, "contains itself"},
      {RezWriter::Damage::kChildContainsParent, "contains itself"},
      {RezWriter::Damage::kCutFileEntry, "cut off"},
  };
  for (const Case& c : cases) {
    RezArchive a;
    EXPECT_FALSE(a.Open(Write(SampleWriter().Build(c.damage)))) << c.log_fragment;
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(a.Entries().empty());
    std::string newest = LogRing::Instance().NewestLines(1).at(0);
    EXPECT_NE(newest.find(c.log_fragment), std::string::npos) << newest;
  }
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
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  RezArchive a;
  EXPECT_FALSE(a.Open(path));
  EXPECT_FALSE(a.IsOpen());
}

TEST_F(RezArchiveTest, OverlappingDirectoryBlocksAreRefused) {
  // A root block that lists the same subdirectory block under many names would
  // otherwise be walked once per name.
  RezWriter w;
  w.AddFile("Dir/A", "TXT", "x");
  std::string bytes = w.Build();
  RezArchive good;
  ASSERT_TRUE(good.Open(Write(bytes, "good.rez")));
  // The archive opens; now corrupt the subdirectory's block offset to point one
  // byte into the root block, which overlaps it.
  uint32_t root_offset;
  std::memcpy(&root_offset, bytes.data() + 131, 4);
  uint32_t overlap = root_offset + 1;
  std::memcpy(&bytes[root_offset + 4], &overlap, 4);
  RezArchive bad;
  EXPECT_FALSE(bad.Open(Write(bytes, "bad.rez")));
}

TEST_F(RezArchiveTest, EveryTruncationAndMutationIsRefusedOrReadSafely) {
  ScopedQuietAssetLog quiet;
  std::string bytes = SampleWriter().Build();
  std::string path = (dir_ / "f.rez").string();
  test::ForEachTruncation(bytes, 400, [&](const std::string& cut) {
    dir_.write("f.rez", cut);
    RezArchive a;
    EXPECT_FALSE(a.Open(path)) << cut.size();
  });
  test::ForEachMutation(bytes, 1500, 7, [&](const std::string& m) {
    dir_.write("f.rez", m);
    RezArchive a;
    if (!a.Open(path)) return;
    for (const RezEntry& e : a.Entries()) {
      EXPECT_LE(uint64_t{e.offset} + e.size, m.size());
      EXPECT_EQ(a.Read(e).size(), e.size);
    }
  });
}

}  // namespace
}  // namespace drev::assets
