// The level editor's plug-ins of the AI classes, made by the class records' factories: the
// attachment positions of each kind, the reaction and command choices, the brains of the
// editor's AI data, the list bounds, and a resource folder with missing or damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human_plugin.h"
#include "app/base/log.h"
#include "drev/shared/attach_bute_mgr.h"
#include "drev/server/characters/attachments_plugin.h"
#include "drev/server/server_class_registry.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/temp_dir.h"

namespace {

using drev::test::AIButesText;
using drev::test::ButeBuilder;
using drev::test::TempDir;
using Texts = std::vector<std::string>;

// The editor's list: fixed-width entries filled with a mark, so writes past a bound show.
struct ChoiceList {
  static constexpr uint32_t kSlots = 80;
  static constexpr uint32_t kWidth = 40;
  static constexpr char kMark = '#';
  char bytes[kSlots][kWidth];
  char* entries[kSlots];
  ChoiceList() {
    std::memset(bytes, kMark, sizeof bytes);
    for (uint32_t i = 0; i < kSlots; ++i) entries[i] = bytes[i];
  }
  // Whether entry i holds nothing but marks from byte `from` on.
  bool UntouchedFrom(uint32_t i, uint32_t from) const {
    for (uint32_t b = from; b < kWidth; ++b)
      if (bytes[i][b] != kMark) return false;
    return true;
  }
};

struct Answer {
  KRRESULT code = 0;
  uint32_t count = 0;
  Texts texts;  // entries from the first one asked for up to the count
};

std::unique_ptr<IObjectPlugin> MakePlugin(const char* className) {
  const ServerClassRecord* record = FindServerClass(className);
  if (!record || !record->pluginFactory) return nullptr;
  return std::unique_ptr<IObjectPlugin>(record->pluginFactory());
}

Answer Ask(const char* className, const std::string& world, const char* property, ChoiceList& list,
           uint32_t maxCount = ChoiceList::kSlots, uint32_t maxLength = ChoiceList::kWidth, uint32_t start = 0) {
  Answer a;
  std::unique_ptr<IObjectPlugin> plugin = MakePlugin(className);
  if (!plugin) {
    ADD_FAILURE() << className << " has no plug-in";
    return a;
  }
  a.count = start;
  a.code = plugin->GetPropertyChoices(world.c_str(), property, list.entries, &a.count, maxCount, maxLength);
  for (uint32_t i = start; i < a.count && i < ChoiceList::kSlots; ++i) a.texts.emplace_back(list.bytes[i]);
  return a;
}
Answer Ask(const char* className, const std::string& world, const char* property) {
  ChoiceList list;
  return Ask(className, world, property, list);
}

int LogLinesWith(const std::string& text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// A resource folder with the editor's attribute files, names in the case the data may
// spell them (the plug-ins match either).
class EditorFolder {
 public:
  EditorFolder() {
    CAttachmentsPlugin::ResetDataForTest();
    CAIHumanPlugin::ResetDataForTest();
  }
  ~EditorFolder() {
    CAttachmentsPlugin::ResetDataForTest();
    CAIHumanPlugin::ResetDataForTest();
  }
  void WriteAttachments(const std::vector<std::string>& names) {
    ButeBuilder b;
    for (size_t i = 0; i < names.size(); ++i)
      b.Tag("Attachment" + std::to_string(i)).Str("Name", names[i]).Num("Type", 0).Str("Model", "Props\\Box.abc");
    b.Tag("Requirement0").Str("Model", "Gizmo").Str("Attachment", names.empty() ? "" : names[0]).Str("Socket", "Back");
    dir.write("attributes/ATTACHMENTS.TXT", b.Text());
  }
  void WriteAIButes() {
    dir.write("attributes/AIBUTES.txt", AIButesText({{"TplMarsh"}, {"TplDune"}}, {"Default", "Wary"}));
  }
  // The world name as the editor gives it.
  std::string World() const { return dir.path().string(); }

  TempDir dir;
};

const Texts kGizmos = {"<none>", "Gizmo_Crank", "Gizmo_Lamp", "Gizmo_Kettle"};

TEST(AIPluginTest, EachKindAnswersItsPositionsReactionsAndCommands) {
  EditorFolder folder;
  folder.WriteAttachments({"Gizmo_Crank", "Gizmo_Lamp", "Gizmo_Kettle"});
  folder.WriteAIButes();
  const std::string world = folder.World();
  const Texts nothing = {"Nothing"};

  struct Case {
    const char* className;
    const char* property;
    KRRESULT code;
    Texts texts;
  } cases[] = {
      // The base offers no positions; reaction rows match exactly, "ModelStyle" in any case.
      {"CAI", "RightHand", KR_NOT_HANDLED, {}},
      {"CAI", "ISE1st", KR_OK, nothing},
      {"CAI", "GHAWeaponFire", KR_OK, nothing},
      {"CAI", "ise1st", KR_NOT_HANDLED, {}},
      {"CAI", "ModelStyle", KR_OK, {}},
      {"CAI", "modelSTYLE", KR_OK, {}},
      {"CAI", "Initial", KR_NOT_HANDLED, {}},
      // Humans: eleven positions (any case), the brains, then the AI rows.
      {"CAIHuman", "RightHand", KR_OK, kGizmos},
      {"CAIHuman", "motorcycle", KR_OK, kGizmos},
      {"CAIHuman", "Chin", KR_OK, kGizmos},
      {"CAIHuman", "Driver", KR_NOT_HANDLED, {}},
      {"CAIHuman", "Brain", KR_OK, {"Default", "Wary"}},
      {"CAIHuman", "IHAPain", KR_OK, nothing},
      {"CAIHuman", "ModelStyle", KR_OK, {}},
      {"CAIHuman", "CreepSpeed", KR_NOT_HANDLED, {}},
      // The vehicle and animal kinds.
      {"CAIVehicle", "Driver", KR_OK, kGizmos},
      {"CAIVehicle", "TopRotor", KR_NOT_HANDLED, {}},
      {"AI_Helicopter", "Driver", KR_OK, kGizmos},
      {"AI_Helicopter", "BackRotor", KR_OK, kGizmos},
      {"AI_Helicopter", "RightGunner", KR_OK, kGizmos},
      {"AI_Helicopter", "GSE", KR_OK, nothing},
      {"CAIAnimal", "Mouth", KR_NOT_HANDLED, {}},
      {"CAIAnimal", "ISADeath", KR_OK, nothing},
      {"AI_Shark", "Mouth", KR_OK, kGizmos},
      {"AI_Shark", "Driver", KR_NOT_HANDLED, {}},
      {"AI_Dog", "IHAPain1st", KR_OK, {"Nothing", "Bark"}},
      {"AI_Dog", "GSEFootprint", KR_OK, {"Nothing", "Bark"}},
      {"AI_Dog", "Mouth", KR_NOT_HANDLED, {}},
      // Command objects and goals.
      {"AICmd", "Move", KR_OK, {"Run", "Walk", "Swim"}},
      {"AICmd", "posture", KR_OK, {"Crouch", "Stand"}},
      {"AICmd", "MOOD", KR_OK, {"Happy", "Angry", "Sad", "Tense", "Agree", "Disagree"}},
      {"AICmd", "Task", KR_OK, {"Wait", "Clipboard", "Dust", "Sweep", "Wipe", "Ticket"}},
      {"AICmd", "SenseType", KR_NOT_HANDLED, {}},
      {"AIGoal", "Name", KR_NOT_HANDLED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + c.property);
    const Answer a = Ask(c.className, world, c.property);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.texts, c.texts);
  }

  // The two hooks that nothing uses answer "not handled"; the pre-process hook has nothing to do.
  std::unique_ptr<IObjectPlugin> goal = MakePlugin("AIGoal");
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->Reserved1(), KR_NOT_HANDLED);
  EXPECT_EQ(goal->Reserved2(), KR_NOT_HANDLED);
  EXPECT_EQ(goal->PreprocessHook(world.c_str()), KR_OK);

