// The menu control kit and the bitmap and group controls.
#include "drev/client/interface/krgui/krgui_ctrl.h"

#include <gtest/gtest.h>

#include "drev/client/interface/krgui/bitmap_ctrl.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"

namespace {

using namespace drev::krgui;
using drev::test::InterfaceTestClient;

// Keeps the commands in the order they arrive and drops both parameters. `answer` is what the
// sending control gets back, so a test can change it to play a handler that refuses.
struct CountingHandler : CKRGUICommandHandler {
  std::vector<uint32_t> commands;
  uint32_t answer = 1;
  uint32_t OnCommand(uint32_t command, uint32_t, uint32_t) override {
    commands.push_back(command);
    return answer;
  }
};

// The font is found by the same name and height the client offers. `client` is declared before
// `font`, so it is built first and destroyed last, and the pointer given to Init stays good for
// the font's whole life.
class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    // Height 10 and advance 10 keep the expected positions easy to work out: a one-letter text is
    // 10 x 10.
    client.fonts = {{"F", 10, 10}};
    const FontDescriptor d{"F", 10};
    font.Init(&client, &d);
  }
  InterfaceTestClient client;
  CGameFont font;
};

TEST_F(KitTest, LeftAndRightFollowEachControlsRules) {
  CountingHandler handler;
  CKRGUITextItemCtrl one, two;
  one.AddString("a");
  two.AddString("a");
  two.AddString("b");
  CKRGUICycleCtrl cycle1;
  cycle1.AddString("only");
  cycle1.changeHandler = &handler;
  cycle1.changeCommand = 77;
  CKRGUICycleCtrl empty;

  EXPECT_FALSE(one.OnLeft());  // one string: no change, no sound
  EXPECT_FALSE(one.OnRight());
  EXPECT_TRUE(two.OnLeft());   // wraps 0 -> 1
  EXPECT_EQ(two.index, 1);
  EXPECT_TRUE(two.OnRight());  // wraps 1 -> 0
  EXPECT_EQ(two.index, 0);
  // Unlike the text item, a cycle with a single string still answers true and sends its change
  // command, although the index stays 0. The three calls give the three 77s checked below.
  EXPECT_TRUE(cycle1.OnLeft());
  EXPECT_TRUE(cycle1.OnRight());
  EXPECT_TRUE(cycle1.OnEnter());
  EXPECT_EQ(cycle1.index, 0);
  EXPECT_EQ(handler.commands, (std::vector<uint32_t>{77, 77, 77}));
  EXPECT_FALSE(empty.OnLeft());
  // Index 5 is past the two strings. The result must still be a real string, since std::string is
  // built from it.
  EXPECT_EQ(std::string(two.GetString(5)), "");

  // Keys: 13 enter, 37/39 left/right; a disabled control answers nothing.
  two.handler = &handler;
  two.command = 5;
  EXPECT_TRUE(two.HandleKeyDown(kKeyEnter));
  EXPECT_TRUE(two.HandleKeyDown(kKeyRight));
  EXPECT_FALSE(two.HandleKeyDown(kKeyUp));
  EXPECT_FALSE(two.HandleKeyDown(41));
  two.Enable(false);
  EXPECT_FALSE(two.HandleKeyDown(kKeyEnter));
  // The Enter sent while disabled added nothing: three 77s and one 5 make the four commands.
  EXPECT_EQ(handler.commands.back(), 5u);
  EXPECT_EQ(handler.commands.size(), 4u);
}

