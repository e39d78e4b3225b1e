// The AI attribute data: templates and brains by exact name, the sense settings kept
// squared and truncated, numbering gaps, alignments and the one-instance rule.
#include <gtest/gtest.h>

#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/game_shared/game_data_engine.h"

namespace {

using drev::test::AIButesText;
using drev::test::AITemplateSpec;
using drev::test::ButeBuilder;
using drev::test::GameDataEngine;
namespace aidata = drev::test::aidata;

constexpr const char* kFile = "Attributes\\AIButes.txt";

// The builder writes the three templates in the order given, so each one's index is its place in
// that list. What the test does not set, such as the accuracy of 0.8 checked below, comes from the
// test text builder.
TEST(AIButeMgrTest, ReadsTemplatesBrainsAndSensesAsTheAIsUseThem) {
  AITemplateSpec guard{"TestGuard"};
  guard.hitPoints = 140;
  guard.off = {"CanHearEnemyFootstep"};
  AITemplateSpec friendly{"TestFriend"};
  friendly.alignment = "GOOD";
  AITemplateSpec bystander{"TestBystander"};
  bystander.alignment = "NEUTRAL";
  GameDataEngine engine({{kFile, AIButesText({guard, friendly, bystander}, {"Default", "Cautious"})}});
  CAIButeMgr mgr;
  ASSERT_EQ(mgr.Init(&engine, kFile), 1);
  EXPECT_EQ(CAIButeMgr::Instance(), &mgr);

  // The alignment numbers are 1 for GOOD, 2 for BAD and 3 for NEUTRAL. The last two rows differ
  // from a real name only by lower case or a trailing space, and both must give -1.
  struct Case {
    const char* name;
    int index;
    int alignment;
  } templates[] = {{"TestGuard", 0, 2}, {"TestFriend", 1, 1}, {"TestBystander", 2, 3}, {"testguard", -1, 0},
                   {"TestGuard ", -1, 0}};
  for (const Case& c : templates) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mgr.GetTemplateIndex(c.name), c.index);
    // GetTemplate gives null for -1, so rows whose name is not found must skip the dereference.
    if (c.index >= 0) EXPECT_EQ(mgr.GetTemplate(c.index)->alignment, c.alignment);
  }
  EXPECT_EQ(mgr.GetBrainIndex("Default"), 0);
  EXPECT_EQ(mgr.GetBrainIndex("Cautious"), 1);
  EXPECT_EQ(mgr.GetBrainIndex("default"), -1);  // exact case
  EXPECT_EQ(mgr.GetBrainIndex(nullptr), -1);
  EXPECT_EQ(mgr.GetBrain(2), nullptr);
  EXPECT_EQ(mgr.GetTemplate(-1), nullptr);

  // Index 0 is TestGuard, the first in the list. The senses array is read by fixed position, so a
  // new sense inserted before slot 2 or 6 would break these checks.
  const AIAttributeTemplate* t = mgr.GetTemplate(0);
  EXPECT_FLOAT_EQ(t->hitPoints, 140.0f);
  EXPECT_FLOAT_EQ(t->accuracy, 0.8f);
  EXPECT_EQ(t->senses[2].enabled, 1);     // seeing an enemy
  EXPECT_EQ(t->senses[6].enabled, 0);     // footsteps switched off
  // Switching a sense off clears only its enabled flag; the distance is still read and kept.
  EXPECT_FLOAT_EQ(t->senses[6].distance, 1500.0f);

  const AIBrainRecord* b = mgr.GetBrain(0);
  // The minimum and maximum come from a single range key, written like "AttackVectorRange = [32,
  // 512]".
  EXPECT_FLOAT_EQ(b->attackVectorRangeMin, 64.0f);
  EXPECT_FLOAT_EQ(b->attackVectorRangeMax, 1024.0f);
  EXPECT_EQ(b->attackFromCoverMaxRetries, 3);

  const AISenseSettings& s = mgr.GetSenses();
  EXPECT_FLOAT_EQ(s.noFOVDistanceSqr, 10000.0f);    // 100 squared
  // 150 squared. Code that uses these settings has to compare them with squared distances, not
  // plain ones.
  EXPECT_FLOAT_EQ(s.instantSeeDistanceSqr, 22500.0f);
  EXPECT_EQ(s.seeEnemyFalseLimit, 2);               // 2.9 truncated
  EXPECT_EQ(s.footstepFalseLimit, 2);
  EXPECT_FLOAT_EQ(s.seeEnemyThresholdMin, aidata::kThresholdMin);
  EXPECT_FLOAT_EQ(s.seeEnemyThresholdMax, aidata::kThresholdMax);
  EXPECT_FLOAT_EQ(s.hearWeaponFireReactionDelay, aidata::kReactionDelay);
  EXPECT_FLOAT_EQ(mgr.GetNoTargetTime(), 7.5f);
  // The free function takes no manager, yet it must give the same value as the one initialised
  // above.
  EXPECT_FLOAT_EQ(AISenses().noFOVDistanceSqr, 10000.0f);
}

