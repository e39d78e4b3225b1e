#include "engine/server/server_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/base/cvar.h"
#include "engine/server/engine_common_services.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "support/alloc_counting.h"

namespace drev::compat {
namespace {

TEST(ServerConVarStore, FogValuesStayPendingUntilTheWritingThreadFlushes) {
  ServerConVarStore& store = ServerConVarStore::Instance();
  store.Set("SkyFogNearZ", "1");
  store.FlushThreadValues();
  std::atomic<int> phase{0};
  std::thread server([&] {
    store.Set("SkyFogNearZ", "0.25");
    store.Set("skyfognearz", "0.5");  // the second pending value wins
    EXPECT_STREQ(store.GetStringByName("skyfognearz"), "1");  // not even the writer sees it yet
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    store.FlushThreadValues();
    phase = 3;
  });
  while (phase != 1) std::this_thread::yield();
  EXPECT_STREQ(store.GetStringByName("SKYFOGNEARZ"), "1");
  phase = 2;
  while (phase != 3) std::this_thread::yield();
  server.join();
  HCONSOLEVAR v = store.Find("SkyFogNearZ");
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(store.GetFloat(v), 0.5f);
  EXPECT_STREQ(store.GetStringByName("skyFogNearZ"), "0.5");
}

TEST(ServerConVarStore, NamesAreLowerCasedAndNullValuesStoreEmpty) {
  ServerConVarStore& store = ServerConVarStore::Instance();
  store.Set("MyVar", nullptr);
  HCONSOLEVAR v = store.Find("myvar");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(store.GetString(v), "");
  EXPECT_EQ(store.GetFloat(v), 0.0f);
  store.Set("MyVar", "  12.5abc");
  EXPECT_FLOAT_EQ(store.GetFloat(v), 12.5f);  // atof rules
  store.Set("", "x");
  store.Set(nullptr, "x");
  EXPECT_EQ(store.Find(""), nullptr);
  EXPECT_EQ(store.GetString(nullptr), nullptr);
  EXPECT_EQ(store.GetFloat(nullptr), 0.0f);
  EXPECT_EQ(store.GetStringByName("never-set-name"), nullptr);
  // Names of any length and case find the same record (short ones are looked up on the stack).
  for (const std::string& name : {std::string("HitBoxShowNodeRadii"), std::string(127, 'Q'), std::string(128, 'Q'),
                                  std::string(300, 'Q') + "Tail"}) {
    SCOPED_TRACE(name.size());
    store.Set(name.c_str(), "3");
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HCONSOLEVAR found = store.Find(lower.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, store.Find(name.c_str()));
    EXPECT_FLOAT_EQ(store.GetFloat(found), 3.0f);
  }
  EXPECT_EQ(store.Find(std::string(127, 'R').c_str()), nullptr);
}

// A variable first set in play (a body's lifetime as the first body falls) takes a record
// and an entry made ahead: setting it allocates nothing, and it reads as any other, its
// record staying the same through later sets.
TEST(ServerConVarStore, VariablesFirstSetWithinTheRoomMadeAllocateNothing) {
  ServerConVarStore& store = ServerConVarStore::Instance();
  store.MakeRoom(4);
  const char* names[] = {"RoomLifetime", "RoomVelocity", "RoomTimeout"};
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (const char* name : names) store.Set(name, "30.000000");
  });
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  for (const char* name : names) {
    HCONSOLEVAR v = store.Find(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_FLOAT_EQ(store.GetFloat(v), 30.0f);
    store.Set(name, "2");
    EXPECT_EQ(store.Find(name), v);
    EXPECT_FLOAT_EQ(store.GetFloat(v), 2.0f);
  }
}

TEST(ServerConVarStore, GetStringCopyStaysValidUntilTheSameHandleIsAskedAgain) {
  ServerConVarStore& store = ServerConVarStore::Instance();
  store.Set("copytest", "first");
  HCONSOLEVAR v = store.Find("copytest");
  const char* first = store.GetString(v);
  store.Set("copytest", "second");
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(store.GetString(v), "second");
}

TEST(ServerConVarStore, SeedsGameConVarsFromTheTunableText) {
  std::vector<std::pair<std::string, std::string>> seen;
  SeedGameConVarsFromText("a=1;=2;b;c=x=y", [&](const char* n, const char* v) { seen.emplace_back(n, v); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"c", "x=y"}));
}

