/*
 * Checks the virtual file system that joins archives, folders and files held in memory under one
 * set of lower-case paths with forward slashes. A path is normalised, then looked for among the
 * memory files and after them in the mounts, from the highest priority down; when an archive
 * cannot deliver its copy whole, the next mount is asked. ListFiles and ReadAllVersions look at
 * the mounts alone. The fixture turns writers and files into paths that can be mounted, and each
 * test mounts its own set.
 */
#include "engine/assets/vfs.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "app/base/log.h"
#include "support/assets/byte_writer.h"
#include "support/alloc_counting.h"
#include "support/assets/rez_writer.h"
#include "support/temp_dir.h"

namespace drev::assets {
namespace {

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(VfsPathTest, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Leading slashes go, runs of them become one, and a trailing one is kept. Dot segments stay in
  // place, so refusing them is left to the lookup in a mount. The byte C4 is unchanged, as only
  // ASCII letters are lowered.
  const Case cases[] = {
      {"Textures\\Foo.DTX", "textures/foo.dtx"}, {"/textures//foo.dtx", "textures/foo.dtx"},
      {"textures/foo.dtx", "textures/foo.dtx"}, {"\\\\a\\\\b\\", "a/b/"},
      {"a/./../B", "a/./../b"},                 {"", ""},
      {"//", ""},                               {"\xC4Z", "\xC4z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeVFSPath(c.in), c.out) << c.in;
    // The longest result, textures/foo.dtx, has exactly 16 characters and fills this buffer. The
    // returned length marks the end, not a terminator, so a longer case would need more room here.
    char into[16];
    const size_t n = NormalizeVFSPathInto(c.in, into, sizeof into);
    ASSERT_NE(n, SIZE_MAX) << c.in;
    EXPECT_EQ(std::string(into, n), c.out) << c.in;
  }
  // One more character than the room: refused; exactly the room: whole.
  char room[4];
  // The room is measured against the result, not the input: the second path below is six
  // characters long but needs only four once its leading slashes are gone.
  EXPECT_EQ(NormalizeVFSPathInto("//AB\\CD", room, sizeof room), SIZE_MAX);
  ASSERT_EQ(NormalizeVFSPathInto("//AB\\C", room, sizeof room), 4u);
  EXPECT_EQ(std::string(room, 4), "ab/c");
}

class VfsTest : public ::testing::Test {
 protected:
  std::string Archive(const std::string& name, const test::RezWriter& w) { return Archive(name, w.Build()); }
  std::string Archive(const std::string& name, const std::string& bytes) {
    dir_.write(name, bytes);
    return (dir_ / name).string();
  }
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(dir_ / name);
    return (dir_ / name).string();
  }
  test::TempDir dir_;
  VFS vfs_;
};

TEST_F(VfsTest, PriorityOrderAndMountOrder) {
  test::RezWriter a, b, c;
  a.AddFile("Shared", "TXT", "from-a");
  b.AddFile("Shared", "TXT", "from-b");
  c.AddFile("Shared", "TXT", "from-c");
  ASSERT_TRUE(vfs_.MountArchive(Archive("a.rez", a), 5));
  ASSERT_TRUE(vfs_.MountArchive(Archive("b.rez", b), 5));
  EXPECT_EQ(Text(vfs_.ReadFile("shared.txt")), "from-a");  // equal priority: mounted first wins
  ASSERT_TRUE(vfs_.MountArchive(Archive("c.rez", c), 9));
  EXPECT_EQ(Text(vfs_.ReadFile("SHARED.TXT")), "from-c");
  // The order is that of the search: priority 9 first, then the two at 5 in the order they were
  // mounted.
  auto all = vfs_.ReadAllVersions("shared.txt");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Text(all[0]), "from-c");
  EXPECT_EQ(Text(all[1]), "from-a");
  EXPECT_EQ(Text(all[2]), "from-b");
}

TEST_F(VfsTest, OverridesShadowReadsButNotListsOrVersions) {
  dir_.write("data/Attributes/Weapons.txt", "disk");
  ASSERT_TRUE(vfs_.MountDirectory(Folder("data"), 0));
  std::vector<uint8_t> first = test::ToBytes("one"), second = test::ToBytes("two");
  vfs_.AddMemoryFile("Attributes\\Weapons.TXT", std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(Text(vfs_.ReadFile("attributes/weapons.txt")), "one");
  vfs_.AddMemoryFile("/attributes//weapons.txt", std::move(second));
  EXPECT_EQ(Text(vfs_.ReadFile("attributes/weapons.txt")), "two");
  vfs_.AddMemoryFile("memory/only.txt", test::ToBytes("m"));
  EXPECT_TRUE(vfs_.Exists("Memory/Only.txt"));
  // The override hides the folder's copy from ReadFile but is no version itself. In the same way
  // memory/only.txt exists for lookups but is missing from the list below, since it belongs to no
  // mount.
  auto versions = vfs_.ReadAllVersions("attributes/weapons.txt");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(Text(versions[0]), "disk");
  EXPECT_EQ(vfs_.ListFiles(""), std::vector<std::string>{"attributes/weapons.txt"});
}

// A sound not loaded yet is looked for at every play: the look-up, found or not, in an
// archive or among the memory files, allocates nothing; a path too long for the stack still
// answers.
TEST_F(VfsTest, ExistsLooksUpWithoutAllocating) {
  test::RezWriter a;
  a.AddFile("Sounds\\Weapons\\AVeryLongSoundNameForAShot", "WAV", "riff");
  ASSERT_TRUE(vfs_.MountArchive(Archive("a.rez", a), 5));
  vfs_.AddMemoryFile("Sounds\\Voices\\SomeoneSpeakingAtLength.wav", test::ToBytes("m"));
  const std::string longPath = std::string(300, 'x') + ".wav";
  vfs_.AddMemoryFile(longPath, test::ToBytes("l"));
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"SOUNDS/weapons//averylongsoundnameforashot.wav", true},
      {"\\sounds\\voices\\someonespeakingatlength.WAV", true},
      {"sounds/weapons/nothingofthatnameanywhere.wav", false},
  };
  for (const Case& c : cases) {
    bool found = !c.found;
    const uint64_t made = drev::test::AllocationsDuring([&] { found = vfs_.Exists(c.path); });
    EXPECT_EQ(found, c.found) << c.path;
    // The count means something only when the counting operators are linked in; without them just
    // the answer is checked.
    if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u) << c.path;
  }
  EXPECT_TRUE(vfs_.Exists(std::string(300, 'X') + ".WAV"));
}

