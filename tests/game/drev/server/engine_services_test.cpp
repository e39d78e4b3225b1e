// Game code calls the engine's plain services through the interface headers alone: this
// binary is built with the game library's include paths only and links the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "common_services.h"
#include "engine_services.h"
#include "drev/server/server_class_registry.h"

namespace {

using drev::compat::ClientMessageQueue;
using drev::compat::InputBindings;

TEST(EngineServicesFromGameCode, InputBindingsAndTheClientQueue) {
  InputBindings& input = InputBindings::Instance();
  input.ResetForTest();
  input.SetDefaultBinding(5, 26);
  input.SetKeyState(26, true);
  EXPECT_TRUE(input.IsCommandOn(5));
  input.AddMouseDelta(3, -2);
  float dx = 0, dy = 0;
  input.TakeMouseDelta(&dx, &dy);
  EXPECT_EQ(dx, 3.0f);
  input.ClearStates();
  EXPECT_FALSE(input.IsCommandOn(5));
  input.ResetForTest();

  ClientMessageQueue& queue = ClientMessageQueue::Instance();
  queue.Clear();
  queue.SetBarrierPredicate([](int32_t id) { return id != 100; });
  const uint8_t byte = 1;
  queue.Push(0, 100, &byte, 1);
  EXPECT_FALSE(queue.HasBarrierMessage());
  queue.Push(0, 7, &byte, 1);
  EXPECT_TRUE(queue.HasBarrierMessage());
  queue.Clear();
  queue.SetBarrierPredicate(nullptr);
}

TEST(EngineServicesFromGameCode, ClockConsoleStringsAndTheClassHandOver) {
  EXPECT_TRUE(std::isfinite(drev::compat::GetGameTime()));
  drev::compat::ConsolePrintText("game line");
  drev::compat::RegisterConsoleProgram("Objectives", [](int, char**) {});  // no console yet: nothing
  drev::compat::MarkObjectTeleported(0);
  HSTRING text = drev::compat::CreateHString("caption");
  EXPECT_STREQ(drev::compat::HStringText(text), "caption");
  EXPECT_EQ(drev::compat::CompareNoCase("MainWorld", "mainworld"), 0);

  // The registry handed its lookups to the engine during static initialisation.
  ASSERT_NE(drev::compat::GetServerClassFinder(), nullptr);
  EXPECT_EQ(drev::compat::GetServerClassFinder()("baseclass"), &BaseClass_ClassRecord);
  EXPECT_EQ(drev::compat::GetServerClassCounter()(), CountServerClasses());

  CommandParse record("MSG door OPEN");
  EXPECT_STREQ(record.cursor, "MSG door OPEN");
  IKRLightAnim anims;
  EXPECT_EQ(anims.FindLightAnim("nothing registered"), 0u);
}

}  // namespace
