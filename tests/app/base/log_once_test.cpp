#include "app/base/log_once.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/base/log.h"

namespace {

// The lines the log ring took since the test began, oldest first.
std::vector<std::string> LoggedLines() {
  std::vector<std::string> lines = LogRing::Instance().NewestLines();
  return {lines.rbegin(), lines.rend()};
}

TEST(UnavailableNotesTest, EachComponentIsSaidOnceUntilReset) {
  LogRing::Instance().ResetForTest();
  UnavailableNotes notes, other;
  struct Step {
    UnavailableNotes* notes;
    const char* component;
    bool reset_first;
    bool says;
  } steps[] = {
      {&notes, "water", false, true},
      {&notes, "water", false, false},   // the same component again
      {&notes, "sun", false, true},      // another component of the same notes
      {&other, "water", false, true},    // other notes keep their own record
      {&notes, "", false, true},         // an empty name is a component too
      {&notes, "", false, false},
      {&notes, "water", true, true},     // reset: said again
  };
  std::vector<std::string> expected;
  for (const Step& s : steps) {
    if (s.reset_first) s.notes->Reset();
    const bool said = s.notes->Say(s.component, "%s unavailable: %d", s.component, 7);
    EXPECT_EQ(said, s.says) << s.component;
    if (s.says) expected.push_back(std::string("WARN: ") + s.component + " unavailable: 7");
  }
  EXPECT_EQ(LoggedLines(), expected);
}

TEST(UnavailableNotesTest, ThreadsRacingOnOneComponentLogItOnce) {
  LogRing::Instance().ResetForTest();
  UnavailableNotes notes;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&notes] {
      for (int i = 0; i < 200; ++i) notes.Say("renderer core", "renderer core unavailable");
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(LoggedLines(), std::vector<std::string>{"WARN: renderer core unavailable"});
}

}  // namespace
