// Console variables the game makes through the console line when missing, over the real
// engine server and the application's console.
#include "drev/server/console_var_tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "app/base/console.h"
#include "app/base/cvar.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/server_console.h"

namespace {

using drev::compat::EngineServer;
using drev::compat::GetEngineGlobals;

class ServerVarMadeByConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEngineGlobals().registry = &registry;
    GetEngineGlobals().console = &console;
  }
  void TearDown() override {
    GetEngineGlobals().console = nullptr;
    GetEngineGlobals().registry = nullptr;
    drev::compat::ServerConVarStore::Instance().ForgetAppVariables();
  }
  drev::engine::CVarRegistry registry;
  drev::engine::Console console{&registry};
  EngineServer engine;
};

// Made once by its line, the variable is found on every later call, and a value typed in
// the console stays: the line does not run again and reset it. The lines are written the
// way the game's users write them (a "%5f" default, an integer default).
TEST_F(ServerVarMadeByConsoleTest, MadeOnceAndTheTypedValueStays) {
  struct Case {
    const char* name;
    const char* line;
    const char* typed;
    float madeValue;
    float typedValue;
  };
  const Case cases[] = {
      {"TrackerSenseProbe", "TrackerSenseProbe 0.000000", "TrackerSenseProbe 1", 0.0f, 1.0f},
      {"TrackerHitProbe", "TrackerHitProbe 0", "+TrackerHitProbe 1", 0.0f, 1.0f},
      {"TrackerRangeProbe", "TrackerRangeProbe 2.500000", "TrackerRangeProbe 7", 2.5f, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HCONSOLEVAR made = ServerVarMadeByConsole(&engine, c.name, c.line);
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(engine.GetVarValueFloat(made), c.madeValue);

    console.Execute(c.typed);
    const size_t linesBefore = console.History().size();
    HCONSOLEVAR again = ServerVarMadeByConsole(&engine, c.name, c.line);
    EXPECT_EQ(again, made);
    EXPECT_EQ(console.History().size(), linesBefore);  // the line did not run again
    EXPECT_FLOAT_EQ(engine.GetVarValueFloat(again), c.typedValue);
  }
}

// A value the server's store already holds (seeded from the tunable, or registered by
// other game code) is the one read; the console line does not run.
TEST_F(ServerVarMadeByConsoleTest, TheServerStoreComesFirst) {
  engine.SetConsoleVar("TrackerSeededProbe", "1");
  HCONSOLEVAR var = ServerVarMadeByConsole(&engine, "TrackerSeededProbe", "TrackerSeededProbe 0");
  ASSERT_NE(var, nullptr);
  EXPECT_FLOAT_EQ(engine.GetVarValueFloat(var), 1.0f);
  EXPECT_EQ(registry.Find("TrackerSeededProbe"), nullptr);
  EXPECT_EQ(ServerVarMadeByConsole(nullptr, "TrackerSeededProbe", "TrackerSeededProbe 0"), nullptr);
}

}  // namespace
