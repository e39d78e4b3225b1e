// The works, played: the level objects of the demo's second mission in the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

TEST(WorksLevelTest, TheLevelLoadsIntoPlay) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "works", kDemoWorksWorldName, LevelScript("works.script"));
  FindInOrder(r.out, {"[autostart] DemoWorks", "[gstate] 2 -> 1", "[input-script] mark in play"});
  EXPECT_EQ(r.out.find("demo_room"), std::string::npos) << "the room was loaded, not the works";
}

// The traces of a played run of the works: the triggers' messages, the effects sent to the
// client, the works' objects' places and the player's movement.
std::vector<std::pair<std::string, std::string>> WorksTraces() {
  return {{"VORLEN_ACT_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"},
          {"VORLEN_DLG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Works"}};
}

// The place, turn (a quaternion) and alpha of a works object in its probe line at or after
// `from`; false when there is none.
struct Probe {
  float pos[3] = {}, rot[4] = {}, alpha = 0;
};
bool ProbeAfter(const std::string& log, const std::string& name, size_t from, Probe* p, size_t* at = nullptr) {
  const std::string prefix = "[posprobe] '" + name + "' pos=(";
  size_t found = 0;
  if (!NumbersAfter(log, prefix, from, 3, p->pos, &found)) return false;
  if (at) *at = found;
  return NumbersAfter(log, "rot=(", found, 4, p->rot) && NumbersAfter(log, "alpha=", found, 1, &p->alpha);
}
// The last probe line of a works object in the log.
bool LastProbe(const std::string& log, const std::string& name, Probe* p) {
  const size_t at = log.rfind("[posprobe] '" + name + "' pos=(");
  return at != std::string::npos && ProbeAfter(log, name, at, p);
}

// The player walks north through the beam: the beam's effect reaches the client and its
// messages set the group, the slab, the turnstile, the pane, the lamp's path and the crate wall
// going; the door the group opens counts on the tally, whose count teleports the player onto the
// mound, where the search light spots the player. The remover has swept the litter away at the
// start, the random spawner dropped a crate and the sky pointer put the moon into the sky.
TEST(WorksLevelTest, TheBeamSetsTheWorksGoing) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "walk", kDemoWorksWorldName, LevelScript("works_walk.script"),
                                  WorksTraces());
  const std::string& log = r.out;
  // The effects the level sends from the start: the beam, the search light and the bolt.
  for (int effect : {39, 33, 28})
    EXPECT_NE(log.find("[msg] server->client effect id=" + std::to_string(effect) + " "), std::string::npos)
        << "effect " << effect;
  EXPECT_NE(log.find("[F1276] LaserTrigger FX ok: dims=(128,40,4)"), std::string::npos);
  // The search light's beam is the model the client attributes name (the demo archive once
  // lacked it, so the light shone no beam).
  EXPECT_EQ(log.find("'Models/DemoBeam.abc' refused"), std::string::npos);
  // The snow's count is clamped with the console's warning (its effect reaches no client).
  EXPECT_NE(log.find("Warning: SprinklesFX count > 255, clamping"), std::string::npos);
  const size_t crossed = FindInOrder(
      log, {"[input-script] mark in play", "] WorksBeam", "[trigmsg] target='WorksGroup' msg='TRIGGER'",
            // The group hands the text on to its member.
            "[trigmsg] target='WorksDoor' msg='TRIGGER'", "[trigmsg] target='WorksSlab' msg='Break'",
            "[trigmsg] target='WorksSpinner' msg='ON'", "[trigmsg] target='WorksPane' msg='CHANGEALPHA 0.3 1'",
            "[trigmsg] target='WorksLampPath' msg='ON'"});
  ASSERT_NE(crossed, std::string::npos) << LinesOfKinds(log, {"[trigmsg]", "[trig-act"});
  // The opened door runs its command: the tally's first count teleports the player onto the
  // mound, whose top (24 high) the player then stands on.
  const size_t opened = FindInOrder(log, {"[trigmsg] target='WorksTally' msg='INC'",
                                          "[trigmsg] target='Player' msg='TELEPORT WorksPad'"},
                                    crossed);
  FindInOrder(log, {"got=(600.00,77.00,"}, opened);
  // On the mound the search light spots the player and runs its message; the lamp's last key
  // ends its path.
  FindInOrder(log, {"[trigmsg] target='WorksPane' msg='ON'"}, opened);
  FindInOrder(log, {"[trigmsg] target='WorksLampPath' msg='OFF'"}, crossed);

  Probe before, after;
  struct Moved {
    const char* name;
    int axis;        // 0..2 a place, 3..6 a turn, 7 the alpha
    float at_start;  // as placed
    float at_end;    // where it ends
    float within;
  };
  const Moved moved[] = {
      // The slab falls from under the ceiling onto the floor point (its middle within ten units).
      {kDemoWorksSlabName, 1, 168, 0, 10},
      // The door turns a quarter (about y: w = sin 45°) about its south edge, which moves its middle.
      {kDemoWorksDoorName, 3 + 1, 0, 0.707f, 0.01f},
      {kDemoWorksDoorName, 0, 632, 600, 0.5f},
      // The pane fades to 0.3.
      {kDemoWorksPaneName, 7, 1, 0.3f, 0.01f},
      // The lamp rides its path to its last key.
      {kDemoWorksLampName, 2, 200, 560, 0.5f},
  };
  for (const Moved& m : moved) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(ProbeAfter(log, m.name, 0, &before));
    ASSERT_TRUE(LastProbe(log, m.name, &after));
    auto value = [&](const Probe& p) { return m.axis < 3 ? p.pos[m.axis] : m.axis < 7 ? p.rot[m.axis - 3] : p.alpha; };
    EXPECT_NEAR(value(before), m.at_start, 0.01f);
    EXPECT_NEAR(value(after), m.at_end, m.within);
  }
  // The turnstile turns about the vertical: after the beam its probes go round the whole turn
  // (the quaternion's y from one end to the other).
  float low = 1, high = -1;
  for (size_t at : PlacesOf(log, "[posprobe] 'WorksSpinner' pos=(", crossed)) {
    ASSERT_TRUE(ProbeAfter(log, kDemoWorksSpinnerName, at, &after));
    EXPECT_NEAR(after.rot[0], 0, 0.01f);
    low = std::min(low, after.rot[1]);
    high = std::max(high, after.rot[1]);
  }
  EXPECT_GT(high - low, 1.0f);
  // The destroyed crate wall is removed and launches its debris, which spins where it hangs.
  FindInOrder(log, {"[trigmsg] target='WorksWall' msg='DESTROY'"}, crossed);
  EXPECT_TRUE(PlacesOf(log, "[posprobe] 'WorksWall' ", crossed + 2000).empty());
  bool spun = false;
  for (size_t at : PlacesOf(log, "[posprobe] 'WorksWallDebris0' pos=(", crossed)) {
    ASSERT_TRUE(ProbeAfter(log, "WorksWallDebris0", at, &after));
    spun = spun || std::abs(after.rot[3]) < 0.9f;
  }
  EXPECT_TRUE(spun);
  // The sky box and both sky objects (its own world model and the moon the pointer put in)
  // reach the renderer's sky pass; the pointer is gone after its first update.
  EXPECT_NE(log.find("[sky-pass] hasDef=1 wmIdx=2 "), std::string::npos);
  EXPECT_LE(PlacesOf(log, "[posprobe] 'WorksSkyPointer'").size(), 1u);
  // The remover takes the litter (and itself) at its first update; the crate beside it stays,
  // and one of the spawners' crates was dropped.
  EXPECT_LE(PlacesOf(log, "[posprobe] 'WorksLitter'").size(), 1u);
  EXPECT_LE(PlacesOf(log, "[posprobe] 'WorksSweep'").size(), 1u);
  EXPECT_GT(PlacesOf(log, "[posprobe] 'WorksCrate'").size(), 10u);
  EXPECT_GT(PlacesOf(log, "[posprobe] 'WorksDropped'").size(), 10u);
  // The last dumps show the works from the mound.
  EXPECT_FALSE(DumpAfter(log, log.find("[input-script] mark spotted"), 0).empty());
}