// Game code holds the server as IKRServer (slot 208, the server's store) and shared code
// as IKRCSBase (slot 20, the application's variables); both read through slots 21 and 22.
TEST(ConsoleVariableSlots, EachSlotFindsItsOwnVariablesAndBothReadThroughTheValueSlots) {
  drev::engine::CVarRegistry registry;
  registry.RegisterInt("vr_msaa", 4, 0);
  GetEngineGlobals().registry = &registry;
  EngineServer engine;
  IKRServer& server = engine;
  IKRCSBase& shared = engine;
  server.SetConsoleVar("DamageScale", "2.5");

  HCONSOLEVAR scale = server.GetConsoleVar("DamageScale");
  ASSERT_NE(scale, nullptr);
  EXPECT_FLOAT_EQ(server.GetVarValueFloat(scale), 2.5f);
  EXPECT_EQ(shared.GetConsoleVar("DamageScale"), nullptr);
  EXPECT_EQ(server.GetConsoleVar("vr_msaa"), nullptr);

  HCONSOLEVAR msaa = shared.GetConsoleVar("vr_msaa");
  ASSERT_NE(msaa, nullptr);
  EXPECT_EQ(shared.GetConsoleVar("vr_msaa"), msaa);  // one handle per variable
  EXPECT_FLOAT_EQ(shared.GetVarValueFloat(msaa), 4.0f);
  registry.SetString("vr_msaa", "8");
  EXPECT_FLOAT_EQ(server.GetVarValueFloat(msaa), 8.0f);
  EXPECT_STREQ(shared.GetVarValueString(msaa), "8");
  EXPECT_EQ(shared.GetConsoleVar(nullptr), nullptr);

  // The registry goes away at shutdown: the handle game code kept reads as missing.
  GetEngineGlobals().registry = nullptr;
  ServerConVarStore::Instance().ForgetAppVariables();
  EXPECT_EQ(shared.GetConsoleVar("vr_msaa"), nullptr);
  EXPECT_FLOAT_EQ(shared.GetVarValueFloat(msaa), 0.0f);
  EXPECT_EQ(shared.GetVarValueString(msaa), nullptr);
}

TEST(ServerConVarStore, InstallingTheServerSeedsTheGameConVars) {
  ::setenv("VORLEN_GAME_CONVARS", "seededvar=7;other=x", 1);
  EngineServer engine;
  engine.InstallGlobal();
  ::unsetenv("VORLEN_GAME_CONVARS");
  EXPECT_STREQ(ServerConVarStore::Instance().GetStringByName("SeededVar"), "7");
  EXPECT_STREQ(ServerConVarStore::Instance().GetStringByName("other"), "x");
}

std::vector<std::string> Tokens(const char* text, uint32_t* more = nullptr, const char** next = nullptr) {
  std::vector<char> buffer(kCommandTokenBufferBytes);
  const char* argv[kCommandTokenMaxArgs];
  int32_t argc = -1;
  const char* cursor = nullptr;
  uint32_t r = ParseServerCommand(text, &cursor, buffer.data(), argv, &argc);
  if (more) *more = r;
  if (next) *next = cursor;
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

TEST(CommandTokenizer, SplitsArgumentsQuotesAndGroups) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"a b", {"a", "b"}},
      {"\"a b\"", {"a b"}},
      {"NEXT=(msg x y)", {"NEXT=msg x y"}},
      {"cmd(x y)", {"cmd", "x y"}},
      {"x=(a;b)", {"x=a;b"}},
      {"x=(a;b", {"x=a"}},
      {"pre\"mid dle\"post tail", {"premid dlepost", "tail"}},
      {"f(a(b)c) d", {"f", "a(b)c", "d"}},
      {"", {}},
      {" ;\t\r\n; ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.args) << c.text;
}

TEST(CommandTokenizer, StopsAtSemicolonAndReportsMoreCommands) {
  const char* text = "  ;; say \"hi there\"; next";
  uint32_t more = 0;
  const char* next = nullptr;
  EXPECT_EQ(Tokens(text, &more, &next), (std::vector<std::string>{"say", "hi there"}));
  EXPECT_EQ(more, 1u);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(*next, ';');
  EXPECT_EQ(Tokens(next, &more), (std::vector<std::string>{"next"}));
  EXPECT_EQ(more, 0u);
}

TEST(CommandTokenizer, LimitsArgumentCountAndOutputBytes) {
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "w" + std::to_string(i) + " ";
  uint32_t more = 0;
  EXPECT_EQ(Tokens(seventy.c_str(), &more).size(), 64u);
  EXPECT_EQ(more, 1u);

  std::string huge(6000, 'z');
  // Plain, quoted and quoted inside a word: each fills the buffer and stops there.
  for (const std::string& text : {huge, "\"" + huge + "\"", "pre\"" + huge + "\""}) {
    auto args = Tokens(text.c_str(), &more);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].size(), kCommandTokenBufferBytes - 1);
    EXPECT_EQ(more, 1u);
  }

  // An argument that exactly fills the buffer ends tokenizing without overrunning it.
  std::string exact = std::string(kCommandTokenBufferBytes - 1, 'q') + " more";
  auto args = Tokens(exact.c_str(), &more);
  EXPECT_EQ(args.size(), 1u);

  // Missing pieces: count 0, next = command, result 0.
  const char* next = nullptr;
  int32_t argc = 5;
  EXPECT_EQ(ParseServerCommand("abc", &next, nullptr, nullptr, &argc), 0u);
  EXPECT_EQ(argc, 0);
  EXPECT_STREQ(next, "abc");
}

