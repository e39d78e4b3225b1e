/*
 * Checks how a console line is split into tokens and what running it does to a variable registry.
 * The first token, less any leading plus, picks a registered command or else a variable, and the
 * second token is the variable's new value. Each test gets its own registry and console, so names
 * and history never carry over.
 */
#include "app/base/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/cvar.h"

namespace drev::engine {
namespace {

using Tokens = std::vector<std::string>;

// A closing quote ends its token even with no blank after it, so "a"b gives two tokens. A quote
// left open takes the rest of the line.
TEST(TokenizeCommandLineTest, Cases) {
  struct Case {
    const char* line;
    Tokens tokens;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  name   \"a b\"  ", {"name", "a b"}},
      {"\"a\"b", {"a", "b"}},
      {"x\"y z", {"x\"y", "z"}},  // a quote inside a plain token is ordinary
      {"x \"open to end", {"x", "open to end"}},
      {"x \"", {"x", ""}},
      {"\"\" y", {"", "y"}},
      {"a\\\"b", {"a\\\"b"}},  // no escapes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TokenizeCommandLine(c.line), c.tokens) << c.line;
  }
  EXPECT_TRUE(TokenizeCommandLine(nullptr).empty());
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Declared before the console, which is given its address, so it is built first and destroyed
  // last.
  CVarRegistry reg_;
  Console console_{&reg_};
};

TEST_F(ConsoleTest, VariableLines) {
  CVar* msaa = reg_.RegisterString("vr_msaa", "4", 0);
  console_.Execute("vr_msaa 2");
  EXPECT_EQ(msaa->Text(), "2");
  EXPECT_FALSE(msaa->IsArchived());
  // The plus marks the variable as archived, which the plain line above did not. Only one value
  // token is used.
  console_.Execute("+vr_msaa 8 ignored");
  EXPECT_EQ(msaa->Text(), "8");
  EXPECT_TRUE(msaa->IsArchived());

  console_.Execute("vr_msaa");  // name alone: nothing, nothing printed
  EXPECT_EQ(msaa->Text(), "8");

  console_.Execute("newvar hello");
  ASSERT_NE(reg_.Find("newvar"), nullptr);
  EXPECT_FALSE(reg_.Find("newvar")->IsArchived());
  console_.Execute("+archived \"a b\"");
  ASSERT_NE(reg_.Find("archived"), nullptr);
  EXPECT_EQ(reg_.Find("archived")->Text(), "a b");
  EXPECT_TRUE(reg_.Find("archived")->IsArchived());
  // A name without a value must not create a variable.
  console_.Execute("lonely");
  EXPECT_EQ(reg_.Find("lonely"), nullptr);

  CVar* ro = reg_.RegisterString("ro", "1", kCVarReadOnly);
  console_.Execute("ro 2");
  EXPECT_EQ(ro->Text(), "1");

  // An unset variable is created again by a set line.
  reg_.Unset("newvar", false);
  console_.Execute("newvar again");
  ASSERT_NE(reg_.Find("newvar"), nullptr);
  EXPECT_EQ(reg_.Find("newvar")->Text(), "again");
  console_.Execute(nullptr);
  console_.Execute("");
}

TEST_F(ConsoleTest, CommandsGetTokensAsTyped) {
  std::vector<Tokens> calls;
  console_.AddCommand("Cmd", [&](const Tokens& t) { calls.push_back(t); }, "first");
  console_.Execute("+Cmd \"x y\" z");
  console_.Execute("cmd lower");  // names are case-sensitive: this sets a variable
  ASSERT_EQ(calls.size(), 1u);
  // The plus is ignored when the command is looked up, but the handler still sees it in the first
  // token.
  EXPECT_EQ(calls[0], (Tokens{"+Cmd", "x y", "z"}));
  EXPECT_EQ(reg_.Find("Cmd"), nullptr);
  EXPECT_NE(reg_.Find("cmd"), nullptr);

  // Adding a name again replaces both handler and help: the count stays 1, and the new handler
  // empties the list.
  console_.AddCommand("Cmd", [&](const Tokens&) { calls.clear(); }, "second");
  EXPECT_EQ(console_.CommandCount(), 1u);
  EXPECT_EQ(*console_.CommandHelp("Cmd"), "second");
  console_.Execute("Cmd");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ConsoleTest, HistoryKeepsLast256Lines) {
  // v0 to v256 is one line over the limit of 256, so v0 is dropped.
  for (int i = 0; i < 257; ++i) console_.Execute(("v" + std::to_string(i) + " 1").c_str());
  console_.Execute("   ");  // no tokens: not recorded
  const auto& history = console_.History();
  ASSERT_EQ(history.size(), Console::kHistoryLines);
  EXPECT_EQ(history.front(), "v1 1");
  EXPECT_EQ(history.back(), "v256 1");
}

}  // namespace
}  // namespace drev::engine
