// The folder manager and the folder base: history, page flow and paging, keys and the
// mouse, drawing, and the control builders.
#include <gtest/gtest.h>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"

namespace {

using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUITextItemCtrl;
using drev::test::InterfaceTestClient;

constexpr const char* kLayoutFile = "Attributes\\Layout.txt";
constexpr const char* kLayout = R"([Basic]
TopShadeHeight = 30
BottomShadeHeight = 20
BarHeight = 2
ShadeColor = <1, 2, 3>
BarColor = <4, 5, 6>
[BasicLayout]
BackPos = (40, 440)
ContinuePos = (500, 440)
HelpRect = (10, 450, 630, 470)
[GenericFolder]
PageRect = (100, 100, 500, 200)
ItemSpace = 4
DownArrowPos = (600, 300)
UpArrowPos = (600, 80)
TitlePos = (320, 20)
TitleAlign = 2
[FolderSingle]
FontSize = 0
ListFontSize = 1
[FolderOptions]
ItemSpace = 10
)";

class FolderTest : public ::testing::Test {
 protected:
  FolderTest() {
    LogRing::Instance().ResetForTest();
    client.fonts = {{"FONT_SMALL_0", 10}, {"FONT_MED_0", 12}, {"FONT_LARGE_0", 16}, {"FONT_TITLE", 20},
                    {"FONT_HELP", 8}};
    client.pictures = {{"interface\\ArrowUp.pcx", {10, 10}},      {"interface\\ArrowUpH.pcx", {10, 10}},
                       {"interface\\ArrowUpD.pcx", {10, 10}},     {"interface\\ArrowDn.pcx", {10, 10}},
                       {"interface\\ArrowDnH.pcx", {10, 10}},     {"interface\\ArrowDnD.pcx", {10, 10}},
                       {"interface\\ArrowBack.pcx", {6, 6}},      {"interface\\ArrowBackH.pcx", {6, 6}}};
    client.strings = {{30, "Back"}, {70, "Next"}, {139, "Go back"}, {200, "More below"}, {218, "Go on"}};
    client.SetFile(kLayoutFile, kLayout);
    layout.Init(&client, kLayoutFile);
    res.Init(&client);
    mgr.Init(&client);
    mgr.SetSoundPlayer([this](int32_t kind) { sounds.push_back(kind); });
  }
  ~FolderTest() override {
    mgr.Term();
    res.Term();
    layout.Term();
  }
  // A built folder with n laid-out items (16 high: five to a page of 100 with gaps of 4).
  CBaseFolder* FolderWithItems(int32_t id, int n, bool back = true) {
    CBaseFolder* f = mgr.GetFolderFromID(id);
    if (!back) f->RemoveAllControls();
    for (int i = 0; i < n; ++i) f->AddTextItem(("item" + std::to_string(i)).c_str(), 100 + i);
    return f;
  }

  InterfaceTestClient client;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
  std::vector<int32_t> sounds;
};

TEST_F(FolderTest, TheManagerSwitchesBuildsAndKeepsTwentyHistoryEntries) {
  EXPECT_EQ(mgr.SetCurrentFolder(0), 0);
  EXPECT_EQ(mgr.SetCurrentFolder(54), 0);
  EXPECT_EQ(mgr.PreviousFolder(), 0);
  ASSERT_EQ(mgr.SetCurrentFolder(5), 1);
  CBaseFolder* options = mgr.GetCurrentFolder();
  EXPECT_TRUE(options->IsBuilt());
  ASSERT_NE(options->GetBackControl(), nullptr);  // a plain folder shows the back control
  EXPECT_EQ(options->GetSelectedIndex(), 0);      // focus selects the first control
  EXPECT_EQ(drev::test::LogLinesWith("[menu] folder 0 -> 5"), 1);

  for (int i = 0; i < 25; ++i) mgr.SetCurrentFolder(1 + i % 3);
  EXPECT_EQ(mgr.HistoryCount(), 20);
  EXPECT_EQ(mgr.History(0), 5);   // the oldest stay
  EXPECT_EQ(mgr.History(19), 1);  // pushed by the twentieth switch, away from folder 1
  const int32_t current = mgr.GetCurrentFolderID();
  ASSERT_EQ(mgr.PreviousFolder(), 1);
  EXPECT_EQ(mgr.GetPreviousFolderID(), current);
  EXPECT_EQ(mgr.GetCurrentFolderID(), 1);
  EXPECT_EQ(mgr.HistoryCount(), 19);

  // Escape in a folder backs out with sound 3, only when there was somewhere to go.
  mgr.ExitFolders();
  mgr.SetCurrentFolder(2);
  mgr.SetCurrentFolder(3);
  sounds.clear();
  EXPECT_TRUE(mgr.HandleKeyDown(41, 0));
  EXPECT_EQ(mgr.GetCurrentFolderID(), 2);
  EXPECT_EQ(sounds, (std::vector<int32_t>{3}));
  EXPECT_TRUE(mgr.HandleKeyDown(41, 0));
  EXPECT_EQ(sounds.size(), 1u);
}