// Game code splits trigger texts, skin lists and command strings through the parse
// record: one command per call, until the call answers non-zero.
TEST(CommandTokenizer, ParseRecordWalksTheCommandsOfAText) {
  EngineCommonServices services;
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> commands;
  } cases[] = {
      {"  ;; say \"hi there\"; next", {{"say", "hi there"}, {"next"}}},
      {"DELAY 2 (MSG Door1 OPEN);MSG a(b c);;x=(y;z)", {{"DELAY", "2", "MSG Door1 OPEN"}, {"MSG", "a", "b c"}, {"x=y;z"}}},
      {"", {}},
      {" ; ;\t", {}},
  };
  for (const Case& c : cases) {
    CommandParseRecord record(c.text);
    std::vector<std::vector<std::string>> got;
    while (services.Parse(&record) == KR_OK) got.emplace_back(record.argv, record.argv + record.argc);
    EXPECT_EQ(got, c.commands) << c.text;
    EXPECT_EQ(record.argc, 0);
    EXPECT_STREQ(record.argv[0], "");
  }
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "w" + std::to_string(i) + " ";
  CommandParseRecord record(seventy.c_str());
  ASSERT_EQ(services.Parse(&record), KR_OK);
  EXPECT_EQ(record.argc, 64);
  ASSERT_EQ(services.Parse(&record), KR_OK);  // the rest comes as the next command
  EXPECT_EQ(record.argc, 6);
  EXPECT_STREQ(record.argv[0], "w64");
  EXPECT_EQ(services.Parse(nullptr), KR_ERROR);
  CommandParseRecord empty;
  EXPECT_EQ(services.Parse(&empty), KR_ERROR);
}

TEST(InputBindings, BindingsStatesAndDefaults) {
  InputBindings& b = InputBindings::Instance();
  b.ResetForTest();
  b.BindCommand(5, 30);
  EXPECT_EQ(b.GetKeyForCommand(5), 30);
  b.BindCommand(5, 0);
  EXPECT_EQ(b.GetKeyForCommand(5), 0);

  b.BindCommand(3, 44);
  b.BindCommand(9, 44);
  EXPECT_EQ(b.GetCommandsForKey(44), (std::vector<int32_t>{3, 9}));
  EXPECT_TRUE(b.GetCommandsForKey(0).empty());
  b.SetKeyState(44, true);
  EXPECT_TRUE(b.IsCommandOn(3));
  EXPECT_TRUE(b.IsCommandOn(9));
  EXPECT_TRUE(b.IsKeyDown(44));
  b.SetKeyState(0, true);
  EXPECT_FALSE(b.IsKeyDown(0));
  b.ClearStates();
  EXPECT_FALSE(b.IsCommandOn(3));

  b.BindCommand(7, 10);
  b.SetDefaultBinding(7, 20);  // the user's key stays
  EXPECT_EQ(b.GetKeyForCommand(7), 10);
  b.SetDefaultBinding(8, 21);  // unbound: takes the default
  EXPECT_EQ(b.GetKeyForCommand(8), 21);
  b.ResetToDefaults();
  EXPECT_EQ(b.GetKeyForCommand(7), 20);
  EXPECT_EQ(b.GetKeyForCommand(3), 0);

  float x = 0, y = 0;
  b.AddMouseDelta(1.5f, -2);
  b.AddMouseDelta(1, 1);
  b.TakeMouseDelta(&x, &y);
  EXPECT_FLOAT_EQ(x, 2.5f);
  EXPECT_FLOAT_EQ(y, -1.0f);
  b.TakeMouseDelta(&x, &y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
}

// The main thread rebinds and presses keys while the server thread reads command states;
// every operation takes the bindings' lock, so this is race-free (checked under TSan).
TEST(InputBindings, ConcurrentWriterAndServerReader) {
  InputBindings& b = InputBindings::Instance();
  b.ResetForTest();
  std::atomic<bool> stop{false};
  std::thread server([&] {
    int on = 0;
    while (!stop) on += b.IsCommandOn(1) ? 1 : 0;
    (void)on;
  });
  for (int i = 0; i < 20000; ++i) {
    b.BindCommand(1 + (i % 3), 50 + (i % 7));
    b.SetKeyState(50 + (i % 7), (i & 1) != 0);
  }
  stop = true;
  server.join();
  SUCCEED();
}

}  // namespace
}  // namespace drev::compat
