// The demo's menu pages as its own layout, fonts, strings and arrow pictures lay them out: the
// footer's items (the back and continue texts and their arrows) are measured in the demo's
// real bitmap fonts and must not cover one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_feedback.h"
#include "drev/client/interface/folders/folder_mission.h"
#include "drev/shared/mission_mgr.h"
#include "engine/client/bitmap_font.h"
#include "engine/client/string_table.h"
#include "game/drev/client/interface/menu_fixture.h"
#include "support/demo/demo_data.h"
#include "tools/bug_form.h"

namespace drev::test {
namespace {

// The recording client with the demo's fonts and strings: texts measure as the engine's bitmap
// fonts measure them, string ids load from the demo's string table.
class DemoTextClient : public InterfaceTestClient {
 public:
  void MeasureGameText(int32_t font, const char* text, int32_t* width, int32_t* height) override {
    drev::compat::MeasureText(drev::compat::GetFont(font), text ? text : "", width, height);
  }
  HSTRING LoadString(int32_t id) override {
    const std::string* text = table.Find(static_cast<uint32_t>(id));
    return text ? drev::compat::StringCreate(text->c_str()) : nullptr;
  }
  drev::compat::StringTable table;
};

struct Box {
  std::string what;
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The PCX header's size of a picture.
std::pair<uint32_t, uint32_t> PcxSize(const std::string& bytes) {
  if (bytes.size() < 12) return {0, 0};
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  return {word(8) - word(4) + 1, word(10) - word(6) + 1};
}

// The menus over the demo's files, on a screen of the given size.
class DemoMenus {
 public:
  DemoMenus() {
    LogRing::Instance().ResetForTest();
    SetMenuHost(&host);
    InstallMenuFolders();
  }
  ~DemoMenus() {
    mgr.Term();
    res.Term();
    layout.Term();
    missions.Term();
    SetMenuHost(nullptr);
    drev::compat::ClearFontsForTest();
  }

  // The demo's interface and attribute files in the client, its fonts in the engine's table.
  void Start(uint32_t screenWidth, uint32_t screenHeight) {
    std::vector<std::pair<std::string, std::string>> files = DemoInterfaceFiles();
    std::string why;
    ASSERT_TRUE(DemoFontFiles(&files, &why)) << why;
    for (auto& file : DemoGameAttributeFiles()) files.push_back(file);
    std::map<std::string, std::string> byPath;
    for (auto& [path, bytes] : files) {
      std::string key = path;
      std::replace(key.begin(), key.end(), '\\', '/');
      byPath[key] = bytes;
      client.SetFile(path, bytes);
      if (key.size() > 4 && key.compare(key.size() - 4, 4, ".pcx") == 0) {
        std::string asked = path;
        std::replace(asked.begin(), asked.end(), '/', '\\');
        client.pictures[asked] = PcxSize(bytes);
      }
    }
    ASSERT_TRUE(drev::compat::LoadFonts([&](const std::string& path, std::vector<uint8_t>& out) {
      std::string key = path;
      std::replace(key.begin(), key.end(), '\\', '/');
      auto it = byPath.find(key);
      if (it == byPath.end()) return false;
      out.assign(it->second.begin(), it->second.end());
      return true;
    }));
    for (size_t i = 0; i < drev::compat::GetFontCount(); ++i) {
      const drev::compat::BitmapFont* font = drev::compat::GetFont(static_cast<int32_t>(i));
      int32_t height = 0;
      drev::compat::MeasureText(font, "Ay", nullptr, &height);
      client.fonts.push_back({font->name, height, 8, true});
    }
    const std::string& strings = byPath["CRes.dll"];
    ASSERT_TRUE(client.table.LoadImage(reinterpret_cast<const uint8_t*>(strings.data()), strings.size()));
    client.screen = {screenWidth, screenHeight};
    client.SetTextVar("SelectedMission", "0");
    missions.Init(&client, "Attributes\\Missions.txt");
    layout.Init(&client, "Attributes\\Layout.txt");
    res.Init(&client);
    mgr.Init(&client);
  }

  // What the folder draws on the screen from its back control's line down: texts measured in
  // their fonts, pictures at their sizes.
  std::vector<Box> Footer(const std::vector<int32_t>& road) {
    for (int32_t folder : road) EXPECT_EQ(mgr.SetCurrentFolder(folder), 1) << folder;
    CBaseFolder* f = mgr.GetCurrentFolder();
    client.ClearRecords();
    EXPECT_EQ(f->Render(0), 1);
    std::vector<Box> all;
    int32_t backTop = -1;
    for (const auto& t : client.texts) {
      if (t.surface != InterfaceTestClient::kScreen || t.text.empty()) continue;
      int32_t w = 0, h = 0;
      client.MeasureGameText(t.font, t.text.c_str(), &w, &h);
      all.push_back({t.text, t.x, t.y, t.x + w, t.y + h});
      if (t.text == "Back") backTop = t.y;
    }
    for (const auto& c : client.copies) {
      if (c.destination != InterfaceTestClient::kScreen) continue;
      const auto size = client.live.count(c.source) ? client.live[c.source] : std::pair<uint32_t, uint32_t>{0, 0};
      all.push_back({client.NameOf(c.source), c.x, c.y, c.x + static_cast<int32_t>(size.first),
                     c.y + static_cast<int32_t>(size.second)});
    }
    EXPECT_GE(backTop, 0) << "no back control drawn";
    std::vector<Box> footer;
    for (const Box& b : all)
      if (b.bottom > backTop - 4) footer.push_back(b);
    return footer;
  }

