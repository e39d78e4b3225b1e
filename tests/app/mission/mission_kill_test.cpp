// The demo mission killed (SIGKILL) while it writes: k frames after the save row is chosen
// for a second save over slot 1, or after the game folder's ESC that writes "autoexec.cfg". A
// fresh start then loads slot 1 from the load folder, the save index parses and names the
// slot, and the settings file parses; temporary files left behind are not listed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "mission_run.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// The first line of the text (empty lines aside) the pattern does not match, or "".
std::string BadLine(const std::string& text, const std::regex& pattern) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !std::regex_match(line, pattern)) return line;
  return "";
}

class KilledMidSave : public testing::TestWithParam<int> {};

TEST_P(KilledMidSave, AFreshStartLoadsSlotOne) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string script = MissionScript("kill_save.script") + "+" + std::to_string(GetParam()) + " mark kill\n";
  const ChildResult killed = PlayMission(folder, "kill", script, {{"VORLEN_AUTOSTART", "1"}}, "kill");
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out.substr(killed.out.size() > 8000 ? killed.out.size() - 8000 : 0);
  FindInOrder(killed.out, {"-> Save/Slot01.sav", "[menu] folder 2 -> 25", "[input-script] mark kill"});

  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_EQ(BadLine(index, std::regex(R"(\[[A-Za-z0-9]+\]|[A-Za-z0-9]+=.*)")), "") << index;
  EXPECT_TRUE(std::regex_search(index, std::regex(R"(SaveGame01=Worlds\\demo_room\|\|[0-9]{9,})"))) << index;
  const ChildResult fresh = PlayMission(folder, "fresh", MissionScript("load_slot.script"));
  FindInOrder(fresh.out, {"[menu] folder 2 -> 24", "RestoreObjects: restored ", " objects from Save/Slot01.sav",
                          "[gstate] 2 -> 1"});
  EXPECT_EQ(fresh.exit_code, 0);
}

class KilledMidSettings : public testing::TestWithParam<int> {};

TEST_P(KilledMidSettings, TheSettingsFileParses) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string script = MissionScript("kill_settings.script") + "+" + std::to_string(GetParam()) + " mark kill\n";
  const ChildResult killed = PlayMission(folder, "kill", script, {}, "kill");
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out.substr(killed.out.size() > 8000 ? killed.out.size() - 8000 : 0);
  const std::string config = ReadText(dir.path() / "autoexec.cfg");
  EXPECT_EQ(BadLine(config, std::regex(R"([^ "]+ "[^"]*")")), "") << config;
  // The program wrote the file at start-up: it holds the earlier difficulty or the new one.
  EXPECT_TRUE(std::regex_search(config, std::regex(R"((^|\n)Difficulty "[12]"\n)")) ||
              config.find("Difficulty ") == std::string::npos)
      << config;
}

constexpr int kFrames[] = {0, 1, 2, 3, 5, 8, 13, 21};
INSTANTIATE_TEST_SUITE_P(FramesAfter, KilledMidSave, testing::ValuesIn(kFrames));
INSTANTIATE_TEST_SUITE_P(FramesAfter, KilledMidSettings, testing::ValuesIn(kFrames));

}  // namespace
}  // namespace drev::test
