// Data discovery and mounting on temporary folder trees with real REZ archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/data_mounting.h"
#include "app/game_module.h"
#include "drev/shared/mission_graft.h"
#include "engine/assets/vfs.h"
#include "support/assets/rez_writer.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using drev::test::RezWriter;
using drev::test::TempDir;

// An archive holding one "tag.txt" naming itself, plus the given files.
std::string Archive(const std::string& tag, std::vector<std::pair<std::string, std::string>> files = {}) {
  // Each archive carries its own tag under the same path, so reading tag.txt from a VFS tells
  // which mount wins the lookup.
  RezWriter w;
  w.AddFile("tag", "TXT", tag);
  for (const auto& [path, data] : files) {
    // The writer takes name and extension apart: "Attributes/ClientSnd.txt" is split into
    // "Attributes/ClientSnd" and "txt". The path must contain a dot; without one, the whole path
    // would also be passed as the extension.
    const size_t dot = path.rfind('.');
    w.AddFile(path.substr(0, dot), path.substr(dot + 1), data);
  }
  return w.Build();
}

// (file name of the mount, priority) in search order.
std::vector<std::pair<std::string, int>> MountOrder(const drev::assets::VFS& vfs) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& m : vfs.Mounts()) {
    // A mounted folder has no archive object, so its own path is used. Only the last path
    // component is kept, which leaves the temporary folder's name out of the expected values.
    const std::string path = m->archive ? m->archive->FilePath() : m->path;
    out.emplace_back(std::filesystem::path(path).filename().string(), m->priority);
  }
  return out;
}

std::string ReadText(const drev::assets::VFS& vfs, const char* path) {
  std::vector<uint8_t> b = vfs.ReadFile(path);
  return std::string(b.begin(), b.end());
}

TEST(DataMountingTest, FolderScanOrdersByNameAndUsesUpPriorities) {
  TempDir dir;
  dir.write("data/b.REZ", Archive("b"));
  dir.write("data/A.rez", Archive("a"));
  dir.write("data/c.txt", "not an archive");
  // A bare extension with no name before it is not counted as an archive. It would sort ahead of
  // A.rez and push every later priority up by one.
  dir.write("data/.rez", Archive("dot"));
  dir.write("data/Abroken.rez", "not a rez archive");  // sorts between A and b, fails to mount
  dir.write("data/vorlen.rez", Archive("shipped"));
  drev::assets::VFS vfs;
  MountArchiveFolder(&vfs, (dir / "data").string(), 0, &ExcludedArchiveNames());
  // Names sort without regard to case and each candidate uses up a number, even one that fails to
  // mount: A.rez gets 0, Abroken.rez 1, b.REZ 2. The excluded vorlen.rez takes none. The highest
  // priority is searched first, so b's tag is the one read below.
  const std::vector<std::pair<std::string, int>> want = {{"b.REZ", 2}, {"A.rez", 0}};
  EXPECT_EQ(MountOrder(vfs), want);
  EXPECT_EQ(ReadText(vfs, "TAG.txt"), "b");

  // Without an exclusion list vorlen.rez takes part in the scan as the last name and gets 3, after
  // A.rez, Abroken.rez and b.REZ.
  drev::assets::VFS all;
  MountArchiveFolder(&all, (dir / "data").string(), 0, nullptr);
  EXPECT_EQ(MountOrder(all).front(), (std::pair<std::string, int>{"vorlen.rez", 3}));
  MountArchiveFolder(&all, (dir / "missing").string(), 0, nullptr);  // silently nothing
}

