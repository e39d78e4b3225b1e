// The layout file's value kinds and fallbacks, and the interface resources: the virtual
// screen's place, shared pictures and the six fonts.
#include "drev/client/interface/layout_mgr.h"

#include <gtest/gtest.h>

#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/interface_res_mgr.h"

namespace {

using drev::test::InterfaceTestClient;

constexpr const char* kLayoutFile = "Attributes\\Layout.txt";

// A raw string, so the backslashes in the font path reach the parser unchanged. The gaps in the
// numbering are needed: ScaleName1 and Character2 are absent so that the test can see where
// reading stops.
constexpr const char* kLayout = R"([Basic]
TopShadeHeight = 40
ShadeColor = <300, 20, 5>
[BasicLayout]
BackPos = (10, 400)
HelpRect = (20,30,600)
[GenericFolder]
PageRect = (50, 60, 590, 400)
ItemSpace = 4
[FolderMain]
ItemSpace = 9
TitleAlign = 0
ScaleName0 = "Fog"
ScaleName2 = "Skipped"
Character = "hero"
[FolderOptions]
ListRect = (1, 2, 3, 4)
[SelectionLayout]
ListRect = (5, 6, 7, 8)
NameFontSize = 2
[Miscellaneous]
MsgForeFont = "Fonts\Sub\msgfont.pcx"
[Character0]
Name = "Hero"
Model = "Agent"
Pos = <1, 2, 3>
Scale = 2
[Character1]
Name = "Other"
[Character3]
Name = "Unread"
)";

// The file has to be in the client before Init reads it, so the constructor does both in that
// order. `client` is declared before `layout` and therefore outlives it. Init's answer is kept in
// `loaded` for the test to check.
struct LayoutFixture {
  explicit LayoutFixture(const char* text = kLayout) {
    client.SetFile(kLayoutFile, text);
    loaded = layout.Init(&client, kLayoutFile);
  }
  InterfaceTestClient client;
  CLayoutMgr layout;
  int loaded = 0;
};

TEST(LayoutMgr, ValueKindsAndTheirFallbacks) {
  LayoutFixture f;
  ASSERT_EQ(f.loaded, 1);
  CLayoutMgr& L = f.layout;
  // Init makes this object the one Get answers, and Term at the end of the test clears it again.
  EXPECT_EQ(CLayoutMgr::Get(), &L);
  EXPECT_EQ(L.GetTopShadeHeight(), 40);
  EXPECT_EQ(L.GetBottomShadeHeight(), 0);
  // 300 is 0x12C, which leaves 0x2C; 20 is 0x14 and 5 is 0x05.
  EXPECT_EQ(L.GetShadeColor(), 0x2C1405u);  // only the low byte of 300 counts
  EXPECT_EQ(L.GetBackPos().x, 10);
  EXPECT_EQ(L.GetBackPos().y, 400);
  EXPECT_EQ(L.GetContinuePos().x, 0);
  const KRRect help = L.GetHelpRect();  // three numbers: bottom 0
  EXPECT_EQ(help.left, 20);
  EXPECT_EQ(help.right, 600);
  EXPECT_EQ(help.bottom, 0);
  EXPECT_EQ(L.GetCreditsPositionLR().x, 600);  // a code default
  EXPECT_FLOAT_EQ(L.GetCreditsHoldTime(), 3.0f);
  EXPECT_EQ(L.GetMissionTextWidth(), 600);

  // Folder keys: the folder's own, else the shared tag, else the default.
  EXPECT_EQ(L.GetItemSpace(1), 9);
  EXPECT_EQ(L.GetItemSpace(5), 4);
  EXPECT_EQ(L.GetPageRect(1).top, 60);
  // A 0 written in the file is a real value and must not be taken for a missing key. Folder 5
  // finds the key in neither section and gets the default, 1.
  EXPECT_EQ(L.GetTitleAlign(1), 0);
  EXPECT_EQ(L.GetTitleAlign(5), 1);
  // Folder 5 reads [FolderOptions] and folder 14 reads [SelectionLayout], so the same key gives 1
  // and 5.
  EXPECT_EQ(L.GetListRect(5).left, 1);
  EXPECT_EQ(L.GetListRect(14).left, 5);
  EXPECT_EQ(L.GetNameFontSize(14), 2);
  EXPECT_EQ(L.GetDescFontSize(14), 0);
  // GetFolderInt does not go on to the shared section: [GenericFolder] has ItemSpace = 4, yet the
  // caller's own default comes back.
  EXPECT_EQ(L.GetFolderInt(51, "ItemSpace", -3), -3);  // folder 51 reads "FolderGame"
  EXPECT_STREQ(FolderLayoutTag(52), "GenericFolder");
  EXPECT_STREQ(FolderLayoutTag(53), "FolderGame");
  EXPECT_STREQ(FolderLayoutTag(99), "GenericFolder");

  // Numbered keys stop at the first gap; characters by name without case.
  EXPECT_EQ(L.GetNumScaleFX(1), 1);
  EXPECT_EQ(L.CharacterCount(), 2);
  // The argument is a folder, not a character number: folder 1 names "hero", which matches
  // [Character0] with its Name "Hero".
  const LayoutCharacter* hero = L.GetCharacter(1);
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->model, "Agent");
  EXPECT_FLOAT_EQ(hero->pos.z, 3.0f);
  EXPECT_FLOAT_EQ(hero->scale, 2.0f);
  // Folder 5 names no character.
  EXPECT_EQ(L.GetCharacter(5), nullptr);
  // Room for three characters and the terminator, so the path is cut to "Fon".
  char small[4];
  L.GetMsgForeFont(small, sizeof small);
  EXPECT_STREQ(small, "Fon");

  L.Term();
  EXPECT_EQ(CLayoutMgr::Get(), nullptr);
}