  FakeMenuHost host;
  TempWorkDir work;
  DemoTextClient client;
  CMissionMgr missions;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
};

TEST(DemoMenuLayoutTest, FooterTextsAndArrowsStayClearOfEachOther) {
  struct Case {
    const char* page;
    std::vector<int32_t> road;  // the folders shown, the last one measured
    uint32_t width, height;
    std::vector<std::string> shown;  // what the footer must hold
  };
  const std::vector<std::string> briefing = {"Back", "Continue", "interface\\ArrowBack.pcx",
                                             "interface\\ArrowContinueH.pcx"};
  // The briefing fills the mission data: the demo mission's weapons bring the loadout's
  // "Select" and "Skip" to the objectives.
  const std::vector<std::string> objectives = {"Back", "Select", "Skip", "interface\\ArrowBack.pcx"};
  const Case cases[] = {
      {"briefing 640x480", {FOLDER_BRIEFING_SCREEN}, 640, 480, briefing},
      {"briefing 1280x1024", {FOLDER_BRIEFING_SCREEN}, 1280, 1024, briefing},
      {"objectives 640x480", {FOLDER_BRIEFING_SCREEN, FOLDER_OBJECTIVES}, 640, 480, objectives},
      {"objectives 1280x1024", {FOLDER_BRIEFING_SCREEN, FOLDER_OBJECTIVES}, 1280, 1024, objectives},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    DemoMenus menus;
    menus.Start(c.width, c.height);
    const std::vector<Box> footer = menus.Footer(c.road);
    for (const std::string& want : c.shown)
      EXPECT_TRUE(std::any_of(footer.begin(), footer.end(), [&](const Box& b) { return b.what == want; })) << want;
    for (size_t i = 0; i < footer.size(); ++i)
      for (size_t j = i + 1; j < footer.size(); ++j)
        EXPECT_FALSE(Overlap(footer[i], footer[j]))
            << "'" << footer[i].what << "' (" << footer[i].left << ".." << footer[i].right << ", " << footer[i].top
            << ".." << footer[i].bottom << ") covers '" << footer[j].what << "' (" << footer[j].left << ".."
            << footer[j].right << ", " << footer[j].top << ".." << footer[j].bottom << ")";
  }
}

// The feedback page draws its form over the page: the help line of the control behind it must
// lie under the form's window, not beside it.
TEST(DemoMenuLayoutTest, TheHelpLineStaysUnderTheFeedbackForm) {
  DemoMenus menus;
  menus.Start(640, 480);
  const KRRect help = menus.layout.GetHelpRect();
  // The form's window in its own 960x720 units, on the 640x480 page.
  const auto window = drev::tools::BugFormWindowRect(CFolderFeedback::kFormWidth, CFolderFeedback::kFormHeight);
  const Box form{"form", window.x * 640 / CFolderFeedback::kFormWidth, window.y * 480 / CFolderFeedback::kFormHeight,
                 (window.x + window.w) * 640 / CFolderFeedback::kFormWidth,
                 (window.y + window.h) * 480 / CFolderFeedback::kFormHeight};
  EXPECT_GE(help.left, form.left);
  EXPECT_GE(help.top, form.top);
  EXPECT_LE(help.right, form.right);
  EXPECT_LE(help.bottom, form.bottom);
}

// Each main menu item's help line speaks of that item: a line borrowed from another item (the
// resume control once said "Quit the demo.") misleads the player at the first page.
TEST(DemoMenuLayoutTest, TheMainMenusHelpLinesSpeakOfTheirOwnItems) {
  DemoMenus menus;
  menus.Start(640, 480);
  ASSERT_EQ(menus.mgr.SetCurrentFolder(1), 1);
  CBaseFolder* f = menus.mgr.GetCurrentFolder();
  const struct {
    const char* item;
    const char* word;
  } cases[] = {{"Single Player", "play"}, {"Continue", "save"},     {"Multiplayer", "others"},
               {"Options", "settings"},   {"Quit", "Leave"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const drev::krgui::CKRGUITextItemCtrl* item = nullptr;
    for (int32_t i = 0; i < f->GetControlCount(); ++i) {
      auto* text = dynamic_cast<drev::krgui::CKRGUITextItemCtrl*>(f->GetControl(i));
      if (text && text->GetString(0) && std::string(text->GetString(0)) == c.item) item = text;
    }
    ASSERT_NE(item, nullptr);
    const std::string* help = menus.client.table.Find(item->helpId);
    ASSERT_NE(help, nullptr) << item->helpId;
    EXPECT_NE(help->find(c.word), std::string::npos) << *help;
  }
}

}  // namespace
}  // namespace drev::test
