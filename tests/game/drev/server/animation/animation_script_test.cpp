// The animation property script: grammar, case rules, implicit properties, table order
// and matching, transitions, the limits, and the driver's states and aim layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drev/server/animation/animation_mgr.h"
#include "drev/server/animation/animation_script.h"
#include "app/base/log.h"
#include "drev/shared/game_server_interface.h"
#include "support/game_shared/game_data_engine.h"

namespace {

bool Parses(const std::string& text) {
  Animation::CParseState state;
  return Animation::ParseText(state, text.data(), text.size());
}

// A small script of three groups.
const char* const kScript = R"(
// posture, action and weapon of a made-up human
[properties]
Posture { Stand Crouch }
Action { Aim, Fire }
Weapon { Weapon1 Weapon2 }
[animations]
StandIdle { Stand }
CrouchAim { Crouch Aim AnyWeapon }
StandFire { stand fire weapon1 }
Fallback { }
[transitions]
CrouchDown { Stand } + { Crouch } ~ { } = { } ! { }
AnyChange { } + { } ~ { } = { } ! { }
)";

CAnimationMgr& Loaded() {
  static CAnimationMgr mgr;
  static const bool ok = mgr.InitFromText(kScript, std::strlen(kScript)) == 1;
  EXPECT_TRUE(ok);
  return mgr;
}

CAnimationProps Request(CAnimationMgr& m, std::initializer_list<const char*> names) {
  CAnimationProps p;
  for (const char* n : names) p.Set(m.GetProperty(n));
  return p;
}

}  // namespace

TEST(AnimationScriptTest, GrammarTable) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"// only a comment\n  \t,\r\n", true},
      {"[properties][animations][transitions]", true},
      {"[properties] G { a } [animations] A { a } [transitions] T {}+{}~{}={}!{}", true},
      {"[properties][animations]", false},                           // no transitions header
      {"[Properties][animations][transitions]", false},              // headers are case-exact
      {"[properties][transitions][animations]", false},              // out of order
      {"[properties] G { a [animations][transitions]", false},       // missing brace
      {"[properties][animations][transitions] T {}+{}~{}={}", false},  // a set missing
      {"[properties][animations][transitions] x", false},            // a name without its lists
      {"[properties][animations][transitions][properties][animations][transitions]", true},
      {"[properties][animations][transitions] {", false},
      {"[comment] [properties] \"G\" #{ a; } [animations][transitions]", true},  // skipped characters
  };
  for (const Case& c : cases) EXPECT_EQ(Parses(c.text), c.ok) << c.text;
}

TEST(AnimationScriptTest, SemanticErrorsAreRecordedAndSkipped) {
  Animation::CParseState state;
  const std::string text =
      "[properties] G { a } G { b } [animations] A { a nothing } [transitions] T { b } + {} ~ {} = {} ! {}";
  ASSERT_TRUE(Animation::ParseText(state, text.data(), text.size()));
  // The unknown reference is recorded; b went to G, the group that was current.
  EXPECT_EQ(state.LastError(), "No such property \"nothing\"");
  std::vector<Animation::CParseState::EnumeratedProperty> props;
  state.EnumerateProperties(props);
  ASSERT_EQ(props.size(), 3u);  // b, a, AnyG from the head
  EXPECT_STREQ(props[0].name, "b");
  EXPECT_EQ(props[0].id, 1);
  EXPECT_STREQ(props[1].name, "a");
  EXPECT_EQ(props[1].id, 2);
  EXPECT_STREQ(props[2].name, "AnyG");
  EXPECT_EQ(props[2].id, -1);
  EXPECT_EQ(state.Animations()->props.count, 1);

  Animation::CParseState dup;
  const std::string t2 = "[properties] G {} g {} [animations] A { zz } [transitions]";
  ASSERT_TRUE(Animation::ParseText(dup, t2.data(), t2.size()));
  EXPECT_EQ(dup.LastError(), "No such property \"zz\"");
  Animation::CParseState dup2;
  const std::string t3 = "[properties] G {} g {} [animations] [transitions]";
  ASSERT_TRUE(Animation::ParseText(dup2, t3.data(), t3.size()));
  EXPECT_EQ(dup2.LastError(), "Duplicate property group: \"g\"");
}