// The speaker's talk, answered each way: the answer spoken, the reply or the second talk, and
// what each branch ends in (the meter shown, the mission failed by the timer's end command).
TEST(WorksLevelTest, EachAnswerTakesItsBranch) {
  struct Branch {
    const char* script;
    std::vector<std::string> lines;  // after the answer, in order
  };
  const Branch branches[] = {
      {"works_talk.script",
       {"[dlg-ct] 'WorksTalk' DialogueFinished decision=1", "[dlg] play 'Snd\\Dialogue\\5002.wav' by 'Player'",
        "[dlg] play 'Snd\\Dialogue\\5004.wav' by 'WorksSpeaker'", "[trigmsg] target='WorksMeter' msg='show'",
        "[F1271] DisplayMeter -> 100",
        // The talk's end takes 60: only the lower phase passed (50, not 70) runs its command. The
        // guard's boss bar shows the meter.
        "[trigmsg] target='WorksMeter' msg='minus 60'", "[trigmsg] target='WorksSpinner' msg='ON'",
        "[F1271] DisplayMeter -> 40", "[F1271] boss bar: characterQ=254 meterQ=40 -> 40"}},
      {"works_talk_second.script",
       {"[dlg-ct] 'WorksTalk' DialogueFinished decision=2", "[dlg] play 'Snd\\Dialogue\\5003.wav' by 'Player'",
        // The second talk's line starts the timer as it is played.
        "[trigmsg] target='WorksTalk2' msg='ON'", "[trigmsg] target='WorksClock' msg='START 3'",
        "[dlg] play 'Snd\\Dialogue\\5005.wav' by 'WorksSpeaker'", "[trigmsg] target='Player' msg='MissionFailed 5006'",
        "[msg] 103 decoded: kind 14 a=0 b=0 value=5006.0", "[gstate] 1 -> 7", "[menu] folder 0 -> 48"}},
  };
  for (const Branch& b : branches) {
    SCOPED_TRACE(b.script);
    TempDir dir;
    const ChildResult r = PlayLevel(dir.path().string(), "talk", kDemoWorksWorldName, LevelScript(b.script),
                                    WorksTraces());
    // The speaker asks through its own dialogue path, the question's window opening on the client.
    const size_t asked = FindInOrder(r.out, {"[dlg] play 'Snd\\Dialogue\\5001.wav' by 'WorksSpeaker'",
                                             "decision prompt=5001 choices='5002 5003' -> window open"});
    FindInOrder(r.out, b.lines, asked);
    EXPECT_EQ(r.out.find("[trigmsg] target='WorksTally' msg='DEC'"), std::string::npos);
  }
}

}  // namespace
}  // namespace drev::test