TEST_F(KitTest, SliderStepsRangesAndClampedData) {
  // The expected steps fit a twentieth of the range, rounded down and at least 1: 180 / 20 = 9,
  // 125 / 20 = 6, and 10 / 20 = 0 becomes 1.
  struct Case {
    int32_t low, high, step;
  } cases[] = {{0, 10, 1}, {0, 100, 5}, {120, 300, 9}, {25, 150, 6}};
  for (const Case& c : cases) {
    CKRGUISliderCtrl s;
    s.SetRange(c.low, c.high);
    EXPECT_EQ(s.step, c.step) << c.low << ".." << c.high;
  }
  CKRGUISliderCtrl s;
  int32_t bound = 500;
  s.boundValue = &bound;
  s.SetRange(120, 300);
  EXPECT_EQ(s.value, 120);  // 50 clamped up
  // False loads the control from the bound variable and true stores it back. The 500 loaded here
  // is held to the maximum, 300, and one step of 9 down then gives 291.
  s.UpdateData(false);
  EXPECT_EQ(s.value, 300);
  EXPECT_FALSE(s.OnRight());  // at the maximum
  EXPECT_TRUE(s.OnLeft());
  EXPECT_EQ(s.value, 291);
  s.UpdateData(true);
  EXPECT_EQ(bound, 291);
  // A step of 0 would leave the slider stuck, so it is raised to 1.
  s.SetStep(0);
  EXPECT_EQ(s.step, 1);

  // Cycle and on/off loading and saving.
  CKRGUICycleCtrl cycle;
  int32_t value = 7;
  cycle.boundValue = &value;
  for (const char* t : {"a", "b", "c"}) cycle.AddString(t);
  // Loaded indices are held to the strings there are: 7 becomes 2, the last of three, and -1
  // becomes 0.
  cycle.UpdateData(false);
  EXPECT_EQ(cycle.index, 2);
  value = -1;
  cycle.UpdateData(false);
  EXPECT_EQ(cycle.index, 0);
  CKRGUIOnOffCtrl onOff;
  bool flag = true;
  onOff.boundFlag = &flag;
  onOff.UpdateData(false);
  EXPECT_EQ(std::string(onOff.GetString(onOff.index)), "On");
  // Index 0 is the off state, so storing it clears the bound flag.
  onOff.index = 0;
  onOff.UpdateData(true);
  EXPECT_FALSE(flag);
}

TEST_F(KitTest, ColoursAndBarsAreDrawnAsTheStateSays) {
  struct Case {
    const char* what;
    bool selected, enabled, noHighlight, custom;
    uint32_t colour;
  };
  // The rows fix the order in which states win: disabled beats selected, and `noHighlight` makes a
  // selected item look normal. Custom colours replace the standard ones but follow the same order.
  const Case cases[] = {
      {"normal", false, true, false, false, 0x000000},
      {"selected", true, true, false, false, 0xFFFFFF},
      {"selected without highlight", true, true, true, false, 0x000000},
      {"disabled wins over selected", true, false, false, false, 0x808080},
      {"custom selected", true, true, false, true, 0x00FF00},
      {"custom disabled", false, false, false, true, 0x0000FF},
  };
  for (const Case& c : cases) {
    // Each case needs empty records, or the check for exactly one text would count the earlier
    // cases too.
    client.ClearRecords();
    CKRGUITextItemCtrl item;
    item.font = &font;
    item.AddString("x");
    item.Select(c.selected);
    item.Enable(c.enabled);
    item.noHighlight = c.noHighlight;
    item.customColours = c.custom;
    item.normalColour = 0x112233;
    item.selectedColour = 0x00FF00;
    item.disabledColour = 0x0000FF;
    item.Render(5);
    ASSERT_EQ(client.texts.size(), 1u) << c.what;
    // The shift drops the pixel's low byte and leaves the colour as 0xRRGGBB.
    EXPECT_EQ(client.texts[0].pixel >> 8, c.custom && !c.selected && c.enabled ? 0x112233u : c.colour) << c.what;
  }

  // A slider half way: the dark bar, then the filled part; maximum == minimum draws an empty bar.
  client.ClearRecords();
  CKRGUISliderCtrl s;
  s.x = 10;
  s.y = 20;
  s.barOffset = 30;
  s.barWidth = 100;
  s.font = &font;  // height 10: the bar control is 14 high
  s.height = 0;
  s.Select(true);
  s.Render(5);
  ASSERT_EQ(client.fills.size(), 2u);
  // The bar starts at 10 + 30 = 40. It is 10 high inside a control of 14, which leaves 2 above it:
  // top 20 + 2 = 22, bottom 32.
  EXPECT_EQ(client.fills[0].rect.left, 40);
  EXPECT_EQ(client.fills[0].rect.top, 22);
  EXPECT_EQ(client.fills[0].rect.bottom, 32);
  EXPECT_EQ(client.fills[0].colour, 0x303030u);
  // The value 50 in 0..100 fills half of the 100 pixels: 40 + 50 = 90.
  EXPECT_EQ(client.fills[1].rect.right, 90);
  EXPECT_EQ(client.fills[1].colour, 0xFFFFFFu);
  client.ClearRecords();
  // A range of 5..5 has no span to divide by, so only the dark bar may be drawn.
  s.SetRange(5, 5);
  s.Render(5);
  EXPECT_EQ(client.fills.size(), 1u);

  // Column text: anchors by alignment, the left edge advancing by every column.
  client.ClearRecords();
  CKRGUIColumnTextCtrl columns;
  columns.font = &font;
  columns.x = 100;
  // The last argument is the alignment: 0 left, 1 right, 2 centre.
  columns.AddColumn("L", 50, 0);
  columns.AddColumn("", 20, 0);
  columns.AddColumn("R", 40, 1);
  columns.AddColumn("C", 60, 2);
  // Only columns 0 to 3 exist, so index 9 must change nothing.
  columns.SetColumnText(9, "ignored");
  columns.Render(5);
  // Four columns give three texts. The one that is not drawn still takes its 20 pixels, which the
  // next two positions include.
  ASSERT_EQ(client.texts.size(), 3u);
  EXPECT_EQ(client.texts[0].x, 100);
  EXPECT_EQ(client.texts[1].x, 100 + 50 + 20 + 40 - 10);  // right edge minus the width
  EXPECT_EQ(client.texts[2].x, 210 + 30 - 5);              // centre minus half the width
  EXPECT_EQ(columns.GetWidth(), 170);
}

