// The boot profile: parsing, mount values, paths and the profile built from them.
#include <gtest/gtest.h>

#include "app/game_module.h"
#include "app/game_profile.h"

namespace drev::engine {
namespace {

// Feeds short texts to ProfileKeyStore::Parse and reads back pairs, single values and mount lists,
// then passes parsed stores to BuildGameProfile and checks the fields it fills. Each store is
// local to its test or loop pass, so no state carries over between tests. The last test takes its
// text from GetGameModule() instead of a literal.
TEST(ProfileKeyStoreTest, ParseAcceptsAndRefusesLines) {
  struct Case {
    const char* text;
    bool ok;
    // Counted from 1 with comment and blank lines included, so "= value" on the third line gives
    // 3; 0 after a good parse.
    int error_line;
  } cases[] = {
      {"word", false, 1},
      {"# comment\n\n  = value\n", false, 3},
      {"a = 1\r\nb =\n", true, 0},
      {"  \t\n# only comments\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProfileKeyStore store;
    // Leaves a pair behind, so the empty Pairs() below shows that a refused parse also drops
    // earlier content.
    store.Parse("stale = 1");
    EXPECT_EQ(store.Parse(c.text), c.ok);
    EXPECT_EQ(store.ErrorLine(), c.error_line);
    if (!c.ok) {
      EXPECT_TRUE(store.Pairs().empty());
    }
  }
  ProfileKeyStore store;
  ASSERT_TRUE(store.Parse("a = 1\r\nb =\ndata_dir = first\ndata_dir = second\n"));
  // A key with an empty value counts as present, so the default "x" is not returned.
  EXPECT_EQ(store.Get("b", "x"), "");
  EXPECT_EQ(store.Get("missing", "x"), "x");
  EXPECT_EQ(store.Get("data_dir", ""), "first");
}

TEST(ProfileKeyStoreTest, MountValuesAreParsedOrSkipped) {
  ProfileKeyStore store;
  ASSERT_TRUE(store.Parse(
      "m = Custom@100\n"
      "m = Custom @ 100\n"
      "m = a @ -1\n"
      "m = b @ +7\n"
      "m = c @ 5x\n"
      "m = no priority\n"
      "m = d @ 1 @ 2\n"
      "m =  @ 3\n"
      "m = e @\n"
      "m = f @ 99999999999\n"));
  // Bad values are skipped without failing Parse; the good ones keep file order, and the repeated
  // Custom stays twice.
  const std::vector<MountEntry> want = {{"Custom", 100}, {"Custom", 100}, {"a", -1}, {"b", 7}};
  EXPECT_EQ(store.GetAll("m"), want);
}

TEST(GameProfileTest, PathsIdsAndProfiles) {
  EXPECT_EQ(JoinDataPath("drev", "."), "drev");
  EXPECT_EQ(JoinDataPath("drev", ""), "drev");
  EXPECT_EQ(JoinDataPath(".", "Custom"), "Custom");
  EXPECT_EQ(JoinDataPath("drev", "Custom"), "drev/Custom");
  EXPECT_EQ(TrimProfileValue(" \t a b\r "), "a b");
  EXPECT_TRUE(GameIdMatches(nullptr, "drev"));
  EXPECT_TRUE(GameIdMatches("", "drev"));
  EXPECT_TRUE(GameIdMatches("drev", "drev"));
  EXPECT_FALSE(GameIdMatches("DREV", "drev"));

  struct Case {
    const char* text;
    bool world_only;
    const char* boot_world;
    const char* campaign_world;
  } cases[] = {
      {"id = othergame\nboot_world = w1\n", true, "w1", ""},
      {"id = drev\nboot_mode = world\nboot_world = room\n", true, "room", ""},
      {"boot_mode = campaign\nboot_world = level1\n", false, "", "level1"},
      {"id = drev\nboot_world = ignored\n", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProfileKeyStore store;
    ASSERT_TRUE(store.Parse(c.text));
    // An id other than "drev" gives a world-only profile even without boot_mode; with a matching
    // id and no boot_mode, boot_world reaches neither field.
    GameProfile p = BuildGameProfile(store, "drev", "drev");
    EXPECT_EQ(p.world_only, c.world_only);
    EXPECT_EQ(p.boot_world, c.boot_world);
    EXPECT_EQ(p.campaign_world, c.campaign_world);
  }
}

TEST(GameProfileTest, EmbeddedProfileGivesTheShippedMounts) {
  ProfileKeyStore store;
  ASSERT_TRUE(store.Parse(GetGameModule().profile_text));
  GameProfile p = BuildGameProfile(store, GetGameModule().id, "drev");
  EXPECT_EQ(p.id, "drev");
  EXPECT_FALSE(p.world_only);
  EXPECT_EQ(p.data_probe, "Attributes\\ClientSnd.txt");
  EXPECT_EQ(p.world_archive, "drev/DREV.REZ");
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(p.folder_mounts, (std::vector<MountEntry>{{"drev", -1}}));
  EXPECT_EQ(p.archive_folder_mounts, (std::vector<MountEntry>{{"drev", 0}, {"drev/Custom", 100}}));
  EXPECT_TRUE(p.archive_mounts.empty());
  EXPECT_EQ(store.Get("shipped_content", ""), "1");
}

}  // namespace
}  // namespace drev::engine