  // Classes that name no plug-in, and every reaction row of the AI base answered.
  for (const char* none : {"AI_Poodle", "AIGoalPatrol", "BaseClass"}) {
    SCOPED_TRACE(none);
    const ServerClassRecord* record = FindServerClass(none);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pluginFactory, nullptr);
  }
  const ServerClassRecord* ai = FindServerClass("CAI");
  ASSERT_NE(ai, nullptr);
  int reactionRows = 0;
  for (int32_t p = 0; p < ai->propertyCount; ++p) {
    const uint32_t flags = ai->properties[p].flags;
    if (ai->properties[p].type != PT_STRING || !(flags & 0x20000 || flags & 0x40000) || !(flags & 0x480)) continue;
    ++reactionRows;
    SCOPED_TRACE(ai->properties[p].name);
    EXPECT_EQ(Ask("CAI", world, ai->properties[p].name).texts, nothing);
  }
  EXPECT_EQ(reactionRows, 56);

  // The template list of the editor's AI data, and the game's own managers left alone.
  const CAIButeMgr* butes = CAIHumanPlugin::AIButes(world.c_str());
  ASSERT_NE(butes, nullptr);
  ChoiceList list;
  uint32_t count = 0;
  EXPECT_EQ(CAIPlugin::GetTemplateList(butes, list.entries, &count, ChoiceList::kSlots, ChoiceList::kWidth), KR_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list.bytes[0], "TplMarsh");
  EXPECT_STREQ(list.bytes[1], "TplDune");
  EXPECT_EQ(CAIPlugin::GetTemplateList(nullptr, list.entries, &count, ChoiceList::kSlots, ChoiceList::kWidth),
            KR_NOT_HANDLED);
  EXPECT_EQ(CAIButeMgr::Instance(), nullptr);
  EXPECT_EQ(CAttachButeMgr::Instance(), nullptr);
}