class BitmapTest : public KitTest {
 protected:
  BitmapTest() {
    client.pictures = {{"n.pcx", {20, 10}}, {"h.pcx", {30, 12}}, {"d.pcx", {8, 8}}};
    res.Init(&client);
  }
  // The destructor's body runs before the base class's members go, so the manager shuts down while
  // `client` still exists.
  ~BitmapTest() override { res.Term(); }
  CInterfaceResMgr res;
};

TEST_F(BitmapTest, ImagesByStateWithTheFrameWhenNoHighlightedImage) {
  CBitmapCtrl failed;
  // A picture that is named but cannot be loaded fails the whole creation, whereas a null name
  // just means there is none. The normal picture was already taken by then and has to be given
  // back.
  EXPECT_FALSE(failed.Create(&client, "n.pcx", "missing.pcx", nullptr, nullptr, 0, 0, 0));
  EXPECT_EQ(res.SharedSurfaceRefs("n.pcx"), 0);  // the normal image let go again
  EXPECT_FALSE(failed.Create(&client, "n.pcx", nullptr, "", nullptr, 0, 0, 0));

  CBitmapCtrl full;
  // The three pictures differ in size, so the width or height alone tells which one is in use: 20
  // x 10 normal, 30 x 12 highlighted, 8 x 8 disabled.
  ASSERT_TRUE(full.Create(&client, "n.pcx", "h.pcx", "d.pcx", nullptr, 3, 0, 0));
  EXPECT_EQ(full.GetWidth(), 20);
  full.Select(true);
  EXPECT_EQ(full.GetWidth(), 30);
  full.Select(false);
  full.Enable(false);
  EXPECT_EQ(full.GetHeight(), 8);

  CBitmapCtrl plain;
  ASSERT_TRUE(plain.Create(&client, "n.pcx", nullptr, nullptr, nullptr, 0, 0, 0));
  // One reference each for `full` and `plain`, which share the same surface.
  EXPECT_EQ(res.SharedSurfaceRefs("n.pcx"), 2);
  plain.Enable(false);
  EXPECT_EQ(plain.GetWidth(), 20);  // no disabled image: the normal one
  plain.Enable(true);
  plain.Select(true);
  plain.x = 5;
  plain.y = 6;
  client.ClearRecords();
  plain.Render(9);
  ASSERT_EQ(client.copies.size(), 1u);
  EXPECT_EQ(client.NameOf(client.copies[0].source), "n.pcx");
  EXPECT_EQ(client.copies[0].key, 0xFF00FFFFu);
  ASSERT_EQ(client.fills.size(), 4u);
  // The frame is four bars, 2 thick, drawn inside the 20 x 10 picture at (5, 6): left, top, right,
  // bottom. The right bar runs from 25 - 2 = 23 and the bottom one from 16 - 2 = 14.
  const KRRect want[4] = {{5, 6, 7, 16}, {5, 6, 25, 8}, {23, 6, 25, 16}, {5, 14, 25, 16}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(client.fills[i].rect.left, want[i].left) << i;
    EXPECT_EQ(client.fills[i].rect.top, want[i].top) << i;
    EXPECT_EQ(client.fills[i].rect.right, want[i].right) << i;
    EXPECT_EQ(client.fills[i].rect.bottom, want[i].bottom) << i;
    EXPECT_EQ(client.fills[i].colour, 0xFFFFFFu);
  }
  EXPECT_EQ(res.SharedSurfaceRefs("n.pcx"), 2);  // drawing holds no reference
  plain.Destroy();
  full.Destroy();
  EXPECT_EQ(res.SharedSurfaceRefs("n.pcx"), 0);
}

