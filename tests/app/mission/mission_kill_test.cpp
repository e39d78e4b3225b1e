// The demo mission killed (SIGKILL) while it writes: k frames after the save row is chosen
// for a second save over slot 1, after the game folder's ESC that writes "autoexec.cfg", or
// in the move from the room to the annex (its keep-alives and the annex's autosave written).
// A fresh start then loads slot 1 from the load folder (and, after the move, continues the
// game), the save index parses and names the slot and files that are there, and the settings
// file parses; temporary files left behind are not listed, and the next start removes them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // Temporary files of a save and of the index, as a kill in their writes leaves them.
  const std::filesystem::path leftovers[] = {dir.path() / "Save" / "Slot07.sav.tmp",
                                             dir.path() / "Save" / "Save1001.ini.tmp"};
  for (const std::filesystem::path& left : leftovers) std::ofstream(left) << "cut short";
  const ChildResult fresh = PlayMission(folder, "fresh", MissionScript("load_slot.script"));
  FindInOrder(fresh.out, {"temporary file(s) left by interrupted saves", "[menu] folder 2 -> 24",
                          "RestoreObjects: restored ", " objects from Save/Slot01.sav", "[gstate] 2 -> 1"});
  for (const std::filesystem::path& left : leftovers) EXPECT_FALSE(std::filesystem::exists(left)) << left;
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

// The files the save index names ("Save\Save1001.ini": the continue entry's file, each slot's
// save) that are not there, one a line.
std::string MissingSaves(const std::filesystem::path& folder, const std::string& index) {
  std::string missing;
  const std::regex entry(R"(([A-Za-z0-9]+)=([^|\r\n]*)\|([^|\r\n]*).*)");
  std::istringstream in(index);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    std::string file;
    if (m[1] == "Continue") {
      file = m[3];
    } else if (m[1].str().rfind("SaveGame", 0) == 0) {
      const int slot = std::atoi(m[1].str().c_str() + 8);
      file = slot == 0 ? "Save\\Quick.sav" : "Save\\Slot" + std::string(slot < 10 ? "0" : "") + std::to_string(slot) + ".sav";
    }
    std::replace(file.begin(), file.end(), '\\', '/');
    if (!file.empty() && !std::filesystem::is_regular_file(folder / file)) missing += line + " (" + file + ")\n";
  }
  return missing;
}

// How the move to the annex starts, and where the kill falls in it: the frames after a line
// of the log.
struct LevelChangeKill {
  const char* name;  // the case's name
  bool byExit;       // the room's exit "Exit01" triggered by a command, else the automation's advance
  const char* after;
  int frames;
};

void PrintTo(const LevelChangeKill& k, std::ostream* os) { *os << k.name; }