TEST(AIPluginTest, ListsStayWithinTheirBounds) {
  EditorFolder folder;
  // "Säbel" has a two-byte character at bytes 1-2.
  folder.WriteAttachments({"Gizmo_Crank", "S\xC3\xA4" "bel_Gizmo", "Gizmo_Kettle"});
  const std::string world = folder.World();

  struct Case {
    const char* label;
    const char* className;
    const char* property;
    uint32_t maxCount, maxLength, start;
    KRRESULT code;
    Texts texts;
  } cases[] = {
      {"two entries", "CAIHuman", "LeftHand", 2, 40, 0, KR_OK, {"<none>", "Gizmo_Crank"}},
      {"after one held entry", "CAIHuman", "LeftHand", 3, 40, 1, KR_OK, {"<none>", "Gizmo_Crank"}},
      {"full list", "AICmd", "Mood", 4, 40, 4, KR_OK, {}},
      {"reaction row in a full list", "AI_Dog", "ISE", 1, 40, 0, KR_OK, {"Nothing"}},
      {"names cut", "CAIHuman", "Back", 80, 5, 0, KR_OK, {"<non", "Gizm", "S\xC3\xA4" "b", "Gizm"}},
      {"cut before a two-byte character", "AI_Shark", "Mouth", 80, 3, 0, KR_OK, {"<n", "Gi", "S", "Gi"}},
      {"no room for a terminator", "AICmd", "Move", 80, 0, 0, KR_OK, {}},
      {"one byte: no character fits", "AICmd", "Posture", 80, 1, 0, KR_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChoiceList list;
    const Answer a = Ask(c.className, world, c.property, list, c.maxCount, c.maxLength, c.start);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.texts, c.texts);
    EXPECT_LE(a.count, c.maxCount);
    // Nothing before the start, nothing past the count, nothing past each entry's width.
    for (uint32_t i = 0; i < ChoiceList::kSlots; ++i) {
      const bool written = i >= c.start && i < a.count;
      EXPECT_TRUE(list.UntouchedFrom(i, written ? c.maxLength : 0)) << "entry " << i;
    }
  }

  // Missing arguments: nothing answered, nothing written.
  std::unique_ptr<IObjectPlugin> human = MakePlugin("CAIHuman");
  ASSERT_TRUE(human);
  ChoiceList list;
  uint32_t count = 0;
  EXPECT_EQ(human->GetPropertyChoices(world.c_str(), "RightHand", nullptr, &count, 80, 40), KR_NOT_HANDLED);
  EXPECT_EQ(human->GetPropertyChoices(world.c_str(), "RightHand", list.entries, nullptr, 80, 40), KR_NOT_HANDLED);
  EXPECT_EQ(human->GetPropertyChoices(world.c_str(), nullptr, list.entries, &count, 80, 40), KR_NOT_HANDLED);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(list.UntouchedFrom(0, 0));
}