TEST_F(BitmapTest, GroupsMoveEnableSelectAndRouteInputToTheirChildren) {
  CountingHandler handler;
  CGroupCtrl group;
  group.Create(100, 20, 0);
  auto* label = new CKRGUIStaticTextCtrl();
  auto* first = new CKRGUITextItemCtrl();
  first->command = 11;
  first->helpId = 5;
  first->handler = &handler;
  auto* second = new CKRGUITextItemCtrl();
  second->command = 12;
  // A refused null child uses up no index, so the label added next still gets 0.
  EXPECT_EQ(group.AddControl(nullptr, 0, 0, true), -1);
  EXPECT_EQ(group.AddControl(label, 0, 0, false), 0);
  EXPECT_EQ(group.AddControl(first, 10, 4, true), 1);
  EXPECT_EQ(group.AddControl(second, 50, 4, true), 2);
  // The label was added as not selectable and is passed over; `second` arrives later and does not
  // replace the 11.
  EXPECT_EQ(group.command, 11u);  // the first selectable child's, kept
  EXPECT_EQ(group.helpId, 5u);

  group.Enable(false);
  EXPECT_FALSE(label->IsEnabled());
  EXPECT_FALSE(second->IsEnabled());
  group.Enable(true);
  group.Select(true);
  EXPECT_TRUE(first->IsSelected());
  // Enabling reaches every child, but selecting leaves out those added as not selectable.
  EXPECT_FALSE(label->IsSelected());

  group.x = 100;
  group.y = 200;
  group.Render(0);
  // Children were added with offsets from the group, so after Render the second is at 100 + 50 and
  // 200 + 4.
  EXPECT_EQ(second->x, 150);
  EXPECT_EQ(second->y, 204);

  // Enter: the group first (no handler of its own: false), then the children in order.
  EXPECT_TRUE(group.HandleKeyDown(kKeyEnter));
  EXPECT_EQ(handler.commands, (std::vector<uint32_t>{11}));

  // Key 39 over a cycle and a slider reaches the first child that answers true.
  CGroupCtrl pair;
  pair.Create(100, 20, 0);
  auto* cycle = new CKRGUICycleCtrl();
  auto* slider = new CKRGUISliderCtrl();
  pair.AddControl(cycle, 0, 0, true);
  pair.AddControl(slider, 0, 0, true);
  EXPECT_TRUE(pair.HandleKeyDown(kKeyRight));
  // The empty cycle answers false, so the key goes on to the slider, which steps from 50 to 51.
  EXPECT_EQ(slider->value, 51);
  cycle->AddString("a");
  EXPECT_TRUE(pair.HandleKeyDown(kKeyRight));
  // With one string the cycle answers true and the key stops there, so the slider keeps 51.
  EXPECT_EQ(slider->value, 51);
}

}  // namespace