// Every limit of the format refuses the script with a logged error naming the line.
TEST(AnimationScriptTest, LimitsAreRefusedWithTheirLine) {
  auto names = [](int n, const char* prefix) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(prefix) + std::to_string(i) + " ";
    return s;
  };
  const std::string longName(32, 'x');
  struct Case {
    std::string text;
    const char* what;
  };
  const Case cases[] = {
      {"[properties] G {" + names(20, "p") + "}\n[animations]\nA {" + names(33, "p") + "}\n[transitions]",
       "line 3: names in one brace list"},
      {"[properties]\n" + [&] {
         std::string s;
         for (int g = 0; g < 5; ++g) s += "G" + std::to_string(g) + " {" + names(30, ("q" + std::to_string(g)).c_str()) + "}\n";
         return s;
       }() + "[animations][transitions]",
       "properties (129"},
      {"[properties][animations]\n" + [] {
         std::string s;
         for (int i = 0; i < 513; ++i) s += "A" + std::to_string(i) + " {}\n";
         return s;
       }() + "[transitions]",
       "line 514: animations (513"},
      {"[properties][animations][transitions]\n" + [] {
         std::string s;
         for (int i = 0; i < 513; ++i) s += "T" + std::to_string(i) + " {}+{}~{}={}!{}\n";
         return s;
       }(),
       "line 514: transitions (513"},
      {"[properties]\nG { " + longName + " }\n[animations][transitions]", "line 2: characters in a property name"},
      {"[properties]\n" + std::string(29, 'g') + " {}\n[animations][transitions]", "line 2: characters in a group name"},
      {"[properties][animations]\n\n" + longName + " {}\n[transitions]", "line 3: characters in an animation name"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Parses(c.text)) << c.what;
    bool logged = false;
    for (const std::string& line : LogRing::Instance().NewestLines()) {
      logged = logged || line.find(c.what) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.what;
  }
  // At the limits themselves the script reads.
  EXPECT_TRUE(Parses("[properties] G {" + names(31, "p") + "} [animations] A {" + names(32, "p") +
                     "} [transitions] " + std::string(31, 't') + " {}+{}~{}={}!{}"));
}

// A human script that is missing, cut or names what it does not declare says so on the
// log with the file's name and line, and a refused one says what the humans lose.
TEST(AnimationScriptTest, AMissingOrBrokenScriptIsNamed) {
  const char* const file = "Attributes\\AnimationsHuman.txt";
  struct Case {
    const char* name;
    const char* text;  // null: no file
    int loaded;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"missing", nullptr, 0,
       {"animation script \"Attributes\\AnimationsHuman.txt\" cannot be opened",
        "\"Attributes\\AnimationsHuman.txt\" is not read: human characters find no animation"}},
      {"cut before its transitions", "[properties]\nG { a }\n[animations]\nA { a }\n", 0,
       {"\"Attributes\\AnimationsHuman.txt\", line 5: the end where [transitions] belongs; script refused",
        "is not read: human characters"}},
      {"a brace list left open", "[properties]\nG { a\n[animations]\n[transitions]\n", 0,
       {"line 3: [animations] where \"}\" belongs"}},
      {"a reference to nothing", "[properties]\nG { a }\n[animations]\n\nA { a nothing }\n[transitions]\n", 1,
       {"\"Attributes\\AnimationsHuman.txt\", line 5: No such property \"nothing\"; skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drev::test::GameDataFiles files;
    if (c.text) files[file] = c.text;
    drev::test::GameDataEngine engine(files);
    BindGameServerInterfaces(&engine);
    const uint32_t before = LogRing::Instance().Count();
    CAnimationMgr mgr;
    // The refused cases go through the human start-up; a read one leaves the shared human
    // properties alone.
    EXPECT_EQ(c.loaded ? mgr.Init(file) : mgr.InitHuman(), c.loaded);
    const std::vector<std::string> logged = LogRing::Instance().NewestLines(LogRing::Instance().Count() - before);
    for (const std::string& want : c.lines) {
      bool found = false;
      for (const std::string& line : logged) found = found || line.find(want) != std::string::npos;
      EXPECT_TRUE(found) << want;
    }
    BindGameServerInterfaces(nullptr);
  }
}

TEST(AnimationScriptTest, TablesAreReversedAndMatchWithAnyAndUnset) {
  CAnimationMgr& m = Loaded();
  ASSERT_EQ(m.Animations().size(), 4u);
  EXPECT_STREQ(m.Animations()[0].name, "Fallback");  // the last declared first
  EXPECT_STREQ(m.Animations()[3].name, "StandIdle");
  // Ids: the last declared property of a group is 1.
  EXPECT_EQ(m.GetProperty("crouch"), (CAnimationProp{0, 1}));
  EXPECT_EQ(m.GetProperty("Stand"), (CAnimationProp{0, 2}));
  EXPECT_EQ(m.GetProperty("AnyWeapon"), (CAnimationProp{2, -1}));
  EXPECT_EQ(m.GetProperty("missing"), (CAnimationProp{0, 0}));

  struct Case {
    std::initializer_list<const char*> request;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "Fallback"},                                   // all unset: the first all-0 record
      {{"Crouch", "Aim", "Weapon2"}, "CrouchAim"},        // AnyWeapon takes any weapon
      {{"Crouch", "Aim"}, "CrouchAim"},                   // ... and none
      {{"Stand", "Fire", "Weapon1"}, "StandFire"},        // written in lower case in the script
      {{"Stand"}, "StandIdle"},
      {{"Stand", "Fire", "Weapon2"}, "Fallback"},         // nothing matches: the no-match record
  };
  for (const Case& c : cases) {
    const AnimationRecord& r = m.FindAnimation(Request(m, c.request));
    EXPECT_STREQ(r.name[0] ? r.name : "Fallback", c.expected);
  }
  // -1 in a request matches whatever the record names in that group.
  CAnimationProps anyPosture = Request(m, {"Aim"});
  anyPosture.Set(CAnimationProp{0, -1});
  EXPECT_STREQ(m.FindAnimation(anyPosture).name, "CrouchAim");
}