// One game saved to slot 1 in the room; each case starts from a copy of its folder.
class KilledInTheLevelChange : public testing::TestWithParam<LevelChangeKill> {
 protected:
  static void SetUpTestSuite() {
    saved_ = new TempDir;
    const std::string script = MissionScript("kill_save.script");
    const std::string first = "-> Save/Slot01.sav\n";
    const ChildResult r = PlayMission(saved_->path().string(), "save",
                                      script.substr(0, script.find(first) + first.size()) + "+30 quit\n",
                                      {{"VORLEN_AUTOSTART", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 8000 ? r.out.size() - 8000 : 0);
  }
  static void TearDownTestSuite() {
    delete saved_;
    saved_ = nullptr;
  }
  static TempDir* saved_;
};
TempDir* KilledInTheLevelChange::saved_ = nullptr;

TEST_P(KilledInTheLevelChange, ContinueAndLoadReachAWholeSave) {
  ASSERT_TRUE(std::filesystem::is_regular_file(saved_->path() / "Save" / "Slot01.sav"));
  TempDir dir;
  const std::string folder = dir.path().string();
  for (const char* part : {"demo", "Save"})
    std::filesystem::copy(saved_->path() / part, dir.path() / part, std::filesystem::copy_options::recursive);
  const LevelChangeKill& at = GetParam();
  const std::string script = MissionScript("kill_level_change.script") + "+0 wait/6000 " + at.after + "\n+" +
                             std::to_string(at.frames) + " mark kill\n";
  const std::pair<std::string, std::string> move =
      at.byExit ? std::pair<std::string, std::string>{"VORLEN_AUTOCOMMAND", "1:MSG Exit01 TRIGGER"}
                : std::pair<std::string, std::string>{"VORLEN_AUTOADVANCE", "1"};
  const ChildResult killed = PlayMission(folder, "kill", script, {{"VORLEN_AUTOSTART", "1"}, move}, "kill");
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out.substr(killed.out.size() > 8000 ? killed.out.size() - 8000 : 0);
  const size_t moved = killed.out.find(at.byExit ? "[f449-exit] 'Exit01' Activate" : "[autoadvance]");
  ASSERT_NE(moved, std::string::npos) << killed.out.substr(killed.out.size() > 8000 ? killed.out.size() - 8000 : 0);
  FindInOrder(killed.out, {at.after, "[input-script] mark kill"}, moved);

  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_EQ(BadLine(index, std::regex(R"(\[[A-Za-z0-9]+\]|[A-Za-z0-9]+=.*)")), "") << index;
  EXPECT_TRUE(std::regex_search(index, std::regex(R"(SaveGame01=Worlds\\demo_room\|\|[0-9]{9,})"))) << index;
  std::smatch continued;
  ASSERT_TRUE(std::regex_search(index, continued, std::regex(R"(Continue=[^|\r\n]+\|Save\\([^|\r\n]+))"))) << index;
  EXPECT_EQ(MissingSaves(dir.path(), index), "") << index;

  const ChildResult again = PlayMission(folder, "continue", MissionScript("continue_game.script"));
  FindInOrder(again.out, {"[input-script] mark main menu", "[gstate] 7 -> 2", "RestoreObjects: restored ",
                          " objects from Save/" + continued[1].str(), "[gstate] 2 -> 1", "[input-script] mark loaded"});
  EXPECT_EQ(again.exit_code, 0);
  const ChildResult fresh = PlayMission(folder, "load", MissionScript("load_slot.script"));
  FindInOrder(fresh.out, {"[menu] folder 2 -> 24", "RestoreObjects: restored ", " objects from Save/Slot01.sav",
                          "[gstate] 2 -> 1"});
  EXPECT_EQ(fresh.exit_code, 0);
}

// A new game walked from the room through its exit into the annex, the program killed as soon
// as it logs a line of the move: the exit set off, the move to the next level, the keep-alives
// written, the annex loaded, its autosave renamed into place, that autosave reported.
struct ExitKill {
  const char* name;
  const char* line;
};

void PrintTo(const ExitKill& k, std::ostream* os) { *os << k.name; }

class KilledWalkingOut : public testing::TestWithParam<ExitKill> {};

TEST_P(KilledWalkingOut, ContinueAndLoadReachAWholeAutosave) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string walk = MissionScript("door_to_annex.script");
  const std::string exit = "+0 wait [f449-exit] 'Exit01' Activate -> ExitLevel\n";
  ASSERT_NE(walk.find(exit), std::string::npos);
  // The walk without its holds for the door's pictures: frame dumps come at a steady rate,
  // so on a loaded machine a long walk may use them all up before the door.
  std::string script;
  std::istringstream lines(walk.substr(0, walk.find(exit) + exit.size()));
  for (std::string line; std::getline(lines, line);)
    if (line != "+0 wait Dumped frame") script += line + "\n";
  script += "+0 key up W\n+0 wait/6000 " + std::string(GetParam().line) + "\n+600 quit\n";
  const ChildResult killed =
      PlayMission(folder, "kill", script,
                  {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}},
                  GetParam().line, 0, true);
  const std::string tail = killed.out.substr(killed.out.size() > 8000 ? killed.out.size() - 8000 : 0);
  ASSERT_EQ(killed.signal, SIGKILL) << tail;
  ASSERT_NE(FindInOrder(killed.out, {"-> Save/Autosave_demo_room.sav", GetParam().line}), std::string::npos);
  ASSERT_NE(killed.out.find("[f449-exit] 'Exit01' Activate"), std::string::npos);

  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_EQ(BadLine(index, std::regex(R"(\[[A-Za-z0-9]+\]|[A-Za-z0-9]+=.*)")), "") << index;
  std::smatch continued;
  const std::regex autosave(
      R"((^|\n)Continue=Worlds\\(demo_room|DemoAnnex)\|Save\\(Autosave_(demo_room|demoannex)\.sav)\n)");
  ASSERT_TRUE(std::regex_search(index, continued, autosave)) << index;
  EXPECT_EQ(MissingSaves(dir.path(), index), "") << index;
  // Temporary files of the keep-alives, of an autosave and of the index, as a kill in their
  // writes leaves them.
  const std::filesystem::path leftovers[] = {dir.path() / "Save" / "Dezar.sav.tmp",
                                             dir.path() / "Save" / "Autosave_demoannex.sav.tmp",
                                             dir.path() / "Save" / "Save1001.ini.tmp"};
  for (const std::filesystem::path& left : leftovers) std::ofstream(left) << "cut short";

