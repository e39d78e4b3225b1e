// The control script of the simulated headset: its settings, bad lines skipped with their
// numbers, a last line that waits for its newline, and input paths no profile has.
#include "simxr/control_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/base/alloc_stats.h"
#include "support/temp_dir.h"

namespace simxr {
namespace {

// Feeds script text to a ControlScriptReader and checks the two lists it fills: the commands it
// accepted and the problems it found, both tagged with the line they came from. The reader keeps
// state between calls, namely the unfinished last line and the running line number, so tests that
// split a line must use the same reader for all its pieces. ControlScriptFile sits in front of a
// reader and passes on what a file has gained since the last poll. The last test measures the same
// feeding path for allocations, with lists it keeps between rounds.
struct Fed {
  std::vector<ScriptCommand> commands;
  std::vector<ScriptProblem> problems;
};

// Starts from empty lists on each call, so a result holds only what these bytes completed;
// whatever the reader carries over stays in the reader.
Fed Feed(ControlScriptReader& reader, const std::string& bytes) {
  Fed fed;
  reader.Feed(bytes.data(), bytes.size(), &fed.commands, &fed.problems);
  return fed;
}

// One text mixes good and bad lines, so it also shows that a bad line stops neither the lines
// after it nor the line count. Of 32 lines, 13 become commands, 17 become problems, and the
// comment and the blank line become neither.
TEST(ControlScriptTest, SettingsAndBadLines) {
  ControlScriptReader reader;
  const Fed fed = Feed(reader,
                       "# the head, then the hands\n"
                       "head 0 1.7 0.25\n"
                       "@30 grip right 0.2 1.1 -0.4 0 0.7071068 0 0.7071068\n"
                       "aim left -0.2 1 -0.3 0 0 0 2\n"
                       "\n"
                       "hand right 0.1 1 -0.5\n"
                       "input right trigger/value 0.8\n"
                       "@45 input left thumbstick -1 0.5\n"
                       "tail left 0 0 0\n"               // 9: no such setting
                       "grip middle 0 0 0\n"             // 10: no such hand
                       "head 0 one 0\n"                  // 11: no number
                       "head 0 1\n"                      // 12: too few numbers
                       "aim left 0 1 0 0 0 0 0\n"        // 13: a rotation without length
                       "@x head 0 1 0\n"                 // 14: no frame
                       "input left trigger/value\n"      // 15: no value
                       "input right trigger/value nan\n"  // 16: not finite
                       "@12\n"                           // 17: nothing after the frame
                       "@50 keep 12\n"
                       "@+3 head 0 1.5 0\n"
                       "keep 1.5\n"                       // 20: no whole number
                       "keep\n"                           // 21: no count
                       "@+ head 0 1 0\n"                  // 22: no frame count
                       "time on\n"
                       "@+600 time off\n"
                       "time\n"                            // 25: neither on nor off
                       "time 600\n"                        // 26: not a count
                       "hold on\n"
                       "hold off\n"
                       "hold\n"                            // 29: neither on nor off
                       "hold 2\n"                          // 30: not a count
                       "@+4 mark play  began \r\n"
                       "mark\n");                          // 32: no text
  ASSERT_EQ(fed.commands.size(), 13u);
  EXPECT_EQ(fed.commands[12].target, ScriptTarget::kMark);
  // The blank and the carriage return before the newline are dropped, so a script with Windows
  // line ends gives the same text.
  EXPECT_EQ(fed.commands[12].text, "play  began") << "the rest of the line, its inner spaces kept";
  EXPECT_TRUE(fed.commands[12].relative);
  // With "@+" wait_frame holds the offset as written, here 4, and not a frame number; it must be
  // read together with the relative flag.
  EXPECT_EQ(fed.commands[12].wait_frame, 4u);
  EXPECT_EQ(fed.commands[10].target, ScriptTarget::kHold);
  EXPECT_TRUE(fed.commands[10].on);
  EXPECT_EQ(fed.commands[11].target, ScriptTarget::kHold);
  EXPECT_FALSE(fed.commands[11].on);
  EXPECT_EQ(fed.commands[8].target, ScriptTarget::kTime);
  EXPECT_TRUE(fed.commands[8].on);
  EXPECT_EQ(fed.commands[9].target, ScriptTarget::kTime);
  EXPECT_FALSE(fed.commands[9].on);
  EXPECT_TRUE(fed.commands[9].relative);
  EXPECT_EQ(fed.commands[9].wait_frame, 600u);
  EXPECT_TRUE(fed.commands[7].relative);
  EXPECT_EQ(fed.commands[7].wait_frame, 3u);
  EXPECT_FALSE(fed.commands[6].relative);
  const ScriptCommand& head = fed.commands[0];
  EXPECT_EQ(head.target, ScriptTarget::kHead);
  // A line without "@" has wait_frame 0.
  EXPECT_EQ(head.wait_frame, 0u);
  EXPECT_FLOAT_EQ(head.pose.py, 1.7f);
  EXPECT_FLOAT_EQ(head.pose.pz, 0.25f);
  EXPECT_FLOAT_EQ(head.pose.qw, 1.0f) << "no rotation given: identity";
  const ScriptCommand& grip = fed.commands[1];
  EXPECT_EQ(grip.target, ScriptTarget::kGrip);
  EXPECT_EQ(grip.hand, 1);
  EXPECT_EQ(grip.wait_frame, 30u);
  // The four numbers after the position are the quaternion in x, y, z, w order. This one is
  // already of unit length (0.7071068 squared, twice, is 1), so normalising may only shift the
  // last bits.
  EXPECT_NEAR(grip.pose.qy, 0.7071068f, 1e-6f);
  EXPECT_EQ(fed.commands[2].target, ScriptTarget::kAim);
  EXPECT_FLOAT_EQ(fed.commands[2].pose.qw, 1.0f) << "the rotation is normalised";
  EXPECT_EQ(fed.commands[3].target, ScriptTarget::kHand);
  EXPECT_EQ(fed.commands[4].component, "trigger/value");
  EXPECT_FLOAT_EQ(fed.commands[4].x, 0.8f);
  EXPECT_EQ(fed.commands[5].component, "thumbstick");
  EXPECT_EQ(fed.commands[5].hand, 0);
  EXPECT_FLOAT_EQ(fed.commands[5].y, 0.5f);
  EXPECT_EQ(fed.commands[5].line, 8);
  EXPECT_EQ(fed.commands[6].target, ScriptTarget::kKeep);
  EXPECT_EQ(fed.commands[6].frames, 12u);
  EXPECT_EQ(fed.commands[6].wait_frame, 50u);
  std::vector<int> lines;
  for (const ScriptProblem& p : fed.problems) lines.push_back(p.line);
  // Comparing the whole list pins the order and shows that each bad line is reported once.
  EXPECT_EQ(lines, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 25, 26, 29, 30, 32}));
}