// Reading into a kept buffer answers as ReadFile does, from every kind of mount, and leaves
// nothing of an earlier file behind; once the buffer has grown, a memory or archived file is
// read without allocating.
TEST_F(VfsTest, ReadIntoAKeptBufferAnswersAsReadFile) {
  test::RezWriter hi, lo;
  hi.AddFile("Sprites\\Splats\\AShortLivedStainOnTheWall", "SPR", std::string(3000, 's'));
  // The order of the two files matters. The first takes 3000 bytes and the second 2000, so cutting
  // the archive at 3300 bytes leaves the first whole and ends inside the second.
  hi.AddFile("Sprites\\Cut", "SPR", std::string(2000, 'c'));
  lo.AddFile("Sprites\\Cut", "SPR", "from the lower archive");
  const std::string hi_path = Archive("upper.rez", hi);
  ASSERT_TRUE(vfs_.MountArchive(hi_path, 3));
  ASSERT_TRUE(vfs_.MountArchive(Archive("lower.rez", lo), 2));
  dir_.write("data/Sprites/OnDisk.spr", "from the folder");
  ASSERT_TRUE(vfs_.MountDirectory(Folder("data"), 1));
  vfs_.AddMemoryFile("Sprites\\Splats\\KeptInMemoryForAWhile.spr", test::ToBytes(std::string(500, 'm')));
  vfs_.AddMemoryFile("sprites/nothing.spr", {});
  // The higher archive shrinks after it was opened: its copy of "cut" cannot be read whole.
  ASSERT_EQ(::truncate(hi_path.c_str(), 3300), 0);
  struct Case {
    const char* path;
    bool found;
    bool allocationFree;  // once the buffer has grown
  };
  // The empty memory file is found with no bytes, while the last path is not found at all. The
  // buffer ends up empty in both cases, so only the returned flag tells them apart.
  const Case cases[] = {
      {"SPRITES/splats/ashortlivedstainonthewall.spr", true, true},
      {"sprites\\splats\\keptinmemoryforawhile.SPR", true, true},
      {"sprites/cut.spr", true, false},  // the warning is kept
      {"sprites/ondisk.spr", true, false},
      {"sprites/nothing.spr", true, true},
      {"sprites/nobody/wrote/this.spr", false, false},
  };
  // If a read leaves old bytes behind, the filler shows up in the comparison. 8192 bytes are more
  // than the largest file holds, so no read has a reason to grow the buffer.
  std::vector<uint8_t> kept(8192, 0xee);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool found = !c.found;
    const uint64_t made = drev::test::AllocationsDuring([&] { found = vfs_.ReadFileInto(c.path, kept); });
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(Text(kept), Text(vfs_.ReadFile(c.path)));
    EXPECT_GE(kept.capacity(), 8192u);
    if (c.allocationFree && drev::test::CountingOperatorsLinked()) {
      EXPECT_EQ(made, 0u);
    }
  }
}

