/*
 * Checks how vision mode text becomes a table and how a mode name resolves to a texture state
 * record. LoadFromText fills the table; ResolveTextureState then finds the mode, takes the state
 * named by a matching override or else the mode's default, and returns its name, markers and
 * flags. ParseViewModes builds the override array from a command string, and its count goes on to
 * the lookup. A failed lookup shows as an empty record name.
 */
#include "engine/assets/vision_modes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/vfs.h"
#include "support/assets/bute_builder.h"
#include "support/assets/byte_writer.h"

namespace drev::assets {
namespace {

TEST(VisionModesTest, FeatureFlagsAndMarkers) {
  struct Case {
    int type, affected, value;
    uint8_t select, fog_off;
    uint32_t flags;
  };
  // The type matters as much as the state number: state 28 with value 1 gives 0x08 under type 0,
  // while under type 1 it gives 0x10 even with value 0.
  const Case cases[] = {
      {0, 28, 0, 0, 1, 0},     {0, 28, 1, 0, 0, 0x08}, {0, 34, 0, 0, 0, 0x08}, {0, 19, 5, 0, 0, 0x04},
      {0, 27, 1, 0, 0, 0x04},  {0, 7, 1, 0, 0, 0x10},  {1, 1, 2, 1, 0, 0},     {1, 1, 4, 0, 0, 0x01},
      {2, 2, 0, 0, 0, 0x02},   {1, 3, 9, 0, 0, 0x02},  {1, 28, 0, 0, 0, 0x10},
  };
  for (const Case& c : cases) {
    VisionModeTable t;
    EXPECT_TRUE(t.LoadFromText(test::VisionModeText("Normal", "Plain", "Plain", c.type, c.affected, c.value)));
    TextureStateRecord r = t.ResolveTextureState(nullptr, 0, "normal");
    EXPECT_STREQ(r.name, "Plain");
    EXPECT_EQ(r.select_arg_marker, c.select) << c.type << "/" << c.affected << "/" << c.value;
    EXPECT_EQ(r.fog_off_marker, c.fog_off) << c.type << "/" << c.affected << "/" << c.value;
    EXPECT_EQ(r.feature_flags, c.flags) << c.type << "/" << c.affected << "/" << c.value;
  }
}

TEST(VisionModesTest, OverridesFromACommandString) {
  test::ButeBuilder b;
  b.Tag("VisionMode0").Key("VisionModeName", "\"Normal\"").Key("DefaultTexState", "Plain");
  b.Tag("TextureState0").Key("TextureStateName", "Plain").Key("StateType0", "0").Key("AffectedState0", "28")
      .Key("StateValue0", "0");
  b.Tag("TextureState1").Key("TextureStateName", "Glow").Key("StateType0", "0").Key("AffectedState0", "19")
      .Key("StateValue0", "2");
  b.Tag("TextureState2").Key("TextureStateName", "AVeryLongStateName").Key("StateType3", "1");
  VisionModeTable t;
  ASSERT_TRUE(t.LoadFromText(b.Text()));
  ViewModeOverride o[8];
  const char cmd[] = "AlphaRef 128; ViewModes Normal Glow Night Dark";
  ASSERT_EQ(ParseViewModes(cmd, sizeof cmd, o, 8), 2u);
  EXPECT_STREQ(o[0].vision_mode, "Normal");
  EXPECT_STREQ(o[1].texture_state, "Dark");
  // The override beats the mode's default, Plain. It can't create a mode, though, so Night stays
  // unresolved below.
  EXPECT_STREQ(t.ResolveTextureState(o, 2, "Normal").name, "Glow");
  EXPECT_EQ(t.ResolveTextureState(o, 2, "Night").name[0], '\0');  // no such mode
  EXPECT_EQ(t.ResolveTextureState(o, 2, "").name[0], '\0');
  EXPECT_EQ(t.ResolveTextureState(o, 2, nullptr).name[0], '\0');
  ViewModeOverride longer[1];
  std::strcpy(longer[0].vision_mode, "normal");
  // Fifteen characters plus the terminator; this shortened form still finds the state written as
  // AVeryLongStateName.
  std::strcpy(longer[0].texture_state, "AVeryLongStateN");
  EXPECT_STREQ(t.ResolveTextureState(longer, 1, "Normal").name, "AVeryLongStateN");
  // An override to an unknown state gives an empty record, with no fallback to Plain.
  std::strcpy(longer[0].texture_state, "Missing");
  EXPECT_EQ(t.ResolveTextureState(longer, 1, "Normal").name[0], '\0');
}

TEST(VisionModesTest, SettingNumbersAndComments) {
  test::ButeBuilder b;
  b.Tag("VisionMode0").Key("VisionModeName", "Normal").Key("DefaultTexState", "S");
  b.Tag("TextureState0").Key("TextureStateName", "S")
      .Key("StateType64", "1").Key("AffectedState64", "1").Key("StateValue64", "5")  // ignored
      .Key("StateType", "1")                                                          // ignored
      .Key("StateTypeX", "1").Key("AffectedStateX", "2").Key("StateValueX", "0")     // setting 0
      .Line("StateType1 = \"0\" // \"quoted comment\"")
      .Key("AffectedState1", "28 // comment")
      .Key("StateValue1", "0");
  VisionModeTable t;
  ASSERT_TRUE(t.LoadFromText(b.Text()));
  TextureStateRecord r = t.ResolveTextureState(nullptr, 0, "Normal");
  // Setting 0 (type 1, state 2) supplies 0x02; setting 1 (type 0, state 28, value 0) supplies the
  // fog-off marker, despite the comments after its values.
  EXPECT_EQ(r.feature_flags, 0x02u);
  EXPECT_EQ(r.fog_off_marker, 1);
  // Comment marks count even inside quotes, so the closing quote goes too. The newline after a
  // line comment stays, while one inside a block comment is dropped.
  EXPECT_EQ(StripVisionComments("a \"//b\" c\nd /* x\n y */e"), "a \"\nd e");
}

TEST(VisionModesTest, ParseViewModesLimits) {
  ViewModeOverride o[2];
  EXPECT_EQ(ParseViewModes(nullptr, 10, o, 2), 0u);
  EXPECT_EQ(ParseViewModes("ViewModes a b", 13, o, 0), 0u);
  EXPECT_EQ(ParseViewModes("ViewMode", 8, o, 2), 0u);
  // The size is an upper bound, so parsing must stop at the terminator. Three pairs are given, but
  // the array holds two.
  EXPECT_EQ(ParseViewModes("x;\t ViewModes a b c d e f", 100, o, 2), 2u);
  EXPECT_EQ(ParseViewModes("ViewModes a b c d", 11, o, 2), 0u);  // cut before the first pair ends
  EXPECT_EQ(ParseViewModes("ViewModes SixteenCharsLongX b", 100, o, 2), 1u);
  EXPECT_STREQ(o[0].vision_mode, "SixteenCharsLon");
}

TEST(VisionModesTest, LoadedOnceThroughTheFileSystem) {
  VFS vfs;
  EXPECT_FALSE(vfs.GetVisionModes().HasStates());  // loaded now, with no file
  // The first VFS has already loaded its table, so the file goes into a new one before its first
  // GetVisionModes call.
  VFS vfs2;
  vfs2.AddMemoryFile("attributes/visionmodebutes.txt",
                     test::ToBytes(test::VisionModeText("Normal", "P", "P", 0, 28, 0)));
  const VisionModeTable& t = vfs2.GetVisionModes();
  EXPECT_TRUE(t.HasStates());
  EXPECT_EQ(&t, &vfs2.GetVisionModes());
  EXPECT_EQ(t.Modes().size(), 1u);
}

}  // namespace
}  // namespace drev::assets
