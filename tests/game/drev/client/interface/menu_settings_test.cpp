// The display, sound and debug settings screens: a variable's value as the screen shows it
// and the console line it is written back as, and the config file saved after a change.
#include <gtest/gtest.h>

#include <algorithm>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/interface/folders/folder_settings.h"
#include "game/drev/client/interface/menu_fixture.h"

namespace drev::test {
namespace {

using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUISliderCtrl;

class SettingsMenuTest : public MenuTest {
 protected:
  SettingsMenuTest() {
    client.strings[33] = "Yes";
    client.strings[34] = "No";
    client.strings[37] = "None";
    client.strings[154] = "Full";
  }
  bool Wrote(const std::string& line) const {
    return std::find(client.commands.begin(), client.commands.end(), line) != client.commands.end();
  }
  // The shown text of the n-th cycle (or on/off) of the folder.
  static std::string CycleText(CBaseFolder* f, int n) {
    for (int32_t i = 0; i < f->GetControlCount(); ++i)
      if (auto* c = dynamic_cast<CKRGUICycleCtrl*>(f->GetControl(i)); c && n-- == 0) return c->GetString(c->index);
    return "?";
  }
};

TEST_F(SettingsMenuTest, EachScreenShowsItsVariablesAndWritesThemBack) {
  Start("");
  struct Case {
    const char* what;
    int32_t folder;
    std::vector<std::pair<std::string, std::string>> preset;
    int cycle;          // which cycle to look at, -1 none
    const char* shown;  // its text
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"shadows 2", FOLDER_ADV_DISPLAY, {{"DrawShadows", "2"}}, 2, "Full",
       {"+LightMap 0", "+DrawPortals 1", "+DrawShadows 1", "+DetailTextures 1", "+TripleBuffer 0"}},
      {"display defaults", FOLDER_ADV_DISPLAY, {}, 0, "No", {"+DrawShadows 0", "+Trilinear 0"}},
      {"sound defaults", FOLDER_AUDIO, {}, 0, "", {"+SoundVolume 75", "+MusicVolume 5000", "+Sound16Bit 1"}},
      {"sound preset", FOLDER_AUDIO, {{"SoundVolume", "30"}, {"Sound16Bit", "0"}}, -1, "",
       {"+SoundVolume 30", "+Sound16Bit 0"}},
      {"sound beyond the integers", FOLDER_AUDIO, {{"SoundVolume", "1e30"}, {"MusicVolume", "nan"}}, -1, "",
       {"+SoundVolume 100", "+MusicVolume 0"}},
      {"fall damage missing", FOLDER_DEBUG, {}, 0, "On", {"+FallDamage 1"}},
      {"fall damage off", FOLDER_DEBUG, {{"FallDamage", "0"}}, 0, "Off", {"+FallDamage 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.vars.clear();
    client.textVars.clear();
    for (const auto& [name, value] : c.preset) client.SetTextVar(name, value);
    client.commands.clear();
    client.configWrites.clear();
    mgr.Term();
    mgr.Init(&client);
    CBaseFolder* f = Show(c.folder);
    if (c.cycle >= 0 && c.folder != FOLDER_AUDIO) EXPECT_EQ(CycleText(f, c.cycle), c.shown);
    mgr.SetCurrentFolder(FOLDER_MAIN);  // leaving writes everything back
    for (const std::string& line : c.lines) EXPECT_TRUE(Wrote(line)) << line;
    EXPECT_EQ(client.configWrites, (std::vector<std::string>{"autoexec.cfg"}));
  }
}

TEST_F(SettingsMenuTest, AChangeIsWrittenAtOnce) {
  Start("");
  CBaseFolder* audio = Show(FOLDER_AUDIO);
  audio->SetSelection(0);
  ASSERT_NE(dynamic_cast<CKRGUISliderCtrl*>(audio->GetSelectedControl()), nullptr);
  EXPECT_TRUE(audio->OnRight());
  EXPECT_TRUE(Wrote("+SoundVolume 85"));
  EXPECT_EQ(client.configWrites.size(), 1u);
  // The music slider stops at its end: no change, nothing written.
  audio->SetSelection(2);
  client.commands.clear();
  EXPECT_FALSE(audio->OnRight());
  EXPECT_TRUE(client.commands.empty());
  // The debug cycle flips on enter and is saved.
  CBaseFolder* debug = Show(FOLDER_DEBUG);
  EXPECT_TRUE(debug->OnEnter());
  EXPECT_TRUE(Wrote("+FallDamage 0"));
  EXPECT_EQ(CycleText(debug, 0), "Off");
}

TEST_F(SettingsMenuTest, TheCrosshairScreenAppliesEachChangeAndSavesOnLeaving) {
  Start("");
  client.SetTextVar("CrosshairAlpha", "0.3");
  client.SetTextVar("CrosshairColorR", "0.0588236");
  CBaseFolder* f = Show(FOLDER_CROSSHAIR);
  // Opacity (tenths) to its minimum, and red already at its lowest.
  f->SetSelection(1);
  EXPECT_TRUE(f->OnLeft());
  EXPECT_TRUE(Wrote("+CrosshairAlpha 0.2"));
  EXPECT_TRUE(Wrote("+CrosshairColorR 0.0588235"));
  EXPECT_TRUE(Wrote("+CrosshairDynamic 1"));
  EXPECT_FALSE(f->OnLeft());
  EXPECT_TRUE(client.configWrites.empty());
  mgr.SetCurrentFolder(FOLDER_MAIN);
  EXPECT_EQ(client.configWrites, (std::vector<std::string>{"autoexec.cfg"}));
}

}  // namespace
}  // namespace drev::test