TEST_F(FolderTest, PagesStackFlowItemsAndFillTheLastPage) {
  CBaseFolder* f = FolderWithItems(3, 12, false);
  mgr.SetCurrentFolder(3);
  struct Step {
    int32_t key;
    int32_t firstVisible, lastVisible, selected;
    bool upArrow, downArrow;
  };
  const Step steps[] = {
      {0, 0, 4, 0, false, true},    // first page: the down arrow only
      {78, 5, 9, 5, true, true},    // page down selects the page's first control
      {78, 7, 11, 10, true, false}, // the last page filled up from before
      {75, 5, 9, 5, true, true},    // page up: the greatest page start before 7
      {82, 4, 8, 4, true, true},    // up past the top scrolls to keep the selection visible
  };
  for (const Step& s : steps) {
    if (s.key) f->HandleKeyDown(s.key, 0);
    const CBaseFolder::PageLayout& L = f->ComputePageLayout();
    EXPECT_TRUE(L.paging);
    EXPECT_EQ(L.firstVisible, s.firstVisible) << "key " << s.key;
    EXPECT_EQ(L.lastVisible, s.lastVisible) << "key " << s.key;
    EXPECT_EQ(f->GetSelectedIndex(), s.selected) << "key " << s.key;
    EXPECT_EQ(L.upArrow.right > L.upArrow.left, s.upArrow) << "key " << s.key;
    EXPECT_EQ(L.downArrow.right > L.downArrow.left, s.downArrow) << "key " << s.key;
    EXPECT_EQ(L.rects[s.firstVisible].top, 100);
    EXPECT_EQ(L.rects[s.firstVisible + 1].top, 120);
  }
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 3), 3);

  // A page break ends a page and is never shown.
  CBaseFolder* g = FolderWithItems(6, 2, false);
  auto* pageBreak = new CKRGUITextItemCtrl();
  pageBreak->command = FCMD_PAGE_BREAK;
  pageBreak->height = 16;
  g->AddLaidOutControl(pageBreak);
  FolderWithItems(6, 2);
  const CBaseFolder::PageLayout& L = g->ComputePageLayout();
  EXPECT_TRUE(L.paging);
  EXPECT_EQ(L.lastVisible, 1);
  EXPECT_FALSE(L.visible[2]);
  g->HandleKeyDown(78, 0);
  EXPECT_EQ(g->ComputePageLayout().firstVisible, 3);
  EXPECT_FALSE(g->ComputePageLayout().visible[2]);
}

TEST_F(FolderTest, KeysAndTheMouseMoveTheSelectionAndRunCommands) {
  CBaseFolder* f = FolderWithItems(4, 3, false);
  f->GetControl(1)->Enable(false);
  mgr.SetCurrentFolder(4);
  CKRGUICtrl* back = f->GetBackControl();
  f->RemoveControl(back);
  sounds.clear();
  EXPECT_TRUE(f->HandleKeyDown(81, 0));  // down skips the disabled control
  EXPECT_EQ(f->GetSelectedIndex(), 2);
  EXPECT_TRUE(f->HandleKeyDown(81, 0));  // and wraps
  EXPECT_EQ(f->GetSelectedIndex(), 0);
  EXPECT_EQ(sounds, (std::vector<int32_t>{1, 1}));
  EXPECT_FALSE(f->HandleKeyDown(4, 0));

  // Press on one control and release on another: nothing; on the same one: select and run.
  const CBaseFolder::PageLayout& L = f->ComputePageLayout();
  const KRRect a = L.rects[0], c = L.rects[2];
  sounds.clear();
  f->OnLButtonDown(a.left + 1, a.top + 1);
  EXPECT_FALSE(f->OnLButtonUp(c.left + 1, c.top + 1));
  EXPECT_EQ(f->GetSelectedIndex(), 0);
  EXPECT_TRUE(sounds.empty());
  f->OnLButtonDown(c.left + 1, c.top + 1);
  EXPECT_TRUE(f->OnLButtonUp(c.left + 1, c.top + 1));
  EXPECT_EQ(f->GetSelectedIndex(), 2);
  EXPECT_EQ(sounds, (std::vector<int32_t>{2}));  // a command went out
  EXPECT_EQ(f->GetControlUnderPoint(L.rects[1].left + 1, L.rects[1].top + 1), -1);  // disabled

  // A folder whose only enabled control is selected keeps it quietly.
  CBaseFolder* single = FolderWithItems(6, 1, false);
  mgr.SetCurrentFolder(6);
  back = single->GetBackControl();
  single->RemoveControl(back);
  sounds.clear();
  EXPECT_TRUE(single->HandleKeyDown(81, 0));
  EXPECT_TRUE(sounds.empty());
  // Space works like return: command 43 opens the main folder.
  single->GetControl(0)->command = FCMD_MAIN;
  EXPECT_TRUE(single->HandleKeyDown(44, 0));
  EXPECT_EQ(mgr.GetCurrentFolderID(), 1);
}

