// INI profile files: reading with defaults, writing one key, the temporary file that
// keeps the old contents when a write fails, and key names.
#include "engine/client/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace drev::test {
namespace {

using compat::ReadProfileString;
using compat::WriteProfileString;

// gtest builds a new fixture object for each test, so every test works in its own TempDir and sees
// no file written by another.
class IniTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "Save/Save1001.ini") const { return (dir.path() / name).string(); }
  // The buffer holds 64 bytes, so size must not exceed 64. It starts zeroed, which makes a call
  // that writes nothing return an empty string. The character count is dropped here; checks on it
  // call ReadProfileString directly.
  std::string Read(const char* section, const char* key, const char* def = "?", size_t size = 64) {
    char buffer[64] = {};
    ReadProfileString(section, key, def, buffer, size, Path().c_str());
    return buffer;
  }
  TempDir dir;
};

TEST_F(IniTest, ReadingFindsTrimmedKeysAndUntrimmedValues) {
  // The name key also stands under [other], before [game], so a lookup that ignored sections would
  // return Nope. The "=novalue" line has an empty key and must not end the search for the keys
  // after it.
  dir.write("Save/Save1001.ini",
            "[other]\r\nname=Nope\r\n  [game]  trailing words\r\nname = Bob\r\nName=Second\r\n=novalue\r\n"
            "  flag  =on\r\n[broken\r\nscore=3\r\n[Game]\r\nlevel=Quarry\r\n");
  EXPECT_EQ(Read("Game", "Name"), " Bob");  // the first match, its leading space kept
  EXPECT_EQ(Read("GAME", "flag"), "on");
  EXPECT_EQ(Read("game", "score"), "3");   // "[broken" is no header: still in [game]
  EXPECT_EQ(Read("game", "level"), "Quarry");  // a later section of the same name
  EXPECT_EQ(Read("game", "missing", "dflt"), "dflt");
  EXPECT_EQ(Read("game", "missing", nullptr), "");
  EXPECT_EQ(Read("nosuch", "name"), "?");
  EXPECT_EQ(Read("game", "name", "?", 4), " Bo");  // size 4: three characters

  char buffer[8];
  // The count leaves out the terminator: size 4 holds "Qua" and a zero, which gives 3. A null
  // buffer or a size of 0 gives 0, and a missing file counts the default.
  EXPECT_EQ(ReadProfileString("game", "level", "", buffer, 4, Path().c_str()), 3u);
  EXPECT_EQ(ReadProfileString("game", "level", "", nullptr, 4, Path().c_str()), 0u);
  EXPECT_EQ(ReadProfileString("game", "level", "", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(ReadProfileString("game", "level", "x", buffer, 8, (dir.path() / "none.ini").c_str()), 1u);
  // Backslashes in file names are folders.
  const std::string windowsStyle = dir.path().string() + "\\Save\\Save1001.ini";
  EXPECT_EQ(ReadProfileString("game", "level", "", buffer, 8, windowsStyle.c_str()), 6u);
}

// An empty before means that no file exists, a null value removes the key, and after is compared
// with the whole file.
struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST_F(IniTest, WritingEditsOneKey) {
  // A replaced line takes the caller's spelling of the key, so Name=Ann becomes NAME=Bob, while
  // the section header keeps its own. Written files end their lines with a bare \n, whatever they
  // had before.
  const WriteCase cases[] = {
      {"replace", "[Game]\nName=Ann\nLevel=2\n", "game", "NAME", "Bob", "[Game]\nNAME=Bob\nLevel=2\n"},
      {"remove", "[Game]\nName=Ann\nLevel=2\n", "Game", "name", nullptr, "[Game]\nLevel=2\n"},
      {"new section at the end", "[Game]\nName=Ann\n", "Audio", "Volume", "80", "[Game]\nName=Ann\n[Audio]\nVolume=80\n"},
      {"new key before the blank lines", "[Game]\nName=Ann\n\n\n[Audio]\nVolume=80\n", "game", "Level", "3",
       "[Game]\nName=Ann\nLevel=3\n\n\n[Audio]\nVolume=80\n"},
      {"missing key removed: only the line ends change", "[Game]\r\nName=Ann\r\n", "Game", "Level", nullptr,
       "[Game]\nName=Ann\n"},
      {"new file", "", "Continue", "World", "Quarry", "[Continue]\nWorld=Quarry\n"},
  };
  for (const WriteCase& c : cases) {
    // All cases share one path. Removing the whole folder makes the "new file" case create both
    // the folder and the file.
    if (*c.before) dir.write("Save/Save1001.ini", c.before);
    else std::filesystem::remove_all(dir / "Save");
    ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, Path().c_str())) << c.name;
    EXPECT_EQ(dir.read("Save/Save1001.ini"), c.after) << c.name;
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp")) << c.name;
  }
  // A null section, key or path is refused; only a null value has a meaning, the removal.
  EXPECT_FALSE(WriteProfileString(nullptr, "k", "v", Path().c_str()));
  EXPECT_FALSE(WriteProfileString("s", nullptr, "v", Path().c_str()));
  EXPECT_FALSE(WriteProfileString("s", "k", "v", nullptr));
}

