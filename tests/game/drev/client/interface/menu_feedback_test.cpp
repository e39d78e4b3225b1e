// The feedback page over a scripted engine table: the save for the report, the key queue,
// the form's input scaled to the form space, the drawing scaled to the surface, the
// sending page, "Cancel", and the page without a report service.
#include <gtest/gtest.h>

#include <algorithm>

#include "drev/client/client_utilities.h"
#include "drev/client/interface/folders/folder_feedback.h"
#include "game/drev/client/interface/menu_fixture.h"

namespace drev::test {
namespace {

// The engine's side, scripted.
struct FakeForms {
  int created = 0, destroyed = 0, ticks = 0, cleared = 0;
  bool refuse = false, open = true, sending = false;
  std::vector<KRBugFormInput> inputs;
  std::vector<std::vector<uint8_t>> keys;
  std::vector<std::string> texts;  // each frame's typed text
  KRBugFeedbackHost host;
  // What the form draws each frame.
  KRBugFormRect rect{480, 360, 96, 72};
};
FakeForms* g_forms = nullptr;
KRBugFeedback* const kForm = reinterpret_cast<KRBugFeedback*>(0x1234);

const KRBugReportServices kFakeServices = {
    nullptr,
    [](const KRBugFeedbackHost* host) -> KRBugFeedback* {
      if (g_forms->refuse) return nullptr;
      ++g_forms->created;
      g_forms->host = *host;
      g_forms->open = true;
      return kForm;
    },
    [](KRBugFeedback*) { ++g_forms->destroyed; },
    [](KRBugFeedback*) { return g_forms->open; },
    [](KRBugFeedback*) { return g_forms->sending; },
    [](KRBugFeedback*, const KRBugFormInput* in, int32_t, int32_t) {
      g_forms->inputs.push_back(*in);
      g_forms->keys.emplace_back(in->keys, in->keys + in->key_count);
      g_forms->texts.emplace_back(in->text ? in->text : "");
    },
    [](KRBugFeedback*, const KRBugFormDrawOps* ops) {
      ops->draw_rect(ops->user_data, g_forms->rect, {255, 0, 0, 255});
      return 1;
    },
    [](KRBugFeedback*, double) { ++g_forms->ticks; },
    [](KRBugFeedback*) { return ""; },
    []() { ++g_forms->cleared; },
};

class FeedbackMenuTest : public MenuTest {
 protected:
  FeedbackMenuTest() {
    g_forms = &forms;
    BugReportServicesSlot() = &kFakeServices;
  }
  ~FeedbackMenuTest() override {
    mgr.Term();
    BugReportServicesSlot() = nullptr;
    g_forms = nullptr;
  }
  CFolderFeedback* Open() {
    Show(FOLDER_MAIN);
    return static_cast<CFolderFeedback*>(Show(FOLDER_FEEDBACK));
  }