// The component is checked together with the hand, so the same "x/click" is refused for the right
// hand and accepted for the left.
TEST(ControlScriptTest, UnknownInputPathsAreSkipped) {
  ControlScriptReader reader;
  // x/click is the left controller's only; no profile has a "bogus" input.
  const Fed fed = Feed(reader,
                       "input right bogus/click 1\n"
                       "input right x/click 1\n"
                       "input left x/click 1\n"
                       "input right a/click 1\n");
  ASSERT_EQ(fed.problems.size(), 2u);
  EXPECT_EQ(fed.problems[0].line, 1);
  // The message names the full path, built from the hand and the component, rather than the words
  // of the script line.
  EXPECT_EQ(fed.problems[0].message, "unknown input path '/user/hand/right/input/bogus/click'");
  EXPECT_EQ(fed.problems[1].line, 2);
  ASSERT_EQ(fed.commands.size(), 2u);
  EXPECT_EQ(fed.commands[0].line, 3);
  EXPECT_EQ(fed.commands[1].line, 4);
}

// The cuts fall inside a number and inside a word: "1" + ".5" must become 1.5, and "trig" +
// "ger/value" one component.
TEST(ControlScriptTest, APartialLastLineWaitsForItsNewline) {
  ControlScriptReader reader;
  Fed first = Feed(reader, "head 0 1.6 0\ninput right trigger/value 1\nhand left 0.1 1");
  EXPECT_EQ(first.commands.size(), 2u);
  EXPECT_TRUE(first.problems.empty()) << "the unfinished line is not judged yet";
  Fed second = Feed(reader, ".5 -0.2");
  // Still no newline, so the bytes only join the kept piece, though the line now has all its
  // numbers.
  EXPECT_TRUE(second.commands.empty());
  Fed third = Feed(reader, "\ninput left trig");
  ASSERT_EQ(third.commands.size(), 1u);
  // The line keeps its number, 3, though its text came in over three calls.
  EXPECT_EQ(third.commands[0].line, 3);
  EXPECT_FLOAT_EQ(third.commands[0].pose.py, 1.5f);
  EXPECT_FLOAT_EQ(third.commands[0].pose.pz, -0.2f);
  Fed fourth = Feed(reader, "ger/value 1\n");
  ASSERT_EQ(fourth.commands.size(), 1u);
  EXPECT_EQ(fourth.commands[0].component, "trigger/value");

  // The file as the runtime follows it: only what was appended since the last poll.
  drev::test::TempDir dir;
  const std::string path = (dir.path() / "control.txt").string();
  ControlScriptFile file(path);
  ControlScriptReader fileReader;
  // Shared by all the polls below: Poll appends to the lists, so the sizes are running totals.
  Fed polled;
  EXPECT_FALSE(file.Poll(fileReader, &polled.commands, &polled.problems)) << "not written yet";
  // The temporary stream closes at the end of the statement, which flushes the bytes before Poll
  // looks at the file.
  std::ofstream(path) << "head 0 1.6 0\nhead 0 1.";
  EXPECT_TRUE(file.Poll(fileReader, &polled.commands, &polled.problems));
  EXPECT_EQ(polled.commands.size(), 1u);
  std::ofstream(path, std::ios::app) << "2 0\n";
  EXPECT_TRUE(file.Poll(fileReader, &polled.commands, &polled.problems));
  ASSERT_EQ(polled.commands.size(), 2u);
  EXPECT_FLOAT_EQ(polled.commands[1].pose.py, 1.2f);
  // True again with nothing new to read, so the result doesn't tell whether commands were added.
  EXPECT_TRUE(file.Poll(fileReader, &polled.commands, &polled.problems));
  EXPECT_EQ(polled.commands.size(), 2u) << "nothing is read twice";
}