// An archived entry whose size runs far past its file (a damaged directory) is refused before
// a buffer of that size is made, and the next mount's copy answers; alone, nothing does.
TEST_F(VfsTest, AnArchivedSizePastTheFilesEndIsRefusedBeforeItIsAllocated) {
  test::RezWriter damaged, lower;
  damaged.AddFile("Sprites\\Claimed", "SPR", std::string(100, 'd'));
  lower.AddFile("Sprites\\Claimed", "SPR", "from the lower archive");
  for (const bool with_lower : {true, false}) {
    SCOPED_TRACE(with_lower ? "a lower mount has it" : "alone");
    // Each round needs its own VFS, because a shared one would still hold the lower archive in the
    // second round.
    VFS vfs;
    ASSERT_TRUE(vfs.MountArchive(Archive("damaged.rez", damaged.Build(test::RezWriter::Damage::kEntrySizeHuge)), 3));
    if (with_lower) ASSERT_TRUE(vfs.MountArchive(Archive("lower.rez", lower), 2));
    std::vector<uint8_t> kept;
    EXPECT_EQ(vfs.ReadFileInto("sprites/claimed.spr", kept), with_lower);
    EXPECT_EQ(Text(kept), with_lower ? "from the lower archive" : "");
    // The real files hold at most 100 bytes, so a capacity of 1 MiB or more points to the claimed
    // size.
    EXPECT_LT(kept.capacity(), size_t{1} << 20) << "the claimed size was allocated";
    EXPECT_EQ(Text(vfs.ReadFile("sprites/claimed.spr")), with_lower ? "from the lower archive" : "");
  }
}

TEST_F(VfsTest, FolderLookupIsCaseInsensitiveAndStaysInsideTheMount) {
  dir_.write("data/Worlds/Level1.DAT", "level");
  // An empty file is still a hit: this copy, at priority 1, hides the one in low that has text.
  dir_.write("data/Empty.txt", "");
  // This lies beside the mounted folder, just where ../secret.txt would lead if the path were
  // resolved on disk.
  dir_.write("secret.txt", "outside");
  dir_.write("low/Empty.txt", "lower mount");
  ASSERT_TRUE(vfs_.MountDirectory(Folder("data"), 1));
  ASSERT_TRUE(vfs_.MountDirectory(Folder("low"), 0));
  struct Case {
    const char* path;
    bool exists;
    const char* bytes;
  };
  // A path with a parent segment is turned down even when it would come back into the mount, as
  // worlds/../worlds/level1.dat would. A folder name alone is no file, and a slash after a file
  // name is ignored.
  const Case cases[] = {
      {"worlds/level1.dat", true, "level"}, {"WORLDS\\LEVEL1.DAT", true, "level"},
      {"worlds/../worlds/level1.dat", false, ""}, {"../secret.txt", false, ""},
      {"worlds", false, ""},                       {"empty.txt", true, ""},
      {"worlds/level1.dat/", true, "level"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vfs_.Exists(c.path), c.exists) << c.path;
    EXPECT_EQ(Text(vfs_.ReadFile(c.path)), c.bytes) << c.path;
  }
  // An absolute path is taken relative to each mount, never as a place on disk.
  const std::string absolute = (dir_ / "secret.txt").string();
  EXPECT_FALSE(vfs_.Exists(absolute));
  EXPECT_TRUE(vfs_.ReadFile(absolute).empty());
  EXPECT_FALSE(vfs_.MountDirectory((dir_ / "secret.txt").string(), 3));
  EXPECT_FALSE(vfs_.MountDirectory((dir_ / "absent").string(), 3));
  // Mounting a plain file or a missing folder fails and adds nothing, so only the two folders
  // above are counted.
  EXPECT_EQ(vfs_.Mounts().size(), 2u);
}