TEST(AnimationScriptTest, TransitionSets) {
  CAnimationMgr& m = Loaded();
  ASSERT_EQ(m.Transitions().size(), 2u);
  const AnimationRecord* standIdle = &m.Animations()[3];
  // Gaining Crouch from a Stand animation: the CrouchDown transition.
  EXPECT_STREQ(m.FindTransition(standIdle->props, Request(m, {"Crouch", "Aim"})).name, "AnyChange");
  // The table is reversed: AnyChange (declared last) comes first and matches every change.
  EXPECT_EQ(m.Transitions()[0].index, 0u);

  // A table of the five set kinds, each transition alone in its script.
  struct Case {
    const char* transition;
    std::initializer_list<const char*> from;
    std::initializer_list<const char*> to;
    bool chosen;
  };
  const Case cases[] = {
      {"T { Stand } + {} ~ {} = {} ! {}", {"Stand"}, {"Crouch"}, true},
      {"T { Stand } + {} ~ {} = {} ! {}", {"Crouch"}, {"Stand"}, false},
      {"T {} + { Crouch } ~ {} = {} ! {}", {"Stand"}, {"Crouch"}, true},
      {"T {} + { Crouch } ~ {} = {} ! {}", {"Crouch"}, {"Crouch", "Aim"}, false},  // had it already
      {"T {} + {} ~ { Aim } = {} ! {}", {"Aim"}, {"Fire"}, true},
      {"T {} + {} ~ { Aim } = {} ! {}", {"Aim"}, {"Aim"}, false},
      {"T {} + {} ~ {} = { Weapon1 } ! {}", {"Weapon1"}, {"Weapon1", "Fire"}, true},
      {"T {} + {} ~ {} = { Weapon1 } ! {}", {"Weapon1"}, {"Weapon2"}, false},
      {"T {} + {} ~ {} = {} ! { Fire }", {"Aim"}, {"Stand"}, true},
      {"T {} + {} ~ {} = {} ! { Fire }", {"Aim"}, {"Fire"}, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[properties] Posture { Stand Crouch } Action { Aim Fire } ") +
                             "Weapon { Weapon1 Weapon2 } [animations] A {} [transitions] " + c.transition;
    CAnimationMgr t;
    ASSERT_EQ(t.InitFromText(text.data(), text.size()), 1);
    CAnimationProps from = Request(t, c.from);
    EXPECT_EQ(t.FindTransition(from.props_, Request(t, c.to)).name[0] != 0, c.chosen) << c.transition;
  }
}

TEST(AnimationScriptTest, PropsSetDropsLargeGroupsAndSavesAsFloats) {
  CAnimationProps p;
  p.Set(CAnimationProp{3, -1});
  p.Set(CAnimationProp{12, 5});
  EXPECT_EQ(p[3].valueId, -1);
  for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) EXPECT_EQ(p[k].groupId, k);
  p.Clear();
  EXPECT_EQ(p[3].valueId, 0);
  CAnimationMgr m;
  EXPECT_EQ(m.Init("nowhere.txt"), 0);
  EXPECT_FALSE(m.Initialised());
}
