// The game's client shell behind the engine's host and the application's bridge: the
// shell's start-up result reaches the application, and a failure ends the start-up.
#include "app/client_shell_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/base/log.h"
#include "engine/server/client_shell_host.h"

namespace drev::engine {
namespace {

struct ScriptedShell : IClientShell {
  static inline KRRESULT init_result = KR_OK;
  static inline std::vector<std::string> calls;
  KRRESULT OnEngineInitialized(void*, void*) override {
    calls.push_back("init");
    return init_result;
  }
  void OnEngineTerm() override { calls.push_back("term"); }
};

ScriptedShell g_shell;
void HandBack(IClientShell*) { ScriptedShell::calls.push_back("released"); }
AppClientShellHost* MakeBridge() { return WrapEngineClientShell(drev::compat::CreateClientShellHost(&g_shell, &HandBack)); }

bool LogHas(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ClientShellBridgeTest, ShellStartUpResultDecidesTheStart) {
  EXPECT_EQ(WrapEngineClientShell(nullptr), nullptr);
  struct Case {
    KRRESULT result;
    bool starts;
    std::vector<std::string> calls;  // after shutdown
  } cases[] = {
      {KR_OK, true, {"init", "term", "released"}},
      // A refused start-up never runs the shell, not even its termination.
      {KR_ERROR, false, {"init", "released"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    ScriptedShell::init_result = c.result;
    ScriptedShell::calls.clear();
    LogRing::Instance().ResetForTest();
    {
      App app;
      app.SetClientShellFactory(&MakeBridge);
      EXPECT_EQ(app.InitCoreForTest(AppConfig{}), c.starts);
      EXPECT_EQ(LogHas("GameClientShell created"), c.starts);
      EXPECT_EQ(LogHas("GameClientShell failed to initialise \xE2\x80\x94 cannot start the game"), !c.starts);
      app.Shutdown();
    }
    EXPECT_EQ(ScriptedShell::calls, c.calls);
  }
}

}  // namespace
}  // namespace drev::engine
