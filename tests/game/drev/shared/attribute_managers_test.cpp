// The common manager scheme (reading, numbered families, the one instance per class) and
// the small managers: debris, sound filters, the sound manager base, attachments and
// server options.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "drev/shared/attach_bute_mgr.h"
#include "drev/shared/debris_mgr.h"
#include "drev/shared/fx_bute_mgr.h"
#include "game_data_fixture.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/server_option_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "support/alloc_counting.h"
#include "support/assets/bute_builder.h"

namespace {

using drev::test::ButeBuilder;
using drev::test::GameDataEngine;
using drev::test::MinimalGameData;

// A failed read returns 0 and must not disturb text that was parsed earlier. The file name is kept
// just as it was passed, with its lower case and forward slash.
TEST(GameButeMgrTest, ReadFileRefusesWhatItCannotReadAndKeepsThePreviousText) {
  GameDataEngine engine({{"Attributes\\Debris.txt", "[Debris0]\nName = \"One\"\n"}, {"Empty.txt", ""}});
  CDebrisMgr mgr;
  EXPECT_EQ(mgr.ReadFile(&engine, nullptr), 0);
  EXPECT_EQ(mgr.ReadFile(nullptr, "Attributes\\Debris.txt"), 0);
  ASSERT_EQ(mgr.ReadFile(&engine, "attributes/debris.txt"), 1);
  EXPECT_EQ(mgr.GetFileName(), "attributes/debris.txt");

  EXPECT_EQ(mgr.ReadFile(&engine, "Attributes\\Missing.txt"), 0);
  EXPECT_TRUE(mgr.GetButeFile().Exist("Debris0", "Name"));  // what was parsed stays
  // A missing file is logged once, with the path as the caller wrote it.
  EXPECT_EQ(engine.CountLines("ERROR CGameButeMgr couldn't open file Attributes\\Missing.txt!"), 1);

  // An empty file is parsed: a manager made from it has no records and succeeds.
  CDebrisMgr empty;
  // Empty and missing files differ: the empty one gives 1 and no records, the missing one 0.
  EXPECT_EQ(empty.Init(&engine, "Empty.txt"), 1);
  EXPECT_EQ(empty.GetNumDebris(), 0);
}

// Four managers of different classes are initialised side by side, which works because the
// one-instance rule holds per class.
TEST(GameButeMgrTest, NumberedFamiliesStopAtTheFirstGap) {
  GameDataEngine engine(MinimalGameData());
  CDebrisMgr debris;
  CFXButeMgr fx;
  CModelButeMgr models;
  CAttachButeMgr attachments;
  ASSERT_EQ(debris.Init(&engine, "Attributes\\Debris.txt"), 1);
  ASSERT_EQ(fx.Init(&engine, "Attributes\\Fx.txt"), 1);
  ASSERT_EQ(models.Init(&engine, "Attributes\\ModelButes.txt"), 1);
  ASSERT_EQ(attachments.Init(&engine, "Attributes\\Attachments.txt"), 1);
  // The family text lists the numbers to be counted and is printed on failure: 0, 1 and 3 give 2,
  // as 2 is absent. The getters differ from manager to manager, so each is wrapped in a callable
  // that refers to the locals above.
  struct Case {
    const char* family;
    std::function<int()> count;
    int want;
  } cases[] = {
      {"Debris0, 1, 3", [&] { return debris.GetNumDebris(); }, 2},
      {"ScaleFX0, 1, 3", [&] { return fx.GetNumScaleFX(); }, 2},
      {"Node0Name, Node1Name, Node3Name", [&] { return models.GetSkeletonNodeCount(0); }, 2},
      {"Attachment0, 1, 3", [&] { return attachments.GetNumAttachments(); }, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.count(), c.want) << c.family;
  EXPECT_EQ(debris.GetDebrisByName("Hidden"), nullptr);
  EXPECT_EQ(fx.GetScaleFXByName("Orphan"), nullptr);
}

TEST(GameButeMgrTest, OneInstancePerClassTheSecondManagerReadsNothing) {
  GameDataEngine engine(MinimalGameData());
  CDebrisMgr first, second;
  ASSERT_EQ(first.Init(&engine, "Attributes\\Debris.txt"), 1);
  // The second Init returns 1 without reading, so success does not mean that this object holds the
  // records. Callers have to go through Instance().
  EXPECT_EQ(second.Init(&engine, "Attributes\\Debris.txt"), 1);
  EXPECT_EQ(CDebrisMgr::Instance(), &first);
  EXPECT_EQ(second.GetNumDebris(), 0);
  EXPECT_NE(CDebrisMgr::Instance()->GetDebrisByName("glass"), nullptr);

  second.Term();  // not the instance: nothing happens
  EXPECT_EQ(CDebrisMgr::Instance(), &first);
  first.Term();
  EXPECT_EQ(CDebrisMgr::Instance(), nullptr);
  EXPECT_EQ(first.GetNumDebris(), 0);
  // Term freed the place, so this Init reads the file for real and the count below is 2 instead of
  // 0.
  ASSERT_EQ(second.Init(&engine, "Attributes\\Debris.txt"), 1);  // read anew
  EXPECT_EQ(CDebrisMgr::Instance(), &second);
  EXPECT_EQ(second.GetNumDebris(), 2);
}

TEST(DebrisMgrTest, RecordsKeepTheirSlotsAndUsersPickOnlyFilledOnes) {
  GameDataEngine engine(MinimalGameData());
  CDebrisMgr mgr;
  ASSERT_EQ(mgr.Init(&engine, "Attributes\\Debris.txt"), 1);
  // Names are matched without regard to case here, unlike those of the AI templates and the
  // attachments.
  const DebrisRecord* glass = mgr.GetDebrisByName("GLASS");
  ASSERT_NE(glass, nullptr);
  EXPECT_EQ(glass->nId, 0);
  // The count is of filled slots, not the highest slot plus one: slots 0, 2 and 4 are filled, so
  // it is 3. Looping over szModel up to this count would miss slot 4; GetModel steps over the
  // empty ones.
  EXPECT_EQ(glass->nNumModels, 3);
  EXPECT_STREQ(glass->szModel[0], "Debris\\Glass1.abc");
  EXPECT_STREQ(glass->szModel[1], "");
  EXPECT_STREQ(glass->szModel[2], "Debris\\Glass3.abc");
  EXPECT_STREQ(glass->szModel[4], "Debris\\Glass5.abc");
  EXPECT_EQ(glass->nNumBounceSnds, 1);
  EXPECT_STREQ(glass->szBounceSnd[1], "Snd\\Tink2.wav");
  EXPECT_EQ(glass->nNumExplodeSnds, 2);
  EXPECT_EQ(glass->nSurfaceId, 12);
  EXPECT_EQ(glass->vMaxVel.y, 150.0f);
  EXPECT_EQ(glass->fGravityScale, 0.75f);
  EXPECT_EQ(glass->nNumber, 8);
  EXPECT_EQ(glass->bRotate, 1);

  // The n-th filled slot, never an empty one in between.
  EXPECT_STREQ(glass->GetModel(1), "Debris\\Glass3.abc");
  // Slots 0, 2 and 4 are filled, so number 2 among the filled ones is slot 4, and number 3 does
  // not exist.
  EXPECT_STREQ(glass->GetModel(2), "Debris\\Glass5.abc");
  EXPECT_EQ(glass->GetModel(3), nullptr);
  // The only bounce sound sits in slot 1, yet it is number 0 among the filled ones.
  EXPECT_STREQ(glass->GetBounceSound(0), "Snd\\Tink2.wav");
  std::set<std::string> picked;
  // With three models, 200 draws make it practically certain that each turns up. A null from
  // GetRandomModel could not be put in the set, so this also relies on glass having models.
  for (int i = 0; i < 200; ++i) {
    picked.insert(glass->GetRandomModel());
    EXPECT_STREQ(glass->GetRandomBounceSound(), "Snd\\Tink2.wav");
  }
  EXPECT_EQ(picked, (std::set<std::string>{"Debris\\Glass1.abc", "Debris\\Glass3.abc", "Debris\\Glass5.abc"}));

  const DebrisRecord* stone = mgr.GetDebris(1);
  ASSERT_NE(stone, nullptr);
  // With no sound to choose from the result is null, which callers must check before using it as a
  // string.
  EXPECT_EQ(stone->GetRandomExplodeSound(), nullptr);
  EXPECT_EQ(stone->vMinVel.x, 0.0f);  // missing keys are defaults
  EXPECT_EQ(mgr.GetDebris(3), nullptr);
  EXPECT_EQ(mgr.GetDebrisByName(nullptr), nullptr);
}

TEST(SoundFilterMgrTest, SlotsByNumberAndCountsThatMustAgree) {
  GameDataEngine engine(MinimalGameData());
  {
    // The inner scope ends this manager before the second one below needs the instance place.
    CSoundFilterMgr mgr;
    ASSERT_EQ(mgr.Init(&engine, "Attributes\\SoundFilters.txt"), 1);
    const SoundFilterRecord* cave = mgr.GetFilterByName("cave");
    ASSERT_NE(cave, nullptr);
    EXPECT_STREQ(cave->szFilterName, "Reverb");
    // Slots 0 and 2 are filled and slot 1 is empty, so the count is 2. A variable and its value
    // share a slot number: "Mix" in slot 2 goes with 0.25 in slot 2.
    EXPECT_EQ(cave->nNumVars, 2);
    EXPECT_STREQ(cave->szVars[0], "Decay");
    EXPECT_STREQ(cave->szVars[1], "");
    EXPECT_STREQ(cave->szVars[2], "Mix");
    EXPECT_EQ(cave->fValues[2], 0.25f);
    EXPECT_EQ(mgr.GetFilter(1), mgr.GetFilterByName("Room"));
  }
  ButeBuilder b;
  b.Tag("SoundFilter0").Str("Name", "Fine");
  // Five variables against four values make this record invalid. It stands between two good ones
  // to show what happens to the records before and after it.
  b.Tag("SoundFilter1")
      .Str("Name", "Broken")
      .Numbered("Var", {"a", "b", "c", "d", "e"})
      .Numbered("Value", {"1", "2", "3", "4"});
  b.Tag("SoundFilter2").Str("Name", "After");
  engine.SetFile("Attributes\\SoundFilters.txt", b.Text());
  CSoundFilterMgr mgr;
  // Init stops at the bad record and returns 0, but the manager remains the instance and keeps
  // filter 0. The filter named "After" is never reached.
  EXPECT_EQ(mgr.Init(&engine, "Attributes\\SoundFilters.txt"), 0);
  EXPECT_EQ(CSoundFilterMgr::Instance(), &mgr);  // the records read so far stay
  EXPECT_EQ(mgr.GetNumFilters(), 1);
  EXPECT_EQ(mgr.GetFilterByName("After"), nullptr);
  EXPECT_EQ(engine.CountLines("[SoundFilter1] has different numbers of Var and Value keys"), 1);
}

class RecordingSoundMgr : public CGameSoundMgr {
 public:
  // Copies the request, because info belongs to the caller and the tests look at it after the
  // call. The fixed 77 shows that the handle is passed back unchanged.
  uintptr_t PlaySound(PlaySoundInfo* info) override {
    played.push_back(*info);
    return 77;
  }
  // Gives the same place for any object, with an x of 1 that cannot be confused with the 7 passed
  // to PlaySoundFromPos.
  KRVector GetObjectPos(ObjectHandle) override { return KRVector{1, 2, 3}; }
  std::vector<PlaySoundInfo> played;
};

TEST(GameSoundMgrTest, RequestsCarryTheFlagsTheEngineReads) {
  RecordingSoundMgr mgr;
  // The wanted flags are the caller's plus added bits. 0x100 is in all of them, and a volume below
  // 100 adds 0x40. A position adds 0x2; an object adds 0x2 and 0x8 unless the caller passed 0x800.
  // So object, 0 and 50 give 0x100 + 0x40 + 0x8 + 0x2 = 0x14A, while object with 0x800 gives just
  // 0x900.
  struct Case {
    bool atObject;
    uint32_t flags;
    uint8_t volume;
    uint32_t wantFlags;
  } cases[] = {
      {true, 0, 100, 0x10A},    {true, 0, 50, 0x14A},  {true, 0x800, 100, 0x900},
      {false, 0x4, 100, 0x106}, {false, 0, 99, 0x142},
  };
  for (const Case& c : cases) {
    mgr.played.clear();
    const uintptr_t handle = c.atObject
                                 ? mgr.PlaySoundFromObject(5, "Snd\\a.wav", 400, 3, c.flags, c.volume)
                                 : mgr.PlaySoundFromPos(KRVector{7, 8, 9}, "Snd\\a.wav", 400, 3, c.flags, c.volume);
    EXPECT_EQ(handle, 77u);
    ASSERT_EQ(mgr.played.size(), 1u);
    const PlaySoundInfo& info = mgr.played[0];
    EXPECT_EQ(info.flags, c.wantFlags) << c.flags << " " << int(c.volume);
    EXPECT_EQ(info.volume, c.volume);
    EXPECT_EQ(info.innerRadius, 100.0f);
    // A request made from a position carries object 0, which is also the value PlaySoundFromObject
    // refuses.
    EXPECT_EQ(info.object, c.atObject ? 5u : 0u);
    EXPECT_EQ(info.position.x, c.atObject ? 1.0f : 7.0f);  // the object's position even for 0x800
    EXPECT_STREQ(info.fileName, "Snd\\a.wav");
  }
  // A request copies its file name in place: a long one allocates nothing (a camera's
  // sounds play every few seconds); one beyond the field is cut, terminated.
  const std::string longName = "Snd\\Events\\Machines\\CameraWhirrLong.wav", tooLong(300, 'n');
  mgr.played.clear();
  // Room is made beforehand so that storing the two requests allocates nothing itself; otherwise
  // the recorder's own growth would be counted.
  mgr.played.reserve(4);
  const uint64_t made = drev::test::AllocationsDuring([&] {
    mgr.PlaySoundFromObject(5, longName.c_str(), 400, 3);
    mgr.PlaySoundFromPos(KRVector{}, longName.c_str(), 400, 3);
  });
  EXPECT_EQ(made, 0u);
  ASSERT_EQ(mgr.played.size(), 2u);
  for (const PlaySoundInfo& info : mgr.played) EXPECT_EQ(info.fileName, longName);
  mgr.PlaySoundFromPos(KRVector{}, tooLong.c_str(), 400, 3);
  // One byte of the field is kept for the terminator, so at most its size minus one characters
  // survive.
  EXPECT_EQ(mgr.played.back().fileName, tooLong.substr(0, sizeof mgr.played.back().fileName - 1));
  mgr.played.clear();
  // Object 0 or a null file name is refused with handle 0 before PlaySound is reached, so nothing
  // is recorded.
  EXPECT_EQ(mgr.PlaySoundFromObject(0, "Snd\\a.wav", 1, 0), 0u);
  EXPECT_EQ(mgr.PlaySoundFromObject(5, nullptr, 1, 0), 0u);
  EXPECT_EQ(mgr.PlaySoundFromPos(KRVector{}, nullptr, 1, 0), 0u);
  EXPECT_TRUE(mgr.played.empty());
}

TEST(GameSoundMgrTest, LookupsByKey) {
  GameDataEngine engine(MinimalGameData());
  RecordingSoundMgr mgr;
  ASSERT_EQ(mgr.Init(&engine, "Attributes\\ServerSnd.txt"), 1);
  EXPECT_EQ(mgr.GetEngine(), &engine);
  std::set<std::string> picked;
  // With two sounds to choose from, 100 draws make it practically certain that both appear.
  for (int i = 0; i < 100; ++i) picked.insert(mgr.GetRandomSoundFile("Agent", "Pain"));
  EXPECT_EQ(picked, (std::set<std::string>{"Snd\\Pain0.wav", "Snd\\Pain1.wav"}));  // Pain3 follows a gap
  // A key with no sounds and a null section both give an empty string, so callers need only one
  // check.
  EXPECT_EQ(mgr.GetRandomSoundFile("Agent", "Death"), "");
  EXPECT_EQ(mgr.GetRandomSoundFile(nullptr, "Pain"), "");

  EXPECT_EQ(mgr.GetSoundPathFromId("Dialogue", 1234), "Snd\\Dialogue\\1234.wav");
  // For Dialogue, 1234 gives a full path and 999 gives nothing. An unknown type is not refused:
  // the file name comes back without a folder.
  EXPECT_EQ(mgr.GetSoundPathFromId("Dialogue", 999), "");
  EXPECT_EQ(mgr.GetSoundPathFromId("Unknown", 1000), "1000.wav");
  EXPECT_EQ(mgr.GetSoundPathFromId(nullptr, 1000), "");

  // The number counts only when it is the whole last part of the path before ".wav". In the fourth
  // row ".wav" belongs to a folder, and the fifth has no extension, so both give 0, as does a name
  // that is not a number.
  struct Case {
    const char* path;
    uint32_t want;
  } ids[] = {{"Snd\\Dialogue\\1234.wav", 1234}, {"1234.wav", 1234}, {"Snd\\Dialogue\\hello.wav", 0},
             {"Snd\\5.wav\\1234", 0},           {"Snd\\77", 0},     {nullptr, 0}};
  for (const Case& c : ids) EXPECT_EQ(GetSoundIdFromFile(c.path), c.want) << (c.path ? c.path : "null");
}

TEST(AttachButeMgrTest, AttachmentsAndRequirements) {
  GameDataEngine engine(MinimalGameData());
  CAttachButeMgr mgr, other;
  ASSERT_EQ(mgr.Init(&engine, "Attributes\\Attachments.txt"), 1);
  // Refused with 0, unlike CDebrisMgr, whose second Init returns 1.
  EXPECT_EQ(other.Init(&engine, "Attributes\\Attachments.txt"), 0);  // one instance; the second is refused
  EXPECT_EQ(mgr.FindAttachment("Gun"), 0);
  EXPECT_EQ(mgr.FindAttachment("gun"), -1);  // case counts here
  EXPECT_EQ(mgr.FindAttachment(nullptr), -1);
  EXPECT_EQ(mgr.GetAttachmentType(1), 1);
  EXPECT_STREQ(mgr.GetAttachmentClass(1), "Prop");
  EXPECT_STREQ(mgr.GetAttachmentProperties(1), "Filename Props\\Lamp.abc");
  EXPECT_STREQ(mgr.GetAttachmentModel(0), "Props\\Gun.abc");
  // Indices just below and just above the valid range give type 255 and an empty name, never a
  // null pointer.
  for (int i : {-1, 2}) {
    EXPECT_EQ(mgr.GetAttachmentType(i), 255);
    EXPECT_STREQ(mgr.GetAttachmentName(i), "");
  }
  EXPECT_EQ(mgr.GetRequirementAttachment(0), 0);
  // A requirement whose attachment name is unknown gives the same -1 as an index out of range, so
  // the result does not tell the two apart.
  EXPECT_EQ(mgr.GetRequirementAttachment(2), -1);  // names no attachment
  EXPECT_EQ(mgr.GetRequirementAttachment(3), -1);
  EXPECT_STREQ(mgr.GetRequirementSocket(1), "Back");

  // Requirements 0 and 2 apply whatever the style, while 1 needs the winter style, matched without
  // regard to case. The indices come in ascending order, and a capacity of 2 cuts the list to 0
  // and 1. Requirement 2 is listed even though it names no attachment, so callers must still check
  // GetRequirementAttachment for -1.
  struct Case {
    const char* style;
    int32_t capacity;
    std::vector<int32_t> want;
  } cases[] = {
      {"", 3, {0, 2}},
      {"WINTER", 3, {0, 1, 2}},
      {"Winter", 2, {0, 1}},
      {"Summer", 3, {0, 2}},
  };
  for (const Case& c : cases) {
    int32_t out[4] = {-9, -9, -9, -9};
    // The return value is the number of entries written, and only those are compared. The array
    // has one place more than the largest capacity passed.
    const int32_t n = mgr.GetRequirementsForModel("Agent", c.style, out, c.capacity);
    EXPECT_EQ(std::vector<int32_t>(out, out + n), c.want) << c.style << " " << c.capacity;
  }
  mgr.Term();
  EXPECT_EQ(CAttachButeMgr::Instance(), nullptr);
  // Term drops the parsed text as well as the records. A null key asks only whether the section
  // exists.
  EXPECT_FALSE(mgr.GetButeFile().Exist("Attachment0", nullptr));
}

TEST(ServerOptionMgrTest, OptionsReadWithTheirDefaults) {
  GameDataEngine engine(MinimalGameData());
  CServerOptionMgr mgr;
  ASSERT_EQ(mgr.Init(&engine, "Attributes\\ServerOptions.txt"), 1);
  // Asserted, because records 1 and 2 are dereferenced below without a null check of their own.
  ASSERT_EQ(mgr.GetNumOptions(), 3);
  const ServerOptionRecord* frag = mgr.GetOption(0);
  ASSERT_NE(frag, nullptr);
  EXPECT_STREQ(frag->szServVariable, "FragLimit");
  EXPECT_EQ(frag->eType, 5);
  EXPECT_EQ(frag->fSliderScale, 0.5f);
  EXPECT_EQ(frag->GetValue(), 1.5f);
  EXPECT_EQ(frag->nSliderMin, 0);
  EXPECT_EQ(frag->nSliderMax, 50);
  const ServerOptionRecord* time = mgr.GetOption(1);
  EXPECT_STREQ(time->szServVariable, "ServerTimeLimit");
  EXPECT_EQ(time->eGameType, 2);
  EXPECT_EQ(time->nNumStrings, 5);
  EXPECT_EQ(time->nStringId[4], 5);
  const ServerOptionRecord* friendly = mgr.GetOption(2);
  EXPECT_EQ(friendly->fSliderScale, 1.0f);
  EXPECT_EQ(friendly->nNumStrings, 2);
  EXPECT_EQ(friendly->nStringId[1], 9);
  // Two strings fill entries 0 and 1; the entries after them stay 0, so readers should stop at
  // nNumStrings.
  EXPECT_EQ(friendly->nStringId[2], 0);
  EXPECT_EQ(mgr.GetOption(-1), nullptr);
  EXPECT_EQ(mgr.GetOption(3), nullptr);

  EXPECT_STREQ(GetGameTypeName(1), "Z.A.Z.I. vs. ZIRIR");
  // A type without a name gives null rather than an empty string, so callers must check before
  // printing it.
  EXPECT_EQ(GetGameTypeName(3), nullptr);
  EXPECT_EQ(GetGameTypeName(-1), nullptr);
}

}  // namespace