TEST_F(FolderTest, DrawingFillsShadesTheTitleControlsAndTheHelpLine) {
  CBaseFolder* f = FolderWithItems(3, 7, false);
  f->SetTitle("Title");
  mgr.SetCurrentFolder(3);
  f->OnMouseMove(605, 305);  // on the down arrow: help string 200
  client.ClearRecords();
  ASSERT_EQ(f->Render(0), 1);
  ASSERT_GE(client.fills.size(), 5u);
  const auto rect = [](const InterfaceTestClient::Fill& fill) {
    return std::vector<int32_t>{fill.rect.left, fill.rect.top, fill.rect.right, fill.rect.bottom};
  };
  EXPECT_EQ(rect(client.fills[0]), (std::vector<int32_t>{0, 0, 640, 480}));
  EXPECT_EQ(client.fills[0].colour, 0x0D0D33u);
  EXPECT_EQ(rect(client.fills[1]), (std::vector<int32_t>{0, 0, 640, 30}));
  EXPECT_EQ(client.fills[1].colour, 0x010203u);
  EXPECT_EQ(rect(client.fills[2]), (std::vector<int32_t>{0, 30, 640, 32}));
  EXPECT_EQ(rect(client.fills[3]), (std::vector<int32_t>{0, 460, 640, 480}));
  EXPECT_EQ(rect(client.fills[4]), (std::vector<int32_t>{0, 458, 640, 460}));
  EXPECT_EQ(client.fills[4].colour, 0x040506u);
  ASSERT_GE(client.texts.size(), 2u);
  // Title: centred on 320 (5 characters of 8 pixels), black shadow 2 down-right first.
  EXPECT_EQ(client.texts[0].text, "Title");
  EXPECT_EQ(client.texts[0].x, 302);
  EXPECT_EQ(client.texts[0].pixel, 0x000000FFu);
  EXPECT_EQ(client.texts[1].x, 300);
  EXPECT_EQ(client.texts[1].pixel, 0xFFFFFFFFu);
  const std::vector<std::string> drawn = client.TextsDrawn();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "item4"), 1);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "item5"), 0);  // on the next page
  EXPECT_EQ(drawn.back(), "More below");
  EXPECT_EQ(client.texts.back().x, 10);
  EXPECT_EQ(client.texts.back().y, 450);

}

TEST_F(FolderTest, OnAWiderScreenControlsDrawAtTheVirtualScreensOrigin) {
  res.Term();
  client.screen = {800, 600};
  res.Init(&client);
  CBaseFolder* f = FolderWithItems(3, 1, false);
  client.ClearRecords();
  f->Render(0);
  ASSERT_EQ(client.texts.size(), 1u);
  EXPECT_EQ(client.texts[0].x, 180);
  EXPECT_EQ(client.texts[0].y, 160);
  EXPECT_EQ(client.fills[0].rect.right, 800);
}