TEST(AIPluginTest, MissingOrDamagedFilesAreLoggedAndOfferNothingFromThem) {
  EditorFolder folder;
  const std::string world = folder.World();

  // Nothing in the folder: the files' choices are refused with one log line each, the
  // tables that need no file still answer.
  LogRing::Instance().ResetForTest();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Ask("CAIHuman", world, "RightHand").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("CAIHuman", world, "Brain").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("AI_Shark", world, "Mouth").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("CAIHuman", world, "ISE").texts, Texts{"Nothing"});
  }
  EXPECT_EQ(LogLinesWith("could not read \"" + world + "\\Attributes\\Attachments.txt\""), 1);
  EXPECT_EQ(LogLinesWith("could not read \"" + world + "\\Attributes\\AIButes.txt\""), 1);

  // No folder, and a folder whose path does not fit.
  EXPECT_EQ(Ask("CAIHuman", "", "Head").code, KR_NOT_HANDLED);
  EXPECT_GE(LogLinesWith("no resource folder given"), 1);
  EXPECT_EQ(Ask("CAIHuman", std::string(300, 'd'), "Head").code, KR_NOT_HANDLED);
  EXPECT_GE(LogLinesWith("is longer than 255 characters"), 1);

  // A file written later is read on the next query.
  folder.WriteAIButes();
  EXPECT_EQ(Ask("CAIHuman", world, "Brain").texts, (Texts{"Default", "Wary"}));

  // A damaged attachments file: the records around the damaged line are offered, the
  // damage is logged.
  const std::string damagedLine = std::string("\0\xff junk\n", 8);
  folder.dir.write("attributes/ATTACHMENTS.TXT", "[Attachment0]\nName = \"Gizmo_Crank\"\nType = 0\n" + damagedLine +
                                                     "[Attachment1]\nName = \"Gizmo_Lamp\"\n");
  ChoiceList list;
  const Answer damaged = Ask("CAIHuman", world, "Eyes", list);
  EXPECT_EQ(damaged.code, KR_OK);
  EXPECT_EQ(damaged.texts, (Texts{"<none>", "Gizmo_Crank", "Gizmo_Lamp"}));
  EXPECT_EQ(LogLinesWith("Attachments.txt is read in part: line 4 holds bytes that are no text"), 1);

  // A file of bytes that are not text at all.
  CAttachmentsPlugin::ResetDataForTest();
  folder.dir.write("attributes/ATTACHMENTS.TXT", std::string("\0\xff\xfe\x00[[[\0", 9));
  const Answer binary = Ask("CAIHuman", world, "Eyes");
  EXPECT_TRUE(binary.code == KR_NOT_HANDLED || binary.texts == Texts{"<none>"}) << binary.code;
}

}  // namespace
