// Window input through SDL reaches the engine's input bindings: a key bound to a game
// command turns the command on where the server's game code reads it, and the game's
// client shell hears the command once per press.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/app.h"
#include "app/sdl_window.h"
#include "engine/server/engine_server.h"
#include "engine/server/server_console.h"

namespace drev::engine {
namespace {

const bool kOffscreen = ::setenv("SDL_VIDEODRIVER", "offscreen", 0) == 0;

struct CommandHost : AppClientShellHost {
  static inline std::vector<std::string> heard;
  void OnCommandOn(int command) override { heard.push_back("on " + std::to_string(command)); }
  void OnCommandOff(int command) override { heard.push_back("off " + std::to_string(command)); }
  static AppClientShellHost* Make() { return new CommandHost; }
};

void PushKey(bool down, SDL_Scancode scan, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = scan;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scan);
  e.key.repeat = repeat ? 1 : 0;
  SDL_PushEvent(&e);
}

void PushButton(bool down, Uint8 button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  SDL_PushEvent(&e);
}

TEST(PlatformInputTest, BoundKeysAndButtonsTurnCommandsOnForTheServer) {
  ASSERT_TRUE(kOffscreen);
  // Kept for the whole process, so the GL driver stays loaded until the leak check at
  // exit can name its allocations (the sanitizer build).
  static auto* window = new drev::platform::SDLWindow;
  drev::platform::WindowDesc desc;
  desc.title = "input";
  desc.width = 64;
  desc.height = 64;
  desc.hidden = true;
  ASSERT_TRUE(window->Create(desc));
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  bindings.ResetForTest();
  constexpr int kForward = 12, kFire = 13;
  bindings.BindCommand(kForward, SDL_SCANCODE_W);
  bindings.BindCommand(kFire, 1);  // left mouse button
  CommandHost::heard.clear();

  App app;
  app.SetClientShellFactory(&CommandHost::Make);
  ASSERT_TRUE(app.InitCoreForTest(AppConfig{}, window));
  drev::compat::EngineServer engine;
  IKRServer& server = engine;

  PushKey(true, SDL_SCANCODE_W);
  PushKey(true, SDL_SCANCODE_W, true);  // a held key repeats: no second command
  PushButton(true, SDL_BUTTON_LEFT);
  ASSERT_TRUE(app.Frame());
  EXPECT_EQ(server.IsCommandOn(kForward), 1u);
  EXPECT_EQ(server.IsCommandOn(kFire), 1u);
  EXPECT_TRUE(app.KeyDown(SDL_SCANCODE_W));
  EXPECT_EQ(CommandHost::heard, (std::vector<std::string>{"on 12", "on 13"}));

  PushKey(false, SDL_SCANCODE_W);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 5;
  motion.motion.yrel = -3;
  SDL_PushEvent(&motion);
  ASSERT_TRUE(app.Frame());
  EXPECT_EQ(server.IsCommandOn(kForward), 0u);
  EXPECT_EQ(CommandHost::heard.back(), "off 12");
  float dx = 0, dy = 0;
  bindings.TakeMouseDelta(&dx, &dy);
  EXPECT_EQ(dx, 5.0f);
  EXPECT_EQ(dy, -3.0f);

  // Switching windows releases whatever was held.
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  ASSERT_TRUE(app.Frame());
  EXPECT_EQ(server.IsCommandOn(kFire), 0u);
  app.Shutdown();
  bindings.ResetForTest();
}

}  // namespace
}  // namespace drev::engine