TEST_F(FolderTest, BuildersTakeFontsAndGapsFromTheLayout) {
  struct Case {
    int32_t folder;
    int32_t gap;
    int32_t fontHeight;
  } cases[] = {
      {5, 10, 16},  // its own ItemSpace, the large font
      {4, 4, 16},   // GenericFolder's ItemSpace
      {2, 4, 10},   // FontSize 0 wins over ListFontSize 1
  };
  for (const Case& c : cases) {
    CBaseFolder* f = mgr.GetFolderFromID(c.folder);
    f->RemoveAllControls();
    CKRGUITextItemCtrl* a = f->AddTextItem("a", 1);
    CKRGUITextItemCtrl* b = f->AddTextItem("b", 2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->font->Height(), c.fontHeight) << c.folder;
    EXPECT_EQ(a->y, 100);
    EXPECT_EQ(b->y, 100 + c.fontHeight + c.gap) << c.folder;
  }
  // Without a layout: no flow (0, 0) and no gap.
  layout.Term();
  CBaseFolder* f = mgr.GetFolderFromID(7);
  CKRGUITextItemCtrl* a = f->AddTextItem("a", 1);
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(a->y, 0);

  // A slider bound to 200 shows 100 until its folder sets the range and loads again.
  int32_t volume = 200;
  drev::krgui::CKRGUISliderCtrl* s = f->AddSlider("Volume", 0, 100, 150, &volume);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, 100);
  EXPECT_EQ(s->GetWidth(), 250);
  s->SetRange(0, 300);
  s->UpdateData(false);
  EXPECT_EQ(s->value, 200);
}

TEST_F(FolderTest, TheContinueControlStaysBeforeTheBackControlAndRemovalKeepsTheSelection) {
  CBaseFolder* f = FolderWithItems(8, 2);
  f->Build();  // the back control comes last
  ASSERT_EQ(f->GetControlCount(), 3);
  ASSERT_EQ(f->GetControl(2), f->GetBackControl());
  f->SetSelection(2);
  f->SetContinue(9, 0, 0);
  f->SetContinue(10, 0, 0);
  ASSERT_EQ(f->GetControlCount(), 4);
  EXPECT_EQ(f->GetControl(2), f->GetContinueControl());
  EXPECT_EQ(f->GetControl(3), f->GetBackControl());
  EXPECT_EQ(f->GetSelectedIndex(), 3);  // the back control moved up with the insertion
  EXPECT_EQ(f->GetContinueTarget(), 10);
  auto* item = static_cast<CKRGUITextItemCtrl*>(f->GetContinueControl());
  EXPECT_EQ(std::string(item->GetString(0)), "Next");
  EXPECT_EQ(item->helpId, 218u);
  EXPECT_EQ(item->x, 500);

  CKRGUICtrl* first = f->GetControl(0);
  f->RemoveControl(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(f->GetSelectedIndex(), 2);
  EXPECT_EQ(f->GetSelectedControl(), f->GetBackControl());
  CKRGUICtrl* selected = f->GetSelectedControl();
  f->RemoveControl(selected);
  EXPECT_EQ(f->GetSelectedIndex(), -1);
  EXPECT_EQ(f->GetBackControl(), nullptr);
  f->SetContinue(0, 0, 0);
  EXPECT_EQ(f->GetContinueControl(), nullptr);
  EXPECT_EQ(f->GetControlCount(), 1);
}

TEST_F(FolderTest, AControlBeyondTheListIsFreedAndReportedOnce) {
  CBaseFolder* f = mgr.GetFolderFromID(24);
  f->RemoveAllControls();
  for (int i = 0; i < CBaseFolder::kMaxControls; ++i) ASSERT_NE(f->AddTextItem("row", 1), nullptr);
  const int32_t y = f->GetNextItemPos().y;
  // Every builder refuses alike; the control is deleted (the leak checker sees none), the
  // running y still advances.
  EXPECT_EQ(f->AddTextItem("row", 1), nullptr);
  EXPECT_GT(f->GetNextItemPos().y, y);
  EXPECT_EQ(f->CreateTextItem("x", 1, 0, 0), nullptr);
  EXPECT_EQ(f->AddCycle("c", 0, 10, nullptr), nullptr);
  EXPECT_EQ(f->AddLaidOutControl(new CKRGUITextItemCtrl()), -1);
  EXPECT_EQ(f->InsertControl(nullptr), -1);
  f->SetContinue(3, 0, 0);
  EXPECT_EQ(f->GetContinueControl(), nullptr);
  EXPECT_EQ(f->GetControlCount(), CBaseFolder::kMaxControls);
  EXPECT_EQ(drev::test::LogLinesWith("[menu] folder 24: control list full"), 1);
}

}  // namespace
