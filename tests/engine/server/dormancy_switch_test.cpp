// This binary runs with VORLEN_AI_DORMANCY set: the one switch it turns on reaches the
// state and deactivation calls as well as the tick, without any call to switch it.
#include <gtest/gtest.h>

#include "engine/server/server_tick.h"
#include "test_classes.h"

namespace {

using namespace drev::compat;
using namespace drev::test;

class DormancySwitchTest : public testing::Test, public ServerFixture {};

TEST_F(DormancySwitchTest, TheTunableArmsDeadlinesInTheStateAndDeactivationCalls) {
  ASSERT_TRUE(IsAIDormancyEnabled());
  SetGameTime(10);
  ObjectHandle h = Create(&kTestBase, "sleeper")->GetHandle();
  KRObject* o = table.Lookup(h);
  server.SetDeactivationTime(h, 4);
  EXPECT_NEAR(o->deactivationDeadline, 14.0f, 0.01f);
  server.SetObjectState(h, 3);
  EXPECT_NEAR(o->deactivationDeadline, 14.0f, 0.01f);
  server.SetDeactivationTime(h, 0);
  EXPECT_EQ(o->deactivationDeadline, 0.0f);
  SetGameTime(0);
}

}  // namespace
