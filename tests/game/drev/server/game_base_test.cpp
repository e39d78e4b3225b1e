// GameBase over the real engine server: names, trigger words, linked objects across a
// save, string keys, update scheduling and debug boxes.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace drev::test {
namespace {

// Exercises the behaviour that game objects share, with TestLamp objects living in the fixture's
// engine server. Input arrives as the engine would deliver it, through creation, trigger text,
// model string keys and removal, and results are read from the engine or from the lamp's own
// accessors. Removed objects are checked only after EndTick, while trigger text takes effect by
// the time the send returns. The counter for unnamed objects is read at the start of its test
// rather than assumed to begin at a fixed number.
class GameBaseTest : public testing::Test, public ServerFramework {};

TEST_F(GameBaseTest, UnnamedObjectsAreNumberedInCreationOrder) {
  const int32_t next = NextNonameNumber();
  auto* a = Create<TestLamp>(TestLamp_ClassRecord, nullptr);
  auto* named = Create<TestLamp>(TestLamp_ClassRecord, "Porch");
  auto* b = Create<TestLamp>(TestLamp_ClassRecord, nullptr);
  EXPECT_EQ(std::string(engine.GetObjectName(a->GetHandle())), "noname" + std::to_string(next));
  EXPECT_STREQ(engine.GetObjectName(named->GetHandle()), "Porch");
  EXPECT_EQ(std::string(engine.GetObjectName(b->GetHandle())), "noname" + std::to_string(next + 1));
  // A restored object keeps its saved name and takes no number.
  TestLamp restored;
  ObjectCreateStruct ocs;
  // The message goes straight to a lamp the engine did not create, which isolates the savegame
  // path: the name stays empty, and the counter has moved only for the two unnamed lamps.
  restored.HandleEngineMessage(MID_PRECREATE, &ocs, PRECREATE_SAVEGAME);
  EXPECT_STREQ(ocs.name, "");
  EXPECT_EQ(NextNonameNumber(), next + 2);
}

// In the first row VISIBLE 0 clears 0x0001 and SOLID 1 adds 0x2000, so 0x1001 becomes 0x3000.
// Turning solid off clears 0x1000 as well as 0x2000. A missing or unreadable value changes
// nothing, and an unknown word does not stop the command after the semicolon.
TEST_F(GameBaseTest, VisibleAndSolidWords) {
  struct Case {
    uint32_t flags;
    const char* text;
    uint32_t expect;
  } cases[] = {
      {0x1001, "VISIBLE 0;SOLID 1", 0x3000},
      {0x0001, "SOLID 1", 0x2001},
      {0x3001, "solid false", 0x0001},
      {0x0000, "visible true", 0x0001},
      {0x0001, "VISIBLE maybe", 0x0001},
      {0x0001, "VISIBLE", 0x0001},
      {0x0001, "OPEN;VISIBLE 0", 0x0000},
  };
  for (const Case& c : cases) {
    auto* lamp = Create<TestLamp>(TestLamp_ClassRecord, "Lamp");
    engine.SetObjectFlags(lamp->GetHandle(), c.flags);
    SendTriggerMsgToObject(nullptr, lamp->GetHandle(), c.text);
    EXPECT_EQ(engine.GetObjectFlags(lamp->GetHandle()) & 0x3001u, c.expect) << c.text;
    // The remembered flags are those from before the text ran, not the result.
    EXPECT_EQ(lamp->RememberedFlags(), c.flags) << c.text;
  }
}

TEST_F(GameBaseTest, LinkedObjectsAreWatchedAndSavedInOrder) {
  auto* watcher = Create<TestLamp>(TestLamp_ClassRecord, "Watcher");
  auto* a = Create<TestLamp>(TestLamp_ClassRecord, "A");
  auto* b = Create<TestLamp>(TestLamp_ClassRecord, "B");
  auto* c = Create<TestLamp>(TestLamp_ClassRecord, "C");
  for (auto* o : {a, b, c}) watcher->AddLinkedObject(o->GetHandle());
  SendTriggerMsgToObject(nullptr, watcher->GetHandle(), "VISIBLE 1");  // remembers the flags
  const auto blob = SaveBlob(watcher, {{a->GetHandle(), 1}, {b->GetHandle(), 2}, {c->GetHandle(), 3}});

  auto* copy = Create<TestLamp>(TestLamp_ClassRecord, "Copy");
  LoadBlob(copy, blob, {0, a->GetHandle(), b->GetHandle(), c->GetHandle()});
  // Walks the links into a plain vector and treats a null list as empty, so the two lists can be
  // compared whatever direction the links run in.
  auto order = [](const ObjectList* list) {
    std::vector<ObjectHandle> out;
    for (const ObjectLink* l = list ? list->first : nullptr; l; l = l->next) out.push_back(l->handle);
    return out;
  };
  ASSERT_NE(copy->LinkedObjects(), nullptr);
  EXPECT_EQ(order(copy->LinkedObjects()), order(watcher->LinkedObjects()));
  EXPECT_EQ(copy->RememberedFlags(), watcher->RememberedFlags());

  // Removing one linked object takes exactly its entry; the last one releases the list.
  engine.RemoveObject(b->GetHandle());
  EndTick();
  EXPECT_EQ(watcher->LinkedObjects()->count, 2u);
  engine.RemoveObject(a->GetHandle());
  engine.RemoveObject(c->GetHandle());
  EndTick();
  EXPECT_EQ(watcher->LinkedObjects(), nullptr);
}

TEST_F(GameBaseTest, ModelStringKeysRunAsCommands) {
  auto* door = Create<TestLamp>(TestLamp_ClassRecord, "Door1");
  auto* actor = Create<TestLamp>(TestLamp_ClassRecord, "Actor");
  // ArgList holds pointers to writable text, so the words are local arrays and not string
  // literals.
  char w0[] = "MSG", w1[] = "Door1", w2[] = "OPEN";
  char* words[] = {w0, w1, w2};
  ArgList args{words, 3};
  actor->HandleEngineMessage(MID_MODELSTRINGKEY, &args, 0);
  EXPECT_EQ(door->received, std::vector<std::string>{"OPEN"});
  // A key longer than the text limit is cut, never overrun.
  std::string longWord(400, 'x');
  char* longWords[] = {w0, w1, longWord.data()};
  ArgList longArgs{longWords, 3};
  actor->HandleEngineMessage(MID_MODELSTRINGKEY, &longArgs, 0);
  ASSERT_EQ(door->received.size(), 2u);
  // The joined command is cut to 255 characters. "MSG Door1 " uses 10 of them, which leaves 245 of
  // the 400 for the message.
  EXPECT_EQ(door->received[1].size(), 255u - 10u);
}

TEST_F(GameBaseTest, DebugBoxesFollowShowDims) {
  auto* model = Create<TestLamp>(TestLamp_ClassRecord, "Model");
  const KRVector dims{2, 3, 4};
  engine.SetObjectDims(model->GetHandle(), &dims);
  SetVar("ShowDims", "1");
  model->UpdateDebugBox();
  EXPECT_EQ(model->DebugBox(), 0u);  // 1 shows world models only
  SetVar("ShowDims", "2");
  model->UpdateDebugBox();
  ASSERT_NE(model->DebugBox(), 0u);
  KRVector scale;
  engine.GetObjectScale(model->DebugBox(), &scale);
  // Dims are half sizes, so the box is scaled to twice the value: 2 x 3 = 6 on y.
  EXPECT_FLOAT_EQ(scale.y, 6.0f);
  float r, g, b, a;
  engine.GetObjectColor(model->DebugBox(), &r, &g, &b, &a);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.0f);
  // Switching the variable off takes effect at the next UpdateDebugBox call, which brings the
  // stored handle back to 0.
  SetVar("ShowDims", "0");
  model->UpdateDebugBox();
  EXPECT_EQ(model->DebugBox(), 0u);
}

TEST_F(GameBaseTest, SetNextUpdateBelowZeroGoesDormant) {
  auto* lamp = Create<TestLamp>(TestLamp_ClassRecord, "Lamp");
  // A negative time is no delay: it puts the object into engine state 3.
  lamp->SetNextUpdate(-1.0f, false);
  EXPECT_EQ(engine.GetObjectState(lamp->GetHandle()), 3u);
}

}  // namespace
}  // namespace drev::test
