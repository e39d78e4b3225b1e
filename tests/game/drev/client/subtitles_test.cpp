// Subtitles: how long a line shows, when it clears, and which four lines show while a long
// one scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording_client.h"
#include "drev/client/subtitles.h"

namespace {

std::vector<int32_t> g_hiddenPanels;
void RecordHiddenPanel(int32_t panel) { g_hiddenPanels.push_back(panel); }

TEST(SubtitlesTest, DurationsRangesAndClearing) {
  drev::test::RecordingClient client;
  client.strings = {{10, std::string(10, 'a')}, {100, std::string(100, 'b')}, {1000, std::string(1000, 'c')},
                    {2000, std::string(2000, 'd')}, {7, ""}};
  struct Case {
    int32_t id;
    float range, duration;
    float shownFor;  // seconds
    float range2;
    size_t length;
  } cases[] = {
      {10, 0, 0, 2.0f, 1000, 10},         // 0.6 s of text: at least 2
      {100, 500, 0, 6.0f, 500, 100},      // 100 x 0.06
      {1000, 0, -1, 30.0f, 1000, 1000},   // 60 s of text: at most 30
      {2000, 0, 0, 30.0f, 1000, 1023},    // kept to 1023 characters
      {10, -5, 4.5f, 4.5f, 1000, 10},     // a given duration stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CSubtitles subtitles;
    subtitles.Init();
    client.time = 50;
    subtitles.Show(c.id, nullptr, KRVector{1, 2, 3}, c.range, c.duration);
    ASSERT_TRUE(subtitles.IsActive());
    EXPECT_EQ(subtitles.Duration(), c.shownFor);
    EXPECT_EQ(subtitles.Range(), c.range2);
    EXPECT_EQ(subtitles.StartTime(), 50.0f);
    EXPECT_EQ(std::string(subtitles.Text()).size(), c.length);
    subtitles.Update(50 + c.shownFor + 0.5f);  // not yet past duration + 0.5
    EXPECT_TRUE(subtitles.IsActive());
    subtitles.Update(50 + c.shownFor + 0.51f);
    EXPECT_FALSE(subtitles.IsActive());
    EXPECT_FALSE(subtitles.IsPositional());
  }
}

// A line whose sound was still loading when its subtitle came up is timed from its text; once
// the sound has started its length takes over, counted from then, and only for that speaker's
// subtitle still timed from its text.
TEST(SubtitlesTest, ASoundsLengthRetimesASubtitleTimedFromItsText) {
  drev::test::RecordingClient client;
  client.strings = {{4, "Halt. Who goes there?"}};  // 21 characters: 2 s from the text
  auto* speaker = reinterpret_cast<CSpecialFX*>(0x1000);
  auto* other = reinterpret_cast<CSpecialFX*>(0x2000);
  struct Case {
    const char* name;
    float shownDuration;   // what Show is given
    CSpecialFX* timedFor;  // whose sound's length arrives
    float soundSeconds;
    bool cleared;  // cleared before the sound's length arrives
    bool taken;
    float duration;  // afterwards
  } cases[] = {
      {"the line started 0.75 s after its subtitle", -1, speaker, 2.5f, false, true, 3.25f},
      {"a short line still lasts its sound", 0, speaker, 0.5f, false, true, 1.25f},
      {"a length known at the start stays", 3.0f, speaker, 2.5f, false, false, 3.0f},
      {"another speaker's line", -1, other, 2.5f, false, false, 2.0f},
      {"no length", -1, speaker, 0, false, false, 2.0f},
      {"a cleared subtitle", -1, speaker, 2.5f, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSubtitles subtitles;
    subtitles.Init();
    client.time = 100;
    subtitles.Show(4, speaker, KRVector{}, 0, c.shownDuration);
    EXPECT_EQ(subtitles.IsDurationEstimated(), c.shownDuration <= 0);
    if (c.cleared) subtitles.Clear();
    client.time = 100.75f;
    EXPECT_EQ(subtitles.TimeBySound(c.timedFor, c.soundSeconds), c.taken);
    if (c.taken) EXPECT_FALSE(subtitles.TimeBySound(c.timedFor, 9.0f)) << "timed once";
    if (c.cleared) continue;
    EXPECT_FLOAT_EQ(subtitles.Duration(), c.duration);
    EXPECT_EQ(subtitles.StartTime(), 100.0f);
    subtitles.Update(100 + c.duration + 0.49f);
    EXPECT_TRUE(subtitles.IsActive());
    subtitles.Update(100 + c.duration + 0.51f);
    EXPECT_FALSE(subtitles.IsActive());
  }
}

TEST(SubtitlesTest, AMissingTextClearsAndHidesThePanel) {
  drev::test::RecordingClient client;
  client.strings = {{10, "Over here."}, {7, ""}};
  g_hiddenPanels.clear();
  CSubtitles subtitles;
  subtitles.SetPanelHider(RecordHiddenPanel);
  subtitles.Init();
  EXPECT_TRUE(g_hiddenPanels.empty());
  subtitles.Show(10, nullptr, KRVector{}, 0, 0);
  subtitles.VrPanel().firstLine = 0;
  subtitles.VrPanel().lastLine = 1;
  for (int32_t missing : {7, 8}) {
    subtitles.Show(10, nullptr, KRVector{}, 0, 0);
    ASSERT_TRUE(subtitles.IsActive());
    subtitles.Show(missing, nullptr, KRVector{}, 0, 0);
    EXPECT_FALSE(subtitles.IsActive());
    EXPECT_STREQ(subtitles.Text(), "");
  }
  EXPECT_EQ(g_hiddenPanels, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(subtitles.VrPanel().firstLine, -1);
  EXPECT_EQ(subtitles.VrPanel().lastLine, -1);
}

TEST(SubtitlesTest, LongSubtitlesScrollOverTheirDuration) {
  drev::test::RecordingClient client;
  client.strings = {{1, "ten lines of dialogue"}};
  client.time = 10;
  CSubtitles subtitles;
  subtitles.Init();
  subtitles.Show(1, nullptr, KRVector{}, 0, 6.0f);
  struct Case {
    int32_t lines;
    float now;
    int32_t first;
  } cases[] = {
      {10, 10, 0}, {10, 11.9f, 1}, {10, 13, 3}, {10, 15.9f, 5}, {10, 16, 6}, {10, 30, 6}, {10, 5, 0},
      {4, 13, 0},  {3, 16, 0},     {5, 15.9f, 0}, {5, 16, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subtitles.FirstShownLine(c.lines, c.now), c.first) << c.lines << " lines at " << c.now;
  }
  EXPECT_EQ(CSubtitles::ShownLineCount(10), 4);
  EXPECT_EQ(CSubtitles::ShownLineCount(2), 2);

  // A subtitle shown without a known duration still gets one, so it scrolls too; one whose
  // duration is 0 or less (never, after Show) would not.
  subtitles.Show(1, nullptr, KRVector{}, 0, 0);
  EXPECT_EQ(subtitles.Duration(), 2.0f);
  EXPECT_EQ(subtitles.FirstShownLine(10, 11.0f), 3);
}

TEST(SubtitlesTest, SpeakersKeepOneColour) {
  EXPECT_EQ(SubtitleSpeakerColor(nullptr), 0xffffc8u);
  std::vector<CSpecialFX*> speakers;
  for (int i = 0; i < 64; ++i) speakers.push_back(reinterpret_cast<CSpecialFX*>(0x10000 + i * 0x230));
  std::vector<uint32_t> seen;
  for (CSpecialFX* s : speakers) {
    EXPECT_EQ(SubtitleSpeakerColor(s), SubtitleSpeakerColor(s));
    if (std::find(seen.begin(), seen.end(), SubtitleSpeakerColor(s)) == seen.end()) seen.push_back(SubtitleSpeakerColor(s));
  }
  EXPECT_GE(seen.size(), 4u);  // speakers spread over the table
}

}  // namespace