// Numbered sections are read from 0 up to the first missing number: templates 0, 1 and 2 count,
// while 4 is lost because there is no 3. By the same rule Brain1 without Brain0 gives no brains.
TEST(AIButeMgrTest, GapsAlignmentsAndMissingSections) {
  ButeBuilder b;
  b.Tag("AttributeTemplate0").Str("Name", "One").Str("Alignment", "BAD");
  b.Tag("AttributeTemplate1").Str("Name", "Two").Str("Alignment", "Bad");
  b.Tag("AttributeTemplate2").Str("Name", "Three");
  b.Tag("AttributeTemplate4").Str("Name", "Beyond the gap").Str("Alignment", "GOOD");
  b.Tag("Brain1").Str("Name", "Default");  // no brain 0: no brains at all
  GameDataEngine engine({{kFile, b.Text()}});
  CAIButeMgr mgr;
  // Init still succeeds: an illegal alignment or a missing section is not a failure. The template
  // stays in the table with alignment 0 and its index is named in a logged message.
  ASSERT_EQ(mgr.Init(&engine, kFile), 1);
  EXPECT_EQ(mgr.GetNumTemplates(), 3);
  EXPECT_EQ(mgr.GetTemplateIndex("Beyond the gap"), -1);
  EXPECT_EQ(mgr.GetTemplate(0)->alignment, 2);
  EXPECT_EQ(mgr.GetTemplate(1)->alignment, 0);  // first letter only in capitals: illegal
  EXPECT_EQ(mgr.GetTemplate(2)->alignment, 0);  // missing: illegal too
  EXPECT_EQ(engine.CountLines("Illegal alignment attribute for template 1"), 1);
  EXPECT_EQ(engine.CountLines("Illegal alignment attribute for template 2"), 1);
  EXPECT_EQ(mgr.GetNumBrains(), 0);
  EXPECT_EQ(mgr.GetBrainIndex("Default"), -1);
  // Missing keys give their defaults.
  EXPECT_FLOAT_EQ(mgr.GetTemplate(0)->runSpeed, 0.0f);
  // There is no Senses section here, so the distance defaults to 0 and its square is 0 too.
  EXPECT_FLOAT_EQ(mgr.GetSenses().noFOVDistanceSqr, 0.0f);
}