  const ChildResult again = PlayMission(folder, "continue", MissionScript("continue_game.script"));
  FindInOrder(again.out, {"temporary file(s) left by interrupted saves", "[input-script] mark main menu",
                          "[gstate] 7 -> 2", "RestoreObjects: restored ", " objects from Save/" + continued[3].str(),
                          "[gstate] 2 -> 1", "[input-script] mark loaded"});
  EXPECT_EQ(again.exit_code, 0);
  for (const std::filesystem::path& left : leftovers) EXPECT_FALSE(std::filesystem::exists(left)) << left;
  // The load folder's autosaves: the last one listed is the annex's when the kill left it.
  const bool annex = std::filesystem::is_regular_file(dir.path() / "Save" / "Autosave_demoannex.sav");
  const ChildResult load = PlayMission(folder, "load", MissionScript("load_autosave.script"));
  const std::string newest = annex ? "Autosave_demoannex.sav" : "Autosave_demo_room.sav";
  FindInOrder(load.out, {"[menu] folder 2 -> 24", "RestoreObjects: restored ", " objects from Save/" + newest,
                         "[gstate] 2 -> 1"});
  EXPECT_EQ(load.exit_code, 0);
}

constexpr ExitKill kExitKills[] = {
    {"exit", "[f449-exit] 'Exit01' Activate"},
    {"advance", "[f449-advance] mission=0 level=0 numLevels=2 pending=0 custom=0 -> action=1 next=1"},
    {"keepalives", "-> Save/Dezar.sav"},
    {"annex_loaded", "[server] level 'DemoAnnex' loaded"},
    {"annex_autosave_renamed", "-> Save/Autosave_demoannex.sav"},
    {"annex_autosave", "[server] autosave written: Save\\Autosave_demoannex.sav"},
};
INSTANTIATE_TEST_SUITE_P(Lines, KilledWalkingOut, testing::ValuesIn(kExitKills));

// The move: the advance or the exit (the room's keep-alives saved, the load asked for), the
// annex's world loading, and the annex loaded with its autosave written and play begun.
constexpr LevelChangeKill kLevelChangeKills[] = {
    {"advance_0", false, "[autoadvance]", 0},
    {"advance_3", false, "[autoadvance]", 3},
    {"annex_loading_0", false, "[server] loading world 'DemoAnnex'", 0},
    {"annex_loaded_0", false, "[server] level 'DemoAnnex' loaded", 0},
    {"annex_loaded_2", false, "[server] level 'DemoAnnex' loaded", 2},
    {"annex_autosave_0", false, "[server] autosave written: Save\\Autosave_demoannex.sav", 0},
    {"exit_0", true, "[f449-exit] 'Exit01' Activate", 0},
    {"exit_annex_autosave_1", true, "[server] autosave written: Save\\Autosave_demoannex.sav", 1},
};
INSTANTIATE_TEST_SUITE_P(Moments, KilledInTheLevelChange, testing::ValuesIn(kLevelChangeKills));

constexpr int kFrames[] = {0, 1, 2, 3, 5, 8, 13, 21};
INSTANTIATE_TEST_SUITE_P(FramesAfter, KilledMidSave, testing::ValuesIn(kFrames));
INSTANTIATE_TEST_SUITE_P(FramesAfter, KilledMidSettings, testing::ValuesIn(kFrames));

}  // namespace
}  // namespace drev::test