  FakeForms forms;
};

TEST_F(FeedbackMenuTest, EnteringSavesTheGameAsideAndOpensAForm) {
  Start("");
  host.inWorld = true;
  CFolderFeedback* page = Open();
  EXPECT_EQ(forms.cleared, 1);
  // The game's own save, which names it in the save index's "Continue" entry.
  EXPECT_EQ(host.saves, (std::vector<std::string>{"Save\\Feedback.sav"}));
  EXPECT_EQ(forms.created, 1);
  EXPECT_EQ(page->Form(), kForm);
  EXPECT_STREQ(page->GetTitle(), "Feedback");
  // The replay setting is the game variable, the console variable replay recording reads
  // kept in step. Until the form stores it, the form shows that console variable (what the
  // recorder reads); once stored, the game variable answers.
  ASSERT_NE(forms.host.set_replay_record, nullptr);
  ClearGameVars();
  EXPECT_EQ(forms.host.get_replay_record(nullptr), 0);
  client.vars["vr_replay_record"] = 1;
  EXPECT_EQ(forms.host.get_replay_record(nullptr), 1);
  forms.host.set_replay_record(nullptr, 0);
  client.vars["vr_replay_record"] = 1;
  EXPECT_EQ(forms.host.get_replay_record(nullptr), 0);
  forms.host.set_replay_record(nullptr, 5);
  EXPECT_EQ(GetGameVarInt("vr_replay_record", -1), 1);
  EXPECT_EQ(client.commands.back(), "+vr_replay_record 1");
  EXPECT_EQ(forms.host.get_replay_record(nullptr), 1);
  forms.host.set_replay_record(nullptr, 0);
  EXPECT_EQ(GetGameVarInt("vr_replay_record", -1), 0);
  EXPECT_EQ(forms.host.get_replay_record(nullptr), 0);
  ClearGameVars();
  // Outside a world, or during a cinematic, nothing is saved.
  host.saves.clear();
  host.inWorld = false;
  Open();
  host.inWorld = true;
  host.cinematic = true;
  Open();
  EXPECT_TRUE(host.saves.empty());
  EXPECT_EQ(forms.destroyed, 2);  // each leaving
}

TEST_F(FeedbackMenuTest, KeysQueueUpToSixteenAndTheInputIsScaledToTheFormSpace) {
  Start("");
  CFolderFeedback* page = Open();
  for (int i = 0; i < 17; ++i) EXPECT_TRUE(page->HandleKeyDown(42, 0));
  EXPECT_TRUE(page->HandleKeyDown(74, 0));  // handled, not queued
  EXPECT_EQ(page->KeyCount(), 16);
  page->OnMouseMove(320, 240);
  page->OnLButtonDown(320, 240);
  page->OnMouseWheel(3);
  ASSERT_EQ(page->Render(0), 1);
  ASSERT_EQ(forms.inputs.size(), 1u);
  EXPECT_EQ(forms.inputs[0].x, 480);
  EXPECT_EQ(forms.inputs[0].y, 360);
  EXPECT_EQ(forms.inputs[0].button_down, 1);
  EXPECT_EQ(forms.inputs[0].wheel, 4);  // 3 x 720 / 480
  EXPECT_EQ(forms.keys[0], std::vector<uint8_t>(16, 1));
  EXPECT_EQ(forms.ticks, 1);
  EXPECT_EQ(page->KeyCount(), 0);
  // The editing keys map as the form knows them.
  for (int32_t scancode : {40, 42, 74, 77, 79, 80}) page->HandleKeyDown(scancode, 0);
  page->Render(0);
  EXPECT_EQ(forms.keys[1], (std::vector<uint8_t>{2, 1, 8, 9, 5, 4}));
}

// The keyboard as the program delivers it: the key's down, then its characters. Typing keys
// stay on the page (Space would select and leave); their characters reach the form once, in
// the next frame. A click that starts and ends between two frames is seen pressed in one and
// released in the next.
TEST_F(FeedbackMenuTest, TypedCharactersAndAClickShorterThanAFrameReachTheForm) {
  Start("");
  Open();
  struct Key {
    int32_t scancode;
    uint32_t character;  // 0: none
  };
  const Key typed[] = {{11, 'H'}, {12, 'i'}, {44, ' '}, {8, 0xE9}, {42, 0}, {54, '<'}, {40, 0}, {9, 0x1F600}};
  for (const Key& k : typed) {
    mgr.HandleKeyDown(k.scancode, 0);
    if (k.character) mgr.OnChar(k.character);
    mgr.OnKeyUp(k.scancode);
  }
  mgr.OnChar(0x08);  // a control character types nothing
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_FEEDBACK);
  CFolderFeedback* page = static_cast<CFolderFeedback*>(mgr.GetCurrentFolder());
  page->OnLButtonDown(100, 100);
  page->OnLButtonUp(100, 100);
  ASSERT_EQ(page->Render(0), 1);
  ASSERT_EQ(page->Render(0), 1);
  ASSERT_EQ(forms.inputs.size(), 2u);
  EXPECT_EQ(forms.texts[0], "Hi \xC3\xA9<\xF0\x9F\x98\x80");
  EXPECT_EQ(forms.keys[0], (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(forms.texts[1], "");
  EXPECT_EQ(forms.inputs[0].button_down, 1);
  EXPECT_EQ(forms.inputs[1].button_down, 0);
  // More than a frame holds waits for nothing: whole characters up to the room.
  for (int i = 0; i < 40; ++i) page->OnChar(0xE9);
  std::string room;
  for (int i = 0; i < 31; ++i) room += "\xC3\xA9";
  EXPECT_EQ(std::string(page->TypedText()), room);
}

// With the page's bars the form space covers only the frame between them.
TEST_F(FeedbackMenuTest, TheFormCoversThePageBetweenItsBars) {
  Start("[Basic]\nTopShadeHeight = 30\nBottomShadeHeight = 20\nBarHeight = 2\n");
  struct Case {
    KRBugFormRect form;
    KRRect expected;
  };
  // 640 x 480 with 32 above and 22 below: the form's 960 x 720 is 640 x 426 from y 32.
  const Case cases[] = {{{0, 0, 960, 720}, {0, 32, 640, 458}}, {{480, 360, 96, 72}, {320, 245, 384, 287}}};
  for (const Case& c : cases) {
    forms.rect = c.form;
    client.fills.clear();
    CFolderFeedback* page = Open();
    page->OnMouseMove(320, 245);
    page->Render(0);
    ASSERT_FALSE(client.fills.empty());
    const KRRect& r = client.fills.back().rect;
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    // The pointer maps back the same way.
    EXPECT_EQ(forms.inputs.back().x, 480);
    EXPECT_EQ(forms.inputs.back().y, 360);
  }
}

TEST_F(FeedbackMenuTest, DrawingScalesFormUnitsToTheSurface) {
  Start("");
  struct Case {
    std::pair<uint32_t, uint32_t> screen;
    KRRect expected;
  };
  // 480,360 96x72 in form units; a 0 x 0 surface counts as 640 x 480.
  const Case cases[] = {{{640, 480}, {320, 240, 384, 288}}, {{0, 0}, {320, 240, 384, 288}},
                        {{1920, 1080}, {960, 540, 1152, 648}}};
  for (const Case& c : cases) {
    client.screen = c.screen;
    client.fills.clear();
    CFolderFeedback* page = Open();
    page->Render(0);
    ASSERT_FALSE(client.fills.empty());
    const KRRect& r = client.fills.back().rect;
    EXPECT_EQ(r.left, c.expected.left) << c.screen.first;
    EXPECT_EQ(r.top, c.expected.top) << c.screen.first;
    EXPECT_EQ(r.right, c.expected.right) << c.screen.first;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.screen.first;
    EXPECT_EQ(client.fills.back().colour, 0xFF0000u);
  }
  // Clipping, alpha 0 and the measurement's rounding up.
  FeedbackDrawContext ctx;
  ctx.client = &client;
  ctx.width = 640;
  ctx.height = 480;
  ctx.clip = {0, 0, 640, 480};
  KRBugFormDrawOps ops = FeedbackDrawOps(&ctx);
  ops.set_clip(&ctx, {0, 0, 300, 300});
  EXPECT_EQ(ctx.clip.right, 200);
  EXPECT_EQ(ctx.clip.bottom, 200);
  client.fills.clear();
  ops.draw_rect(&ctx, {150, 150, 300, 300}, {1, 2, 3, 255});
  ops.draw_rect(&ctx, {0, 0, 30, 30}, {1, 2, 3, 0});
  ops.draw_rect(&ctx, {600, 600, 30, 30}, {1, 2, 3, 255});  // wholly outside the clip
  ASSERT_EQ(client.fills.size(), 1u);
  EXPECT_EQ(client.fills[0].rect.left, 100);
  EXPECT_EQ(client.fills[0].rect.right, 200);
  EXPECT_EQ(client.fills[0].colour, 0x010203u);
  EXPECT_EQ(ops.text_width(&ctx, 0, "abc", 3), 36);  // 24 px -> 24 x 960 / 640
  ctx.width = 700;
  EXPECT_EQ(ops.text_width(&ctx, 0, "a", 1), 11);  // 8 x 960 / 700 = 10.97, rounded up
  EXPECT_EQ(ops.text_height(&ctx, 0), 18);          // 12 x 720 / 480
}

TEST_F(FeedbackMenuTest, SendingShowsOneLineAndCancelGoesBack) {
  Start("");
  CFolderFeedback* page = Open();
  forms.sending = true;
  client.texts.clear();
  page->Render(0);
  EXPECT_TRUE(forms.inputs.empty());
  EXPECT_EQ(forms.ticks, 0);
  const std::vector<std::string> drawn = client.TextsDrawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Sending your report..."), drawn.end());
  forms.sending = false;
  forms.open = false;  // "Cancel"
  page->Render(0);
  EXPECT_EQ(forms.destroyed, 1);
  EXPECT_EQ(page->Form(), nullptr);
  EXPECT_EQ(mgr.GetCurrentFolderID(), FOLDER_MAIN);
}

TEST_F(FeedbackMenuTest, WithoutAReportServiceThePageSaysWhy) {
  Start("");
  forms.refuse = true;
  CFolderFeedback* page = Open();
  EXPECT_EQ(page->Form(), nullptr);
  client.texts.clear();
  EXPECT_EQ(page->Render(0), 1);
  // One plain line for the player, no developer's setting.
  const std::vector<std::string> drawn = client.TextsDrawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Bug reports cannot be made right now."), drawn.end());
  for (const std::string& t : drawn) EXPECT_EQ(t.find("VORLEN"), std::string::npos) << t;
}

}  // namespace
}  // namespace drev::test