// A file typed by hand, as a level designer's editor saves it: carriage returns, tabs,
// comments of both kinds, spaces inside a range, a numbering gap among the brains.
TEST(AIButeMgrTest, AHandTypedFileReadsAsWritten) {
  // Only template 0 and brain 0 can be reached: there is no Brain1, so reading stops before
  // Brain2. The two senses are given in opposite states, each with its own distance, to show that
  // switch and distance are read separately.
  const char* const lines[] = {
      "// AI tuning typed by hand",
      "[Senses]",
      "\tNoFOVDistance\t=\t120   // kept squared",
      "\tInstantSeeDistance = 40",
      "SeeEnemyStimulationThreshhold = [ 0.25 , 1.5 ]",
      "SeeEnemyFalseStimulationLimit = 3.7 /* truncated */",
      "HearEnemyWeaponFireReactionDelay = 0.4",
      "",
      "[Attract]",
      "NoTargetTime = 9",
      "/* the one template */",
      "[AttributeTemplate0]",
      "Name = \"Warden\"",
      "Alignment = \"NEUTRAL\"",
      "HitPoints = 75.5",
      "CanSeeEnemy = 1",
      "SeeEnemyDistance = 900",
      "CanHearEnemyFootstep = 0",
      "HearEnemyFootstepDistance = 640",
      "[Brain0]",
      "Name = \"Careful\"",
      "AttackVectorRange = [32, 512]",
      "AttackFromCoverMaxRetries = 5",
      "[Brain2]",
      "Name = \"Past the gap\"",
  };
  std::string text;
  // Each entry, the blank one included, ends in a carriage return and a line feed, so the reader
  // must cope with the extra character after headers, numbers, quoted names and comments.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  GameDataEngine engine({{kFile, text}});
  CAIButeMgr mgr;
  ASSERT_EQ(mgr.Init(&engine, kFile), 1);
  ASSERT_EQ(mgr.GetNumTemplates(), 1);
  // A failed name lookup gives -1, which GetTemplate turns into null, so the assertion below
  // catches both a missing name and a missing record.
  const AIAttributeTemplate* t = mgr.GetTemplate(mgr.GetTemplateIndex("Warden"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->alignment, 3);
  EXPECT_FLOAT_EQ(t->hitPoints, 75.5f);
  EXPECT_EQ(t->senses[2].enabled, 1);
  EXPECT_FLOAT_EQ(t->senses[2].distance, 900.0f);
  EXPECT_EQ(t->senses[6].enabled, 0);
  EXPECT_FLOAT_EQ(t->senses[6].distance, 640.0f);
  ASSERT_EQ(mgr.GetNumBrains(), 1);
  EXPECT_EQ(mgr.GetBrainIndex("Past the gap"), -1);
  const AIBrainRecord* b = mgr.GetBrain(mgr.GetBrainIndex("Careful"));
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->attackVectorRangeMin, 32.0f);
  EXPECT_FLOAT_EQ(b->attackVectorRangeMax, 512.0f);
  EXPECT_EQ(b->attackFromCoverMaxRetries, 5);
  const AISenseSettings& s = mgr.GetSenses();
  // 120 squared is 14400, and 40 squared below is 1600.
  EXPECT_FLOAT_EQ(s.noFOVDistanceSqr, 14400.0f);
  EXPECT_FLOAT_EQ(s.instantSeeDistanceSqr, 1600.0f);
  EXPECT_FLOAT_EQ(s.seeEnemyThresholdMin, 0.25f);
  EXPECT_FLOAT_EQ(s.seeEnemyThresholdMax, 1.5f);
  // 3.7 becomes 3; rounding would have given 4.
  EXPECT_EQ(s.seeEnemyFalseLimit, 3);
  EXPECT_FLOAT_EQ(s.hearWeaponFireReactionDelay, 0.4f);
  EXPECT_FLOAT_EQ(mgr.GetNoTargetTime(), 9.0f);
}

// The instance is claimed only by a successful Init, so the two refused calls must leave
// Instance() null. The manager named missing lives through the whole test without getting in the
// way of the others.
TEST(AIButeMgrTest, OneInstanceAtATimeAndARefusedFileLeavesNone) {
  GameDataEngine engine({{kFile, drev::test::TestAIButesText()}});
  CAIButeMgr missing;
  EXPECT_EQ(missing.Init(&engine, "Attributes\\Nowhere.txt"), 0);
  EXPECT_EQ(missing.Init(&engine, nullptr), 0);
  EXPECT_EQ(CAIButeMgr::Instance(), nullptr);
  {
    CAIButeMgr first;
    ASSERT_EQ(first.Init(&engine, kFile), 1);
    CAIButeMgr second;
    // While first holds the place, a second Init returns 0 and leaves its own manager empty.
    // CDebrisMgr differs here: its second Init returns 1.
    EXPECT_EQ(second.Init(&engine, kFile), 0);
    EXPECT_EQ(second.GetNumTemplates(), 0);
    EXPECT_EQ(CAIButeMgr::Instance(), &first);
    // Term both gives up the instance and drops the records. The object itself can outlive its
    // data.
    first.Term();
    EXPECT_EQ(CAIButeMgr::Instance(), nullptr);
    EXPECT_EQ(first.GetNumTemplates(), 0);
    ASSERT_EQ(second.Init(&engine, kFile), 1);  // free again after Term
    // Locals are destroyed in reverse order, so second goes first at the end of this scope, while
    // it is still the instance.
    EXPECT_EQ(CAIButeMgr::Instance(), &second);
  }
  EXPECT_EQ(CAIButeMgr::Instance(), nullptr);  // the destructor withdrew it
}

}  // namespace