TEST(DataMountingTest, DataFolderChoice) {
  TempDir dir;
  dir.write("both/DREV.REZ", "");
  dir.write("DREV.rez", "");
  dir.write("only_here/x.txt", "");
  const std::string both = (dir / "both").string(), here = dir.path().string();
  const std::string none = (dir / "only_here").string();
  // The first folder holding the probe file wins, and the file name matches in any case, as with
  // "drev.rez" against DREV.rez below. If no folder has it, the first candidate is returned; an
  // empty list gives an empty string.
  EXPECT_EQ(ScanDataDirectories({both, here}, "DREV.REZ"), both);
  EXPECT_EQ(ScanDataDirectories({none, here}, "drev.rez"), here);
  EXPECT_EQ(ScanDataDirectories({none, (dir / "nowhere").string()}, "DREV.REZ"), none);
  EXPECT_EQ(ScanDataDirectories({}, "DREV.REZ"), "");
  EXPECT_FALSE(DirectoryHasFile((dir / "nowhere").string(), "x.txt"));
  EXPECT_TRUE(LessNoCase("A.rez", "b.REZ"));
  // A shorter name sorts before a longer one that starts with it. Case-sensitive order would fail
  // here, since 'a' comes after 'A'. Equal names are not less than each other, as a sort's
  // comparison requires.
  EXPECT_TRUE(LessNoCase("abc", "ABCD"));
  EXPECT_FALSE(LessNoCase("ABC", "abc"));
}

// The embedded profile over a data folder with game archives, a Custom/ folder and the
// program's own packs: priorities, the data probe and the mission graft.
TEST(DataMountingTest, EmbeddedProfileLayersGameDataPacksAndMissions) {
  TempDir dir;
  const std::string data = (dir / "drev").string();
  const std::string base_missions = "[Mission0]\nA=1\n[Mission12]\nName=last\n";
  // Overlaps the base list at Mission12 and goes on to 13 and 14, with a section that is no
  // mission at the end, so the test shows which sections are taken over.
  const std::string bonus_missions = "[Mission12]\nName=old\n[Mission13]\nName=b13\n[Mission14]\nName=b14\n[Other]\n";
  dir.write("drev/DREV.REZ", Archive("drev", {{"Attributes/ClientSnd.txt", "snd"}, {"Attributes/Missions.txt", bonus_missions}}));
  dir.write("drev/drevu003.rez", Archive("u003", {{"Attributes/Missions.txt", base_missions}}));
  dir.write("drev/vorlen.rez", Archive("shipped"));
  dir.write("drev/Custom/Mod.rez", Archive("custom"));
  dir.write("drev/REVAMPER.REZ", Archive("revamper"));
  dir.write("drev/loose.txt", "loose");

  ProfileKeyStore store;
  // The profile built into the game module is used here, so a change to its mounts or priorities
  // has to be matched in the expected list below.
  ASSERT_TRUE(store.Parse(GetGameModule().profile_text));
  const GameProfile profile = BuildGameProfile(store, "drev", data);
  drev::assets::VFS vfs;
  const MountResult r = MountGameData(&vfs, profile, data, store.Get("shipped_content", ""));
  EXPECT_FALSE(r.no_game_data);
  // The game archives are numbered from 0 by name: DREV.REZ comes before drevu003.rez because '.'
  // sorts before 'u'. Custom and the add-on pack share 100, the shipped pack lies above
  // everything, and the folder with its loose files comes last at -1. The two packs sit in the
  // scanned folder too but appear once each.
  const std::vector<std::pair<std::string, int>> want = {
      {"vorlen.rez", 10000}, {"Mod.rez", 100}, {"REVAMPER.REZ", 100},
      {"drevu003.rez", 1},   {"DREV.REZ", 0},  {"drev", -1}};
  EXPECT_EQ(MountOrder(vfs), want);
  EXPECT_EQ(ReadText(vfs, "tag.txt"), "shipped");
  EXPECT_EQ(ReadText(vfs, "LOOSE.TXT"), "loose");

  const std::string merged = ReadText(vfs, "attributes\\missions.txt");
  // drevu003.rez has the higher priority, so its list is the base and ends at Mission12. From the
  // list in DREV.REZ only the sections numbered above 12 are appended, each after two newlines;
  // the old Mission12 and [Other] are left out.
  EXPECT_EQ(merged, base_missions + "\n\n[Mission13]\nName=b13\n" + "\n\n[Mission14]\nName=b14\n");
  EXPECT_EQ(FindLastMissionSection(merged), 14);
}

