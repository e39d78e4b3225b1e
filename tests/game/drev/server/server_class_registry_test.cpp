// Game-side tests: written against the engine interface headers only.
#include "drev/server/server_class_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base_class.h"

namespace {

// Raised by each TestLamp destructor run, so a destruct made through the class record shows up as
// a number.
int g_lampDestructs = 0;

class TestLamp : public BaseClass {
 public:
  TestLamp() : BaseClass(OT_MODEL) {}
  ~TestLamp() override { ++g_lampDestructs; }
  int brightness = 3;
};
class TestShade : public TestLamp {};

// Four properties follow, and the tests below rely on their order: Visible is index 0 and Offset
// is index 3.
BEGIN_CLASS_PROPS(TestLamp)
  ADD_BOOLPROP(Visible, true)
  ADD_REALPROP(Brightness, 2.5f)
  ADD_STRINGPROP(Bulb, "bulb.abc")
  ADD_VECTORPROP_VAL(Offset, 1.0f, 2.0f, 3.0f)
END_CLASS_PROPS(TestLamp, &BaseClass_ClassRecord, ClassFlagAlwaysLoad)

DEFINE_CLASS_NOPROPS(TestShade, &TestLamp_ClassRecord, ClassFlagHidden)

TEST(ServerClassRegistry, FindsClassesWithoutAsciiCase) {
  const ServerClassRecord* lamp = FindServerClass("TestLamp");
  ASSERT_EQ(lamp, &TestLamp_ClassRecord);
  EXPECT_EQ(FindServerClass("testlamp"), lamp);
  EXPECT_EQ(FindServerClass("TESTLAMP"), lamp);
  EXPECT_EQ(FindServerClass(nullptr), nullptr);
  EXPECT_EQ(FindServerClass(""), nullptr);
  EXPECT_EQ(FindServerClass("TestLam"), nullptr);
  // The whole name plus one byte outside ASCII is another name, so a lookup that stopped at the
  // end of "TestLamp" would fail here.
  EXPECT_EQ(FindServerClass("TestLamp\xC0"), nullptr);
  EXPECT_EQ(FindServerClass("basecLASS"), &BaseClass_ClassRecord);
  // BaseClass and the two classes of this file, and whatever else the linker took from the
  // game's library for other symbols: each record of the chain counted once.
  uint32_t chained = 0;
  // The chain is walked by hand to get a count that does not come from CountServerClasses.
  for (const ServerClassLink* link = GetServerClassChain(); link; link = link->next) ++chained;
  EXPECT_GE(chained, 3u);
  EXPECT_EQ(CountServerClasses(), chained);
}

TEST(ServerClassRegistry, RecordsCarryTheirDeclarations) {
  const ServerClassRecord& lamp = TestLamp_ClassRecord;
  EXPECT_STREQ(lamp.name, "TestLamp");
  EXPECT_EQ(lamp.flags, ClassFlagAlwaysLoad);
  EXPECT_EQ(lamp.objectSize, sizeof(TestLamp));
  ASSERT_EQ(lamp.propertyCount, 4);
  EXPECT_STREQ(lamp.properties[-1].name, "__NOPROP__!!");  // the placeholder lies just before
  EXPECT_STREQ(lamp.properties[0].name, "Visible");
  // A bool or real default lies in defaults[1], with true held as 1.0f, while the third number of
  // a vector is in defaults[2].
  EXPECT_EQ(lamp.properties[0].defaults[1], 1.0f);
  EXPECT_EQ(lamp.properties[1].defaults[1], 2.5f);
  EXPECT_STREQ(lamp.properties[2].defaultText, "bulb.abc");
  EXPECT_EQ(lamp.properties[3].defaults[2], 3.0f);

  const ServerClassRecord& shade = TestShade_ClassRecord;
  EXPECT_EQ(shade.propertyCount, 0);
  // A class declared without properties still points just past a placeholder, unlike BaseClass,
  // whose pointer is null and must not be indexed.
  EXPECT_STREQ(shade.properties[-1].name, "__NOPROP__!!");
  EXPECT_EQ(BaseClass_ClassRecord.propertyCount, 0);
  EXPECT_EQ(BaseClass_ClassRecord.properties, nullptr);

  int depth = 0;
  for (const ServerClassRecord* c = &shade; c; c = c->parent) ++depth;
  EXPECT_EQ(depth, 3);  // TestShade -> TestLamp -> BaseClass -> null
}

TEST(ServerClassRegistry, ConstructAndDestructLeaveTheMemoryToTheEngine) {
  const ServerClassRecord& lamp = TestLamp_ClassRecord;
  void* memory = std::malloc(lamp.objectSize);
  // The fill pattern makes sure that the 3 and the 0 read below were written by the constructor
  // and were not there by chance.
  std::memset(memory, 0xCD, lamp.objectSize);
  lamp.construct(memory);
  auto* obj = static_cast<TestLamp*>(static_cast<BaseClass*>(memory));
  EXPECT_EQ(obj->brightness, 3);
  EXPECT_EQ(obj->GetHandle(), 0u);
  EXPECT_EQ(obj->GetDefaultObjectType(), OT_MODEL);
  // Zeroed right before the call, so that the 1 expected below counts this destruct alone.
  g_lampDestructs = 0;
  lamp.destruct(memory);
  EXPECT_EQ(g_lampDestructs, 1);
  std::free(memory);  // still ours to free: destruct did not
}

}  // namespace