TEST(LayoutMgr, RectanglesParseWhatTheyCanAndAMissingFileRefuses) {
  // Numbers count only after an opening bracket. An unreadable one becomes 0 but keeps its place,
  // so the 9 in "( 7,x,  9)" is still the right edge. Missing numbers are 0, a fifth is ignored,
  // and one too large is held at INT32_MAX.
  struct Case {
    const char* text;
    KRRect rect;
  } cases[] = {
      {"(1, 2, 3, 4)", {1, 2, 3, 4}},    {"( 7,x,  9)", {7, 0, 9, 0}},  {"1, 2, 3, 4", {0, 0, 0, 0}},
      {"(-5,6,7,8,9)", {-5, 6, 7, 8}},   {"(99999999999,1)", {INT32_MAX, 1, 0, 0}}, {")(", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const KRRect r = ParseLayoutRect(c.text);
    EXPECT_EQ(r.left, c.rect.left) << c.text;
    EXPECT_EQ(r.top, c.rect.top) << c.text;
    EXPECT_EQ(r.right, c.rect.right) << c.text;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.text;
  }
  InterfaceTestClient client;
  CLayoutMgr layout;
  // No file was given to this client, so Init answers 0 and must not leave itself registered for
  // Get.
  EXPECT_EQ(layout.Init(&client, kLayoutFile), 0);
  EXPECT_EQ(CLayoutMgr::Get(), nullptr);
  EXPECT_EQ(layout.Init(nullptr, kLayoutFile), 0);
}

TEST(InterfaceResMgr, TheVirtualScreenIsCentredAndScaledByHeight) {
  // Each offset is half of what the screen has beyond 640 x 480: (1280 - 640) / 2 = 320 and (720 -
  // 480) / 2 = 120. A shorter screen gives a negative one, (400 - 480) / 2 = -40. Both scales come
  // from the height, 720 / 480 = 1.5.
  struct Case {
    uint32_t w, h;
    int32_t x, y;
    float scale;
  } cases[] = {{640, 480, 0, 0, 1.0f}, {1280, 720, 320, 120, 1.5f}, {640, 400, 0, -40, 400.0f / 480.0f}};
  for (const Case& c : cases) {
    InterfaceTestClient client;
    client.fonts = {{"F", 14}};
    client.screen = {c.w, c.h};
    CInterfaceResMgr res;
    EXPECT_EQ(res.Init(&client), 1);
    EXPECT_EQ(CInterfaceResMgr::Get(), &res);
    EXPECT_EQ(res.GetXOffset(), c.x) << c.w << "x" << c.h;
    EXPECT_EQ(res.GetYOffset(), c.y);
    EXPECT_FLOAT_EQ(res.GetXScale(), c.scale);
    EXPECT_FLOAT_EQ(res.GetYScale(), c.scale);
    res.Term();
    EXPECT_EQ(CInterfaceResMgr::Get(), nullptr);
  }
  // Without a client the manager must still answer harmless values: no offset, scale 1 and null
  // fonts.
  CInterfaceResMgr none;
  none.Init(nullptr);
  EXPECT_EQ(none.GetXOffset(), 0);
  EXPECT_FLOAT_EQ(none.GetXScale(), 1.0f);
  EXPECT_EQ(none.GetMediumFont(), nullptr);
}

TEST(InterfaceResMgr, SharedPicturesAreLoadedOnceAndDeletedWithTheLastReference) {
  InterfaceTestClient client;
  client.fonts = {{"F", 14}};
  client.pictures = {{"a.pcx", {4, 4}}};
  CInterfaceResMgr res;
  res.Init(&client);
  const SurfaceHandle first = res.GetSharedSurface("a.pcx");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(res.GetSharedSurface("a.pcx"), first);
  EXPECT_EQ(client.loads["a.pcx"], 1);
  EXPECT_EQ(res.GetSharedSurface("missing.pcx"), 0u);
  EXPECT_EQ(res.GetSharedSurface("missing.pcx"), 0u);
  EXPECT_EQ(client.loads["missing.pcx"], 2);  // a failure is not cached
  EXPECT_EQ(res.GetSharedSurface(""), 0u);
  // Two successful requests made two references, so the first release must leave the surface
  // alone.
  res.ReleaseSharedSurface("a.pcx");
  EXPECT_TRUE(client.deleted.empty());
  res.ReleaseSharedSurface("a.pcx");
  EXPECT_EQ(client.deleted, (std::vector<SurfaceHandle>{first}));
  res.ReleaseSharedSurface("a.pcx");  // no longer cached: nothing
  res.ReleaseSharedSurface(nullptr);
  EXPECT_EQ(client.deleted.size(), 1u);
}

TEST(InterfaceResMgr, FontsBindByNameAndTheMessageFontByTheLayoutsFileName) {
  LayoutFixture f;
  // A font's place in this list is its engine number, which the checks below compare. The layout's
  // "Fonts\Sub\msgfont.pcx" loses its folders and extension and is put in capitals, which finds
  // MSGFONT at 2.
  f.client.fonts = {{"FONT_SMALL_0", 12}, {"FONT_MED_0", 16}, {"MSGFONT", 20}, {"FONT_TITLE", 30}};
  CInterfaceResMgr res;
  res.Init(&f.client);
  ASSERT_NE(res.GetMessageFont(), nullptr);
  EXPECT_EQ(res.GetMessageFont()->EngineFont(), 2);
  EXPECT_EQ(res.GetSmallFont()->EngineFont(), 0);
  EXPECT_EQ(res.GetTitleFont()->EngineFont(), 3);
  // Heights 12 and 16 are both 2 away from 14, so the lower index is taken.
  EXPECT_EQ(res.GetHelpFont()->EngineFont(), 0);  // no such name: nearest to 14, first of the tie
  // Both kinds of slash separate folders, and the name ends at its first dot: "c.d.e" gives "C".
  EXPECT_EQ(CInterfaceResMgr::MessageFontName("a/b\\c.d.e"), "C");
  EXPECT_EQ(CInterfaceResMgr::MessageFontName(""), "");
  res.Term();

  // The log ring is shared by the whole program, so older lines must go before one message can be
  // counted.
  LogRing::Instance().ResetForTest();
  InterfaceTestClient empty;
  CInterfaceResMgr noFonts;
  noFonts.Init(&empty);
  EXPECT_EQ(noFonts.GetMediumFont(), nullptr);
  EXPECT_EQ(drev::test::LogLinesWith("No game fonts loaded \u2014 FontData.fnt missing from the mounted game data?"), 1);
}

}  // namespace
