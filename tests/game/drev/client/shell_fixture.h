#pragma once
// The client shell's tests: a fixture that makes the shell through its factory over the
// recording client engine interface, starts it and puts it in a world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/base/log.h"
#include "engine/server/interface/engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "shell_test_client.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {

// The environment switches a test sets; all of them are unset again at its end.
class ScopedTunables {
 public:
  static constexpr const char* kNames[] = {"VORLEN_AUTOSTART", "VORLEN_AUTOLOAD",       "VORLEN_AUTOSAVE",
                                           "VORLEN_AUTORESTART", "VORLEN_AUTOADVANCE", "VORLEN_SKIP_CINEMATIC",
                                           "VORLEN_ACT_PROBE", "VORLEN_AUTOCOMMAND", "VORLEN_COMMAND_FEED"};
  ScopedTunables() { Clear(); }
  ~ScopedTunables() { Clear(); }
  void Set(const char* name, const char* value) { setenv(name, value, 1); }
  static void Clear() {
    for (const char* n : kNames) unsetenv(n);
  }
};

class ShellTest : public testing::Test {
 protected:
  ShellTest() {
    LogRing::Instance().ResetForTest();
    drev::compat::InputBindings::Instance().ResetForTest();
    for (const auto& [path, text] : StartUpGameData()) client.SetFile(path, text);
  }
  ~ShellTest() override {
    if (shell) {
      shell->OnEngineTerm();
      DeleteClientShell(shell);
    }
    drev::compat::InputBindings::Instance().ResetForTest();
  }

  // The shell made through its factory, started; false when start-up refused.
  bool Start() {
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    return shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
  }
  // In a world, playing (game state 1), the player alive.
  void EnterPlaying() {
    shell->OnEnterWorld();
    shell->Interface().ChangeState(GS_PLAYING);
  }
  // One client step at the given engine time.
  void Step(float now) {
    client.time = now;
    shell->PreUpdate();
    shell->Update();
  }
  // A server message to the shell.
  template <typename WriteFn>
  void Deliver(uint8_t id, WriteFn write) {
    IKRMessage* msg = MakeMessage(write);
    shell->OnMessage(id, msg);
    msg->Release();
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogRing::Instance().NewestLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  ShellTestClient client;
  CGameClientShell* shell = nullptr;
};

}  // namespace drev::test