// Without its 5000 trailing spaces the first line would be a good "head" command, so length alone
// gets it refused. The line after it must still be read, and from its own start.
TEST(ControlScriptTest, OverlongLinesAreRefused) {
  ControlScriptReader reader;
  const Fed fed = Feed(reader, "head 0 1 0" + std::string(5000, ' ') + "\nhead 0 2 0\n");
  ASSERT_EQ(fed.problems.size(), 1u);
  EXPECT_EQ(fed.problems[0].line, 1);
  ASSERT_EQ(fed.commands.size(), 1u);
  EXPECT_FLOAT_EQ(fed.commands[0].pose.py, 2.0f);
}

// The lines a steady run appends, read into kept lists: once those lists hold a line's
// command, reading more lines of every good kind allocates nothing (the reader's own words
// and the inputs' profile check included).
TEST(ControlScriptTest, WarmLinesAreReadWithoutAllocating) {
  const std::string lines =
      "@+1 head 0 1.6 0 0 0 0 1\n"
      "@+20 input right trigger/value 1\n"
      "input left thumbstick 0.25 -0.75\n"
      "@1200 hand left -0.2 1.1 -0.3\n"
      "keep 4\n"
      "time on\n"
      "hold off\n";
  ControlScriptReader reader;
  std::vector<ScriptCommand> commands;
  std::vector<ScriptProblem> problems;
  uint64_t allocations = 0;
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  for (int round = 0; round < 10; ++round) {
    // clear() keeps a vector's capacity, which is what lets later rounds add their commands
    // without growing the lists.
    commands.clear();
    problems.clear();
    drev::engine::TakeAllocCounts(counts);
    // Counting is on only around Feed, so the clearing before it and the test's own checks after
    // it stay out of the numbers.
    drev::engine::SetAllocStatsEnabledForTest(true);
    reader.Feed(lines.data(), lines.size(), &commands, &problems);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    // Rounds 0 and 1 may allocate while the lists and the reader's buffers grow; rounds 2 to 9
    // must not, which covers 8 x 7 = 56 lines.
    if (round >= 2)
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
    ASSERT_EQ(commands.size(), 7u);
    // problems[0] is evaluated only when the assertion fails, that is when the list has an entry.
    ASSERT_TRUE(problems.empty()) << problems[0].message;
  }
  EXPECT_EQ(allocations, 0u);
  // The lists still hold the last round, so these checks show that the warm rounds really parsed
  // their lines.
  EXPECT_EQ(commands[1].component, "trigger/value");
  EXPECT_EQ(commands[3].wait_frame, 1200u);
  EXPECT_FLOAT_EQ(commands[2].y, -0.75f);
}

}  // namespace
}  // namespace simxr
