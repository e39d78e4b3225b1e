// The "Report a Bug" form: the description buffer's limits, the layout of the form space,
// the on-screen keyboard, the buttons and checkboxes, and the drawing callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/bug_form.h"
#include "tools/bug_reporter.h"

namespace drev::tools {
namespace {

// Each case fills a buffer, runs its operations in order and compares the text, the cursor and the
// result of the last insert.
TEST(BugTextBufferTest, InsertDeleteAndCursorKeepWholeCodePointsWithinTheLimits) {
  struct Case {
    const char* name;
    std::string start;       // text already in the buffer
    size_t limit;
    std::vector<std::string> ops;  // "+text" insert, "<" left, ">" right, "^" start, "$" end, "d" delete back
    std::string text;
    // In bytes, not characters: after "a" and the two-byte "é" it is 3.
    size_t cursor;
    // What the last Insert returned, in code points: "aé" gives 2 although it is three bytes. It
    // stays 0 when a case inserts nothing.
    size_t lastInserted;
  };
  const Case cases[] = {
      {"e acute is one code point", "", 2000, {"+a\xC3\xA9"}, "a\xC3\xA9", 3, 2},
      {"delete takes both bytes", "a\xC3\xA9", 2000, {"d"}, "a", 1, 0},
      {"delete at the start does nothing", "ab", 2000, {"^", "d"}, "ab", 0, 0},
      {"left and right step over sequences", "\xC3\xA9z", 2000, {"<", "<", ">", "+x"}, "\xC3\xA9xz", 3, 1},
      {"insert in the middle", "ac", 2000, {"<", "+b"}, "abc", 2, 1},
      {"a bad lead byte ends the text", "", 2000, {"+ab\xFF" "cd"}, "ab", 2, 2},
      {"a cut sequence is not taken", "", 2000, {std::string("+a\xE2\x82", 4)}, "a", 1, 1},
      {"the limit takes what fits", "", 3, {"+abcdef"}, "abc", 3, 3},
      {"at the limit nothing goes in", "abc", 3, {"+x"}, "abc", 3, 0},
      {"right at the end stays", "a", 2000, {">", ">"}, "a", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero-filled, so the start text copied in is terminated. Init takes that text over and puts
    // the cursor at its end, which is why "delete takes both bytes" needs no move first.
    char storage[BugTextBuffer::kCapacity] = {};
    std::copy(c.start.begin(), c.start.end(), storage);
    BugTextBuffer b;
    b.Init(storage, sizeof storage, c.limit);
    size_t inserted = 0;
    for (const std::string& op : c.ops) {
      // The length is passed along explicitly, without the leading "+", so the cut sequence
      // reaches Insert as exactly its bytes.
      if (op[0] == '+') inserted = b.Insert(op.c_str() + 1, op.size() - 1);
      else if (op == "<") b.MoveCursor(BugTextBuffer::kLeft);
      else if (op == ">") b.MoveCursor(BugTextBuffer::kRight);
      else if (op == "^") b.MoveCursor(BugTextBuffer::kStart);
      else if (op == "$") b.MoveCursor(BugTextBuffer::kEnd);
      else if (op == "d") b.DeleteBack();
    }
    EXPECT_EQ(std::string(b.text()), c.text);
    EXPECT_EQ(b.cursor(), c.cursor);
    EXPECT_EQ(inserted, c.lastInserted);
  }
  // The byte capacity holds as well: a four-byte buffer takes three bytes.
  char small[4] = {};
  BugTextBuffer b;
  b.Init(small, sizeof small, 2000);
  // The first "é" takes two bytes; the second would need four in all and only three can be used,
  // so it is left out whole rather than split.
  EXPECT_EQ(b.Insert("\xC3\xA9\xC3\xA9", 4), 1u);
  // One byte is left: "a" goes in, "b" does not, and the length ends at 3.
  EXPECT_EQ(b.Insert("ab", 2), 1u);
  EXPECT_EQ(b.length(), 3u);
}

// Records the drawing and clicks labels where the last frame drew them.
class FormTest : public ::testing::Test {
 public:
  // One drawn label with its own copy of the characters, as the callback gets a pointer and a
  // length rather than a terminated string. The position is what Click aims at.
  struct Text {
    std::string text;
    int32_t x, y;
  };
  // The callbacks are lambdas without captures, as the function pointers require, so the fixture
  // travels through user_data: once in the config for the replay setting, once in the ops for
  // drawing.
  FormTest() {
    config.base_url = "https://reports.invalid";
    config.game_id = "testgame";
    config.user_data = this;
    reporter = BugReporter::Create(&config);
    BugReporter::Open(reporter);
    ops.user_data = this;
    ops.draw_text = [](void* u, int, const char* t, size_t n, int32_t x, int32_t y, BugFormColor) {
      static_cast<FormTest*>(u)->texts.push_back({std::string(t, n), x, y});
    };
    ops.draw_rect = [](void* u, BugFormRect r, BugFormColor) { static_cast<FormTest*>(u)->rects.push_back(r); };
    ops.set_clip = [](void* u, BugFormRect) { ++static_cast<FormTest*>(u)->clips; };
  }
  // Frees only the current reporter; a test that makes a new one has to destroy the old one first.
  ~FormTest() override { BugReporter::Destroy(reporter); }

  // One host frame: input first, then drawing. `texts` and `rects` hold just this frame, while
  // `clips` keeps counting over the whole test.
  void Frame(BugFormInput in = {}) {
    BugReporter::FeedInput(reporter, &in, width, height);
    texts.clear();
    rects.clear();
    BugReporter::Render(reporter, &ops);
  }
  // Exact match, first one wins. The pointer goes into `texts` and is invalid after the next
  // Frame().
  const Text* Find(const std::string& label) {
    for (const Text& t : texts)
      if (t.text == label) return &t;
    return nullptr;
  }
  // Press and release over a label drawn in the last frame.
  bool Click(const std::string& label) {
    // Needs a frame drawn before it. The position is copied into `in` before the first Frame()
    // below clears the list that `t` points into.
    const Text* t = Find(label);
    if (!t) return false;
    BugFormInput in;
    // One unit inside the label's top left corner, which lies within the control that drew it.
    in.x = t->x + 1;
    in.y = t->y + 1;
    // A click takes two frames at the same place, button down and then up. The result true only
    // says that the label was found, not that anything reacted.
    in.button_down = 1;
    Frame(in);
    in.button_down = 0;
    Frame(in);
    return true;
  }
  std::string Description() { return reporter->Form().buffer.text(); }

  BugReporterConfig config{};
  BugReporter* reporter = nullptr;
  BugFormDrawOps ops;
  std::vector<Text> texts;
  std::vector<BugFormRect> rects;
  int clips = 0;
  int32_t width = 960, height = 720;
  int record = 0;
};

// The window is centred and at most 720 by 600: in 960 by 720 it starts at (960 - 720) / 2 = 120
// and (720 - 600) / 2 = 60. In 400 by 300 it is 400 - 40 = 360 wide and takes the full height. The
// content is 40 narrower than the window, and a key is a tenth of the content: 680 and 68, or 320
// and 32.
TEST_F(FormTest, TheWindowFollowsTheFormSpace) {
  struct Case {
    int32_t w, h;
    BugFormRect window;
    int32_t content, key;
  };
  const Case cases[] = {{960, 720, {120, 60, 720, 600}, 680, 68}, {400, 300, {20, 0, 360, 300}, 320, 32},
                        {2000, 2000, {640, 700, 720, 600}, 680, 68}};
  for (const Case& c : cases) {
    width = c.w;
    height = c.h;
    Frame();
    const BugFormState& f = reporter->Form();
    EXPECT_EQ(f.window.x, c.window.x) << c.w;
    EXPECT_EQ(f.window.y, c.window.y) << c.w;
    EXPECT_EQ(f.window.w, c.window.w) << c.w;
    EXPECT_EQ(f.window.h, c.window.h) << c.w;
    EXPECT_EQ(f.content_width, c.content);
    EXPECT_EQ(f.key_width, c.key);
    ASSERT_NE(Find("Report a Bug"), nullptr);
    // The first rectangle drawn starts at the window's left edge, so the drawing follows the
    // layout and not just the stored numbers.
    EXPECT_EQ(rects.front().x, c.window.x);
  }
  // A closed form draws nothing.
  reporter->Close();
  Frame();
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(BugReporter::Render(reporter, nullptr), 0);
}

TEST_F(FormTest, WithoutHostMeasurementTextIsEightPerByteAndTwelveHigh) {
  // A BugUi on its own has had no drawing callbacks yet, so it uses the built-in sizes: ten bytes
  // at 8 make 80.
  BugUi ui;
  EXPECT_EQ(ui.TextWidth("ten bytes!", 10), 80);
  EXPECT_EQ(ui.TextHeight(), 12);
  // The host's measurement replaces it once given.
  ops.text_width = [](void*, int, const char*, size_t n) { return static_cast<int32_t>(n * 5); };
  // The measurement arrives with the drawing callbacks, so a frame has to be rendered before it
  // counts. Only the width is given, ten bytes at 5 making 50; the height keeps its 12.
  Frame();
  EXPECT_EQ(reporter->Form().ui.TextWidth("ten bytes!", 10), 50);
  EXPECT_EQ(reporter->Form().ui.TextHeight(), 12);
}

TEST_F(FormTest, TheKeyboardTypesInItsThreeModes) {
  Frame();
  ASSERT_TRUE(Click("q"));
  // Shift is a switch, not a one-shot key: it stays on after a letter until it is pressed again.
  // The key labels change with it, so the clicks below must name the letter as it is drawn.
  ASSERT_TRUE(Click("Shift"));
  ASSERT_EQ(Find("w"), nullptr);
  ASSERT_NE(Find("W"), nullptr);
  ASSERT_TRUE(Click("Q"));
  ASSERT_TRUE(Click("Shift"));  // back to lower case
  ASSERT_TRUE(Click("Sym"));
  ASSERT_NE(Find("@"), nullptr);
  ASSERT_TRUE(Click("("));
  ASSERT_TRUE(Click("Space"));
  ASSERT_TRUE(Click("Enter"));
  ASSERT_TRUE(Click("Sym"));
  ASSERT_TRUE(Click("z"));
  EXPECT_EQ(Description(), "qQ( \nz");
  EXPECT_EQ(reporter->description(), "qQ( \nz");
  // Typed text and editing keys: "é" goes in as one code point and "Del" takes both bytes.
  BugFormInput in;
  in.text = "\xC3\xA9";
  Frame(in);
  ASSERT_TRUE(Click("Del"));
  // The keys run in array order: go to the start, delete there (nothing to delete), go to the end,
  // add a line break. The last value is no key the form knows and must change nothing.
  const uint8_t keys[] = {kBugKeyStart, kBugKeyDeleteBack, kBugKeyEnd, kBugKeyNewLine, 77};
  BugFormInput edit;
  edit.keys = keys;
  edit.key_count = sizeof keys;
  Frame(edit);
  EXPECT_EQ(Description(), "qQ( \nz\n");
}

TEST_F(FormTest, AFullDescriptionRefusesMoreAndSaysSoForTypedText) {
  Frame();
  BugFormState& f = reporter->Form();
  const std::string full(2000, 'a');
  // Fills the buffer directly instead of through 2000 clicks, so the status line is still
  // untouched when the first key is pressed.
  f.buffer.Insert(full.c_str(), full.size());
  ASSERT_TRUE(Click("q"));
  EXPECT_EQ(Description(), full);
  // The on-screen key is refused without a message; only text typed through the input, below,
  // changes the status.
  EXPECT_STREQ(BugReporter::StatusText(reporter), "Ready to send.");
  BugFormInput in;
  in.text = "b";
  Frame(in);
  EXPECT_EQ(Description(), full);
  EXPECT_STREQ(BugReporter::StatusText(reporter), "Character limit reached.");
}

TEST_F(FormTest, ButtonsAndCheckboxesReachTheReporter) {
  config.get_replay_record = [](void* u) { return static_cast<FormTest*>(u)->record; };
  config.set_replay_record = [](void* u, int on) { static_cast<FormTest*>(u)->record = on; };
  // The fixture's reporter was created before these callbacks were set, so it is replaced by one
  // that gets them at creation.
  BugReporter::Destroy(reporter);
  reporter = BugReporter::Create(&config);
  BugReporter::Open(reporter);
  Frame();
  ASSERT_TRUE(Click("Audio"));
  EXPECT_EQ(reporter->category(), BugReporter::kAudio);
  // A click flips the box: the savegame starts ticked and ends off, the screenshot the other way
  // round.
  ASSERT_TRUE(Click("Include savegame"));
  EXPECT_FALSE(reporter->include_savegame());
  ASSERT_TRUE(Click("Include screenshot"));
  EXPECT_TRUE(reporter->include_screenshot());
  ASSERT_TRUE(Click("Record replay"));
  EXPECT_EQ(record, 1);
  // Submit twice in one collection: collecting once.
  ASSERT_TRUE(Click("Submit"));
  // Nothing here ticks the reporter, so it stays in this state and the second submit surely falls
  // into the same collection.
  EXPECT_EQ(reporter->state(), BugReporter::kCollecting);
  EXPECT_NE(Find("Collecting report..."), nullptr);
  EXPECT_FALSE(reporter->Submit());
  ASSERT_TRUE(Click("Submit"));
  EXPECT_EQ(reporter->state(), BugReporter::kCollecting);
  // Cancel closes the form even while a report is being collected.
  ASSERT_TRUE(Click("Cancel"));
  EXPECT_FALSE(BugReporter::IsOpen(reporter));
}

TEST_F(FormTest, TheKeyboardCanBeHiddenAndTheReplayRowNeedsBothCallbacks) {
  config.hide_on_screen_keyboard = 1;
  // Only the getter is given; without a setter the box could not be changed, so the row must be
  // missing.
  config.get_replay_record = [](void*) { return 0; };
  BugReporter::Destroy(reporter);
  reporter = BugReporter::Create(&config);
  BugReporter::Open(reporter);
  Frame();
  EXPECT_EQ(Find("On-screen keyboard:"), nullptr);
  EXPECT_EQ(Find("Shift"), nullptr);
  EXPECT_EQ(Find("Record replay"), nullptr);
  EXPECT_NE(Find("Submit"), nullptr);
  EXPECT_GT(clips, 0);
}

TEST_F(FormTest, TheDescriptionWrapsAndScrollsToItsEnd) {
  Frame();
  BugFormInput in;
  std::string words;
  // 2500 bytes against the 2000 the description holds, so it ends up full. At 8 units a byte a
  // line of at most 680 holds no more than 85 of them, which makes well over twenty lines.
  for (int i = 0; i < 500; ++i) words += "word ";
  in.text = words.c_str();
  Frame(in);
  const BugFormState& f = reporter->Form();
  int lines = 0;
  // Searching backwards from position 0 matches only at the start, so this picks out the lines of
  // the description.
  for (const Text& t : texts)
    if (t.text.rfind("word", 0) == 0) {
      ++lines;
      EXPECT_LE(static_cast<int32_t>(t.text.size()) * 8, f.content_width);
    }
  EXPECT_GT(lines, 1);
  // The cursor sits at the end of the text, so the panel must have scrolled down to show it.
  EXPECT_GT(f.ui.PanelScroll(), 0);
}

// Everything the form draws, clipped as the host clips it, lies inside its window, whatever
// the host's font: the keyboard's rows and the category buttons with their gaps, the rows
// below the description with a tall font, and a word longer than the description is wide.
TEST(FormLayoutTest, EverythingDrawnStaysInsideTheWindow) {
  // The font sizes are what the host reports for the case; a case without the replay row gives
  // neither of its callbacks.
  struct Case {
    const char* name;
    int32_t w, h;
    int32_t charWidth, textHeight;
    bool replayRow, keyboard;
    std::string description;
  };
  // 2400 units wide at 8 a character, while the content is 680, so it has to be broken into at
  // least four pieces.
  const std::string longWord(300, 'm');
  const Case cases[] = {
      {"the form space of the menus", 960, 720, 8, 12, true, true, ""},
      {"a tall font", 960, 720, 10, 21, true, true, ""},
      {"a taller font, no replay row", 960, 720, 10, 26, false, true, ""},
      {"the smallest window", 400, 300, 8, 12, false, false, ""},
      {"without the keyboard", 960, 720, 10, 21, true, false, ""},
      {"a word wider than the description", 960, 720, 8, 12, true, true, "see " + longWord + " end"},
  };
  // Plays the host: supplies the font's measurements, remembers the current clip and collects what
  // is drawn.
  struct Drawn {
    int32_t charWidth = 8, textHeight = 12;
    // Practically unlimited until the form sets a clip, so whatever is drawn before that is
    // recorded as well.
    BugFormRect clip{0, 0, 1 << 24, 1 << 24};
    std::vector<BugFormRect> boxes;  // what shows of each rectangle and text, in form units
    std::vector<std::string> texts;
    // The clip only decides whether a rectangle counts. One that shows at all is stored at its
    // full size, so a part sticking out of the window is found even where the clip hides it; one
    // hidden entirely, or empty, is dropped.
    void Add(BugFormRect r) {
      const int32_t x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
      const int32_t x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
      if (x1 > x0 && y1 > y0) boxes.push_back(r);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawn drawn;
    drawn.charWidth = c.charWidth;
    drawn.textHeight = c.textHeight;
    BugReporterConfig config{};
    config.base_url = "https://reports.invalid";
    config.game_id = "testgame";
    config.hide_on_screen_keyboard = c.keyboard ? 0 : 1;
    if (c.replayRow) {
      config.get_replay_record = [](void*) { return 0; };
      config.set_replay_record = [](void*, int) {};
    }
    BugReporter* reporter = BugReporter::Create(&config);
    BugReporter::Open(reporter);
    BugFormDrawOps ops;
    ops.user_data = &drawn;
    ops.text_width = [](void* u, int, const char*, size_t n) {
      return static_cast<int32_t>(n) * static_cast<Drawn*>(u)->charWidth;
    };
    ops.text_height = [](void* u, int) { return static_cast<Drawn*>(u)->textHeight; };
    ops.set_clip = [](void* u, BugFormRect r) { static_cast<Drawn*>(u)->clip = r; };
    ops.draw_rect = [](void* u, BugFormRect r, BugFormColor) { static_cast<Drawn*>(u)->Add(r); };
    ops.draw_icon = [](void* u, int, BugFormRect r, BugFormColor) { static_cast<Drawn*>(u)->Add(r); };
    ops.draw_text = [](void* u, int, const char* t, size_t n, int32_t x, int32_t y, BugFormColor) {
      Drawn* d = static_cast<Drawn*>(u);
      // The host clips text lines only from above and below: the whole width shows.
      if (y + d->textHeight <= d->clip.y || y >= d->clip.y + d->clip.h) return;
      // Stored with the full width of the text, so a line running past the window's right edge
      // fails below.
      d->boxes.push_back({x, y, static_cast<int32_t>(n) * d->charWidth, d->textHeight});
      d->texts.emplace_back(t, n);
    };
    BugReporter::Render(reporter, &ops);  // the host's measurement, used from the next frame
    BugFormInput in;
    in.text = c.description.empty() ? nullptr : c.description.c_str();
    // The first call types the description; the second, without input, runs a frame with that text
    // already in the buffer.
    BugReporter::FeedInput(reporter, &in, c.w, c.h);
    BugReporter::FeedInput(reporter, nullptr, c.w, c.h);
    // The first render still used the built-in text sizes, so what it drew must not be judged.
    drawn.boxes.clear();
    drawn.texts.clear();
    BugReporter::Render(reporter, &ops);
    const BugFormRect window = reporter->Form().window;
    // Without this a form that drew nothing would pass the loop below.
    ASSERT_FALSE(drawn.boxes.empty());
    for (const BugFormRect& b : drawn.boxes) {
      EXPECT_GE(b.x, window.x) << b.x << "," << b.y << " " << b.w << "x" << b.h;
      EXPECT_GE(b.y, window.y) << b.x << "," << b.y << " " << b.w << "x" << b.h;
      EXPECT_LE(b.x + b.w, window.x + window.w) << b.x << "," << b.y << " " << b.w << "x" << b.h;
      EXPECT_LE(b.y + b.h, window.y + window.h) << b.x << "," << b.y << " " << b.w << "x" << b.h;
    }
    EXPECT_NE(std::find(drawn.texts.begin(), drawn.texts.end(), "Submit"), drawn.texts.end());
    if (!c.description.empty()) {
      // The long word is all there, over several lines.
      std::string shown;
      // Three in a row occur only in the long word, so labels with a single "m" are not counted.
      // Exactly 300 means that no letter was lost where the word breaks and none was drawn twice.
      for (const std::string& t : drawn.texts)
        if (t.find("mmm") != std::string::npos) shown += t;
      EXPECT_EQ(std::count(shown.begin(), shown.end(), 'm'), 300) << shown;
    }
    BugReporter::Destroy(reporter);
  }
}

}  // namespace
}  // namespace drev::tools