TEST(DataMountingTest, MissingProbeWorldOnlyAndAddOnMarker) {
  TempDir dir;
  const std::string data = (dir / "drev").string();
  // This archive has the add-on's marker file but no Attributes/ClientSnd.txt, so one set of data
  // covers both the failed probe and the skipped add-on pack.
  dir.write("drev/DREV.REZ", Archive("drev", {{"interface/arrowback.pcx", "x"}}));
  dir.write("drev/REVAMPER.REZ", Archive("revamper"));
  dir.write("drev/vorlen.rez", Archive("shipped"));

  ProfileKeyStore store;
  ASSERT_TRUE(store.Parse(GetGameModule().profile_text));
  drev::assets::VFS vfs;
  // The add-on marker is already in the data: the add-on pack is not mounted again.
  EXPECT_TRUE(MountGameData(&vfs, BuildGameProfile(store, "drev", data), data, "1").no_game_data);
  for (const auto& [name, priority] : MountOrder(vfs)) EXPECT_NE(name, "REVAMPER.REZ");

  // World only: neither pack, whatever shipped_content says; "yes" is not "1" either.
  for (const char* text : {"id = other\nrez_mount = . @ 0\n", "rez_mount = . @ 0\nshipped_content = yes\n"}) {
    SCOPED_TRACE(text);
    ProfileKeyStore s;
    ASSERT_TRUE(s.Parse(text));
    drev::assets::VFS v;
    // The first text has no shipped_content key, so Get falls back to "1"; the second yields
    // "yes". Neither text names a data_probe, so no game data is reported missing.
    EXPECT_FALSE(MountGameData(&v, BuildGameProfile(s, "drev", data), data, s.Get("shipped_content", "1")).no_game_data);
    const std::vector<std::pair<std::string, int>> want = {{"DREV.REZ", 0}};
    EXPECT_EQ(MountOrder(v), want);
  }
}

TEST(DataMountingTest, CustomFolderIsFoundInAnyCase) {
  // Users make the add-on folder by hand, often as "custom" or "CUSTOM".
  TempDir dir;
  const std::string data = (dir / "drev").string();
  dir.write("drev/DREV.REZ", Archive("drev", {{"Attributes/ClientSnd.txt", "x"}}));
  dir.write("drev/CUSTOM/Mod.rez", Archive("custom"));
  ProfileKeyStore store;
  // The profile says Custom while the folder on disk is CUSTOM. Its priority of 100 puts Mod.rez
  // above DREV.REZ, so tag.txt must read "custom".
  ASSERT_TRUE(store.Parse("rez_mount = . @ 0\nrez_mount = Custom @ 100\ndata_probe = Attributes\\ClientSnd.txt\n"));
  drev::assets::VFS vfs;
  EXPECT_FALSE(MountGameData(&vfs, BuildGameProfile(store, "drev", data), data, "").no_game_data);
  const std::vector<std::pair<std::string, int>> want = {{"Mod.rez", 100}, {"DREV.REZ", 0}};
  EXPECT_EQ(MountOrder(vfs), want);
  EXPECT_EQ(ReadText(vfs, "tag.txt"), "custom");

  // The result carries the spelling found on disk. When no folder matches, the path comes back as
  // it was given, even if a file of that name exists in another case.
  EXPECT_EQ(ResolveFolderNoCase(data + "/custom"), data + "/CUSTOM");
  EXPECT_EQ(ResolveFolderNoCase(data), data);  // exists as written
  EXPECT_EQ(ResolveFolderNoCase(data + "/Missing"), data + "/Missing");
  EXPECT_EQ(ResolveFolderNoCase(data + "/drev.rez"), data + "/drev.rez");  // a file, not a folder
}

}  // namespace
}  // namespace drev::engine