TEST_F(IniTest, WriteThenReadRoundTrip) {
  // Nothing in the test creates the Profiles folder; the first write has to.
  const std::string path = Path("Profiles/Player.ini");
  ASSERT_TRUE(WriteProfileString("Controls", "Invert", "1", path.c_str()));
  // The outer spaces must survive both ways, as values are written as given and read untrimmed.
  ASSERT_TRUE(WriteProfileString("Controls", "Sensitivity", " 0.75 ", path.c_str()));
  ASSERT_TRUE(WriteProfileString("Name", "Player", "Ilsa", path.c_str()));
  char buffer[32];
  ReadProfileString("controls", "sensitivity", "", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, " 0.75 ");
  ReadProfileString("NAME", "player", "", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, "Ilsa");
}

// The new text goes to a temporary file first: a write that cannot finish leaves the
// old file whole.
TEST_F(IniTest, AFailedWriteLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string before = "[Game]\nName=Ann\n";
  dir.write("Save/Save1001.ini", before);
  // Only the folder loses its write permission. The old file can still be written, so code that
  // wrote straight into it would succeed and fail this test.
  ASSERT_EQ(chmod((dir / "Save").c_str(), 0555), 0);  // the folder refuses new files
  EXPECT_FALSE(WriteProfileString("Game", "Name", "Bob", Path().c_str()));
  // Write permission comes back before the fixture ends, since deleting files needs it on their
  // folder.
  chmod((dir / "Save").c_str(), 0755);
  EXPECT_EQ(dir.read("Save/Save1001.ini"), before);
}

TEST_F(IniTest, AFailedWriteLeavesTheOldFileEvenForRoot) {
  const std::string before = "[Game]\nName=Ann\n";
  dir.write("Save/Save1001.ini", before);
  // The temporary file's place is taken by a folder, so it cannot be written.
  std::filesystem::create_directories(Path() + ".tmp");
  // A folder cannot be opened as a file for writing, and root's rights do not change that.
  EXPECT_FALSE(WriteProfileString("Game", "Name", "Bob", Path().c_str()));
  EXPECT_EQ(dir.read("Save/Save1001.ini"), before);
}

TEST(KeyNames, ComeFromTheScancodeTable) {
  EXPECT_EQ(compat::GetKeyName(4), "A");         // SDL_SCANCODE_A
  EXPECT_EQ(compat::GetKeyName(44), "Space");    // SDL_SCANCODE_SPACE
  EXPECT_EQ(compat::GetKeyName(225), "Left Shift");
  // Scancode 0 has no name. Negative numbers and those past the end of the table give an empty
  // string too, so callers need no range check.
  EXPECT_EQ(compat::GetKeyName(0), "");
  EXPECT_EQ(compat::GetKeyName(-3), "");
  EXPECT_EQ(compat::GetKeyName(100000), "");
}

}  // namespace
}  // namespace drev::test