TEST_F(VfsTest, ListFilesSortedUniqueAndPrefixBeforeExtension) {
  test::RezWriter w;
  w.AddFile("Sounds/A", "WAV", "x");
  w.AddFile("Sounds/B", "WAV", "x");
  w.AddFile("Worlds/Level1", "DAT", "x");
  w.AddFile("Zero", "TXT", "");
  ASSERT_TRUE(vfs_.MountArchive(Archive("a.rez", w), 0));
  dir_.write("data/Sounds/A.wav", "folder");
  dir_.write("data/Sounds/C.WAV", "folder");
  dir_.write("data/Sounds/Deep/D.wav", "folder");
  ASSERT_TRUE(vfs_.MountDirectory(Folder("data"), 1));
  EXPECT_EQ(vfs_.ListFiles("Sounds\\"),
            (std::vector<std::string>{"sounds/a.wav", "sounds/b.wav", "sounds/c.wav", "sounds/deep/d.wav"}));
  EXPECT_EQ(vfs_.ListFiles("sounds/a.w"), std::vector<std::string>{"sounds/a.wav"});  // only the folder file
  // These are four sounds and the level. sounds/a.wav is in both mounts but is listed once, and
  // Zero is left out because an archived file without bytes gets no entry.
  EXPECT_EQ(vfs_.ListFiles("").size(), 5u);
}

TEST_F(VfsTest, ArchiveShortReadWarnsOnceAndGoesOn) {
  test::RezWriter hi, lo;
  hi.AddFile("File", "TXT", std::string(4096, 'h'));
  lo.AddFile("File", "TXT", "low");
  std::string hi_path = Archive("hi.rez", hi);
  ASSERT_TRUE(vfs_.MountArchive(hi_path, 2));
  ASSERT_TRUE(vfs_.MountArchive(Archive("lo.rez", lo), 1));
  // The archive shrinks after it was opened.
  ASSERT_EQ(::truncate(hi_path.c_str(), 300), 0);
  EXPECT_EQ(Text(vfs_.ReadFile("file.txt")), "low");
  EXPECT_EQ(Text(vfs_.ReadFile("file.txt")), "low");
  // The cut copy is skipped here as well, so one version remains. This is the third attempt to
  // read it, and there must still be just one warning.
  EXPECT_EQ(vfs_.ReadAllVersions("file.txt").size(), 1u);
  int warnings = 0;
  // The log outlives single tests, so lines are picked by the archive's name, which no other test
  // in this file uses.
  for (const std::string& line : LogRing::Instance().NewestLines(20))
    if (line.find("hi.rez") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
}

TEST_F(VfsTest, LinkedFolderLoopIsListedOnce) {
  dir_.write("data/Sub/a.txt", "a");
  // The link leads back to the mounted folder, so a listing that followed it freely would go on
  // through sub/loop/sub/loop without end.
  std::filesystem::create_directory_symlink(dir_ / "data", dir_ / "data/Sub/Loop");
  ASSERT_TRUE(vfs_.MountDirectory(Folder("data"), 0));
  EXPECT_EQ(vfs_.ListFiles(""), std::vector<std::string>{"sub/a.txt"});
  EXPECT_EQ(Text(vfs_.ReadFile("sub/loop/sub/a.txt")), "a");  // links are followed for reads
}

TEST_F(VfsTest, ConcurrentArchiveReads) {
  test::RezWriter w;
  // Each file has its own length and letter, such as 1003 bytes of d for F3, so bytes taken from
  // another entry are noticed.
  for (int i = 0; i < 16; ++i) w.AddFile("F" + std::to_string(i), "BIN", std::string(1000 + i, char('a' + i)));
  ASSERT_TRUE(vfs_.MountArchive(Archive("c.rez", w), 0));
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        int f = (i + t) % 16;
        std::vector<uint8_t> b = vfs_.ReadFile("f" + std::to_string(f) + ".bin");
        // The length is tested first, which keeps front and back from being called on an empty
        // result.
        if (b.size() != size_t(1000 + f) || b.front() != 'a' + f || b.back() != 'a' + f) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace drev::assets
