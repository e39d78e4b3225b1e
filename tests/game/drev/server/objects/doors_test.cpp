// Doors on real world models: the state machine, sounds and commands, activation, linked
// doors, attachments, light animations and the save record.
#include "drev/server/objects/doors.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/drev/server/objects/door_support.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/objects/sound_display.h"
#include "support/game_shared/game_data_writer.h"
#include "drev/server/weapons/weapon_fx_message.h"

namespace {

using drev::test::AddBrushObject;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Near;
using drev::test::Recorder;

// Joins the gtest fixture to the stepped level, so a test body calls Send, Advance, Pos and the
// like directly. Tests get their door from LoadDoor, which also places a Recorder named "lamp"
// that keeps the texts sent to it.
class DoorTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // "Door01": a brush that slides 100 units up at 200 units a second.
  Door* LoadDoor(const std::function<void(LevelObjectSpec&)>& fill = nullptr,
                 const std::function<void(LevelWorldWriter&)>& more = nullptr, float moveDist = 100) {
    // Builds the world and loads it. One test may call this several times, so a door pointer from
    // an earlier call must not be kept. The result is null when the level does not load, which
    // callers assert on before they touch the door.
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    // At 200 units a second the 100 units take 0.5 seconds, or ten of Advance's 0.05 second steps
    // of 10 units. The waits in the tests are chosen against this: 0.2 stops on the way, 0.6 and
    // 0.7 pass the end.
    LevelObjectSpec& d = AddBrushObject(world, "Door", "Door01", {0, 50, 0})
                             .Vector("MoveDir", {0, 1, 0})
                             .Real("MoveDist", moveDist)
                             .Real("Speed", 200);
    // The reference d points into the writer, so it is used up here, before further objects are
    // added to that writer.
    if (fill) fill(d);
    world.Add("Recorder", "lamp", {500, 0, 0});
    if (more) more(world);
    if (!Load(world)) return nullptr;
    Advance(0.05f);  // the first update: links, attachments, light animations
    return Find<Door>("Door01");
  }
};

// Runs a table of scripts, each on a newly loaded door: send a message, let time pass, compare the
// state.
TEST_F(DoorTest, StateMachine) {
  struct Step {
    const char* text;  // sent before the clock moves on (null: none)
    // With 0 the state is compared straight after the message, before another update runs.
    float advance;
    int32_t state;
  };
  // A null props leaves the door as LoadDoor sets it up.
  struct Case {
    const char* what;
    std::function<void(LevelObjectSpec&)> props;
    std::vector<Step> steps;
    // Stands last so that cases with the usual distance can leave it out.
    float moveDist = 100;
  };
  using S = Door::DoorState;
  // The waits are placed around the timers. With OpenWaitTime 1 the door is open at about 0.5 and
  // due to close at about 1.5: it is still open at 0.6 + 0.8 = 1.4 and closing at 1.7. With
  // CloseWaitTime 2 the 0.7 step closes the door and uses up 0.2 of the wait, so the next trigger
  // is refused. After 2 more seconds it is still closed, which shows that a refused trigger is not
  // kept for later; the TRIGGERCLOSE case shows the same.
  const Case cases[] = {
      {"a trigger opens, another closes", nullptr,
       {{"TRIGGER", 0.05f, S::kOpening}, {nullptr, 0.6f, S::kOpen}, {"TRIGGER", 0.05f, S::kClosing},
        {nullptr, 0.6f, S::kClosed}}},
      {"a trigger while opening reverses", nullptr,
       {{"TRIGGER", 0.2f, S::kOpening}, {"TRIGGER", 0.05f, S::kClosing}, {nullptr, 0.6f, S::kClosed}}},
      {"a trigger while closing reverses", nullptr,
       {{"TRIGGER", 0.6f, S::kOpen}, {"TRIGGER", 0.2f, S::kClosing}, {"TRIGGER", 0.05f, S::kOpening},
        {nullptr, 0.6f, S::kOpen}}},
      {"ForceMove ignores triggers while moving", [](LevelObjectSpec& d) { d.Bool("ForceMove", true); },
       {{"TRIGGER", 0.2f, S::kOpening}, {"TRIGGER", 0.05f, S::kOpening}, {nullptr, 0.6f, S::kOpen}}},
      {"closes by itself after OpenWaitTime",
       [](LevelObjectSpec& d) { d.Bool("TriggerClose", false).Bool("RemainsOpen", false).Real("OpenWaitTime", 1); },
       {{"TRIGGER", 0.6f, S::kOpen}, {nullptr, 0.8f, S::kOpen}, {nullptr, 0.3f, S::kClosing},
        {nullptr, 0.6f, S::kClosed}}},
      {"without TriggerClose a trigger keeps it open", [](LevelObjectSpec& d) { d.Bool("TriggerClose", false); },
       {{"TRIGGER", 0.6f, S::kOpen}, {"TRIGGER", 1.0f, S::kOpen}}},
      {"TRIGGERCLOSE waits for the open wait", [](LevelObjectSpec& d) { d.Real("OpenWaitTime", 1); },
       {{"TRIGGER", 0.6f, S::kOpen}, {"TRIGGERCLOSE", 0.5f, S::kOpen}, {nullptr, 0.5f, S::kOpen},
        {"TRIGGERCLOSE", 0.05f, S::kClosing}}},
      {"a door that closed waits CloseWaitTime before it opens again",
       [](LevelObjectSpec& d) { d.Real("CloseWaitTime", 2); },
       {{"TRIGGER", 0.6f, S::kOpen}, {"TRIGGER", 0.7f, S::kClosed}, {"TRIGGER", 0.05f, S::kClosed},
        {nullptr, 2.0f, S::kClosed}, {"TRIGGER", 0.05f, S::kOpening}}},
      {"locked: triggers are refused until UNLOCK", [](LevelObjectSpec& d) { d.Bool("Locked", true); },
       {{"TRIGGER", 0.6f, S::kClosed}, {"UNLOCK", 0, S::kClosed}, {"TRIGGER", 0.05f, S::kOpening}}},
      {"LOCK while moving: the move ends, triggers do nothing", nullptr,
       {{"TRIGGER", 0.2f, S::kOpening}, {"LOCK", 0, S::kOpening}, {"TRIGGER", 0.05f, S::kOpening},
        {nullptr, 0.6f, S::kOpen}, {"TRIGGER", 0.6f, S::kOpen}}},
      {"a move distance of 0 ends at once", nullptr,
       {{"TRIGGER", 0.05f, S::kOpen}, {nullptr, 0.05f, S::kOpen}, {"TRIGGER", 0.05f, S::kClosed}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door* door = LoadDoor(c.props, nullptr, c.moveDist);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->State(), S::kClosed);
    int i = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << "step " << i++);
      if (step.text) Send(door, step.text);
      // Advance ends the tick even for 0 seconds, so it is left out for steps that must see the
      // state directly after the message.
      if (step.advance > 0) Advance(step.advance);
      EXPECT_EQ(door->State(), step.state);
    }
  }
}

// Follows one full cycle, open and shut, then the locked door. Sound counts run on through the
// test, so a later count includes what was played earlier.
TEST_F(DoorTest, MovesBetweenItsEndsWithSoundsAndCommands) {
  Door* door = LoadDoor([](LevelObjectSpec& d) {
    d.Bool("LoopSounds", true).Text("OpenedCommand", "msg lamp OPENED").Text("ClosedCommand", "msg lamp CLOSED");
  });
  ASSERT_NE(door, nullptr);
  EXPECT_TRUE(Near(Pos(door), {0, 50, 0}));
  EXPECT_TRUE(Record(door)->flags & 0xa10100u);
  EXPECT_TRUE(engine.GetObjectUserFlags(door->GetHandle()) & 0x200000u);  // activatable
  Send(door, "TRIGGER");
  // Five steps of 10 units bring the door to about y = 100; the limits of 80 and 150 leave room
  // for a step more or less.
  Advance(0.25f);
  // Half way: a step of 200 units a second, never past the end.
  EXPECT_GT(Pos(door).y, 80.0f);
  EXPECT_LT(Pos(door).y, 150.0f);
  EXPECT_EQ(SoundsOf("Snd\\Doors\\01wood_o.wav"), 1);
  EXPECT_NE(door->DoorSound(), 0u);  // looped while it moves
  Advance(0.4f);
  EXPECT_EQ(door->State(), Door::kOpen);
  // The tolerance is 0 because the door has to finish exactly on its end position, not on a sum of
  // steps that lands near it.
  EXPECT_TRUE(Near(Pos(door), {0, 150, 0}, 0));
  EXPECT_EQ(door->DoorSound(), 0u);
  // Gives the opened command some more updates to reach the lamp before its texts are read.
  Advance(0.1f);
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"OPENED"}));
  Send(door, "TRIGGER");
  Advance(0.7f);
  EXPECT_TRUE(Near(Pos(door), {0, 50, 0}, 0));
  EXPECT_EQ(SoundsOf("Snd\\Doors\\01wood_c.wav"), 1);
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"OPENED", "CLOSED"}));
  // Locked: the locked sound and command at rest, nothing while it moves.
  Send(door, "LOCK;TRIGGER");
  // Read without advancing the clock: the refused trigger plays its sound while the message is
  // handled.
  EXPECT_EQ(SoundsOf("Snd\\Doors\\01Locked.wav"), 1);
  // The four messages take effect in order: the first trigger starts the door, and the second
  // meets it locked and moving, so the count stays at 1 and the door keeps opening.
  Send(door, "UNLOCK;TRIGGER;LOCK;TRIGGER");
  EXPECT_EQ(SoundsOf("Snd\\Doors\\01Locked.wav"), 1);
  EXPECT_EQ(door->State(), Door::kOpening);
}

// StartOpen swaps the ends of the move: the door rests at y = 150 and opening brings it down to y
// = 50.
TEST_F(DoorTest, StartOpenPlacesTheDoorAwayAndOpensBackToItsPlace) {
  Door* door = LoadDoor([](LevelObjectSpec& d) { d.Bool("StartOpen", true); });
  ASSERT_NE(door, nullptr);
  EXPECT_TRUE(Near(Pos(door), {0, 150, 0}));
  // The state tells which end of its move the door is at, not whether the doorway is free: it
  // counts as closed here although it stands raised.
  EXPECT_EQ(door->State(), Door::kClosed);
  Send(door, "TRIGGER");
  Advance(0.7f);
  EXPECT_EQ(door->State(), Door::kOpen);
  EXPECT_TRUE(Near(Pos(door), {0, 50, 0}));
}

// Players are ruled by ActivateTrigger and AIs by AITriggerable. The player and AI cases set the
// other switch to the opposite value, so a door that looked at the wrong one would fail. A plain
// object is refused even with both on.
TEST_F(DoorTest, ActivationByCharacters) {
  struct Case {
    const char* what;
    const ServerClassRecord* who;
    bool activateTrigger, aiTriggerable, opens;
  };
  const Case cases[] = {
      {"a player", &CPlayerObj_ClassRecord, true, false, true},
      {"a player, ActivateTrigger off", &CPlayerObj_ClassRecord, false, true, false},
      {"an AI, not AITriggerable", &CAI_ClassRecord, true, false, false},
      {"an AI, AITriggerable", &CAI_ClassRecord, false, true, true},
      {"a plain object", &drev::test::Recorder_ClassRecord, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door* door = LoadDoor([&](LevelObjectSpec& d) {
      d.Bool("ActivateTrigger", c.activateTrigger).Bool("AITriggerable", c.aiTriggerable);
    });
    ASSERT_NE(door, nullptr);
    BaseClass* who = Make(*c.who, "someone", {0, 0, 100});
    Send(door, "ACTIVATE", who);
    EXPECT_EQ(door->State() == Door::kOpening, c.opens);
    // The door remembers who activated it only when the activation was accepted.
    EXPECT_EQ(door->Activator() == who->GetHandle(), c.opens);
    if (c.opens) {
      // The activator's removal is heard.
      engine.RemoveObject(who->GetHandle());
      EndTick();
      EXPECT_EQ(door->Activator(), 0u);
    }
  }
}

// The doors name each other, so a trigger passed on could come back. As a trigger reverses a door
// that is opening, such an echo would show up as kClosing.
TEST_F(DoorTest, LinkedDoorsOpenTogetherWithoutEchoes) {
  Door* door = LoadDoor([](LevelObjectSpec& d) { d.Text("DoorLink", "Door02"); },
                        [](LevelWorldWriter& w) {
                          // No Speed is given, so the class's own default has to bring this door
                          // over its 100 units within the 0.7 seconds waited below.
                          AddBrushObject(w, "Door", "Door02", {200, 50, 0})
                              .Vector("MoveDir", {0, 1, 0})
                              .Real("MoveDist", 100)
                              .Text("DoorLink", "Door01");
                        });
  ASSERT_NE(door, nullptr);
  auto* other = Find<Door>("Door02");
  EXPECT_EQ(door->DoorLink(), other->GetHandle());
  EXPECT_EQ(other->DoorLink(), door->GetHandle());
  Send(door, "TRIGGER");
  EXPECT_EQ(door->State(), Door::kOpening);
  // Checked before the clock moves: the trigger is passed on while the first door handles its own.
  EXPECT_EQ(other->State(), Door::kOpening);
  Advance(0.7f);
  EXPECT_EQ(door->State(), Door::kOpen);
  EXPECT_EQ(other->State(), Door::kOpen);
  // An open door does not pass the trigger on; the linked one stays.
  Send(door, "TRIGGER");
  EXPECT_EQ(door->State(), Door::kClosing);
  EXPECT_EQ(other->State(), Door::kOpen);
  // A removed link is forgotten.
  engine.RemoveObject(other->GetHandle());
  EndTick();
  EXPECT_EQ(door->DoorLink(), 0u);
}

// The names are split at the semicolon and looked up in the update LoadDoor runs, so the list is
// already filled when the door is returned.
TEST_F(DoorTest, AttachmentsRideAlongAndGoWithTheDoor) {
  Door* door = LoadDoor([](LevelObjectSpec& d) { d.Text("Attachments", "knob;sign"); },
                        [](LevelWorldWriter& w) {
                          w.Add("Recorder", "knob", {5, 60, 0});
                          w.Add("Recorder", "sign", {0, 90, 30});
                        });
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->Attached().size(), 2u);
  auto* knob = Find("knob");
  Send(door, "TRIGGER");
  Advance(0.7f);
  // The attachment keeps its offset from the door: both rise by 100, here from y = 60 to 160.
  EXPECT_TRUE(Near(Pos(knob), {5, 160, 0}));
  EXPECT_TRUE(Near(Pos(Find("sign")), {0, 190, 30}));
  // A removed attachment leaves the list; the rest go with the door.
  engine.RemoveObject(knob->GetHandle());
  EndTick();
  EXPECT_EQ(door->Attached().size(), 1u);
  engine.RemoveObject(door->GetHandle());
  EndTick();
  // The first tick end takes the door away; the second leaves room for the removal of what was
  // attached to it.
  EndTick();
  EXPECT_EQ(Count("sign"), 0u);
}

// The animations are found by the door's name, "_LA_" and an index. The door's opening fraction
// picks a pair of neighbouring frames and the blend between them.
TEST_F(DoorTest, LightAnimationsFollowTheOpening) {
  Door* door = LoadDoor([](LevelObjectSpec& d) { d.Text("ShadowLights", "LampA;LampB"); },
                        [](LevelWorldWriter& w) {
                          // Of the 10 frames, 0 to 8 follow the door, a span of 8, and frame 9 is
                          // left for when the door is gone.
                          w.AddLightAnim("Door01_LA_0", 10);
                          w.AddLightAnim("Door01_LA_1", 2);
                        });
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->LightAnimCount(), 2);
  IKRLightAnim* anims = engine.GetLightAnimInterface();
  ASSERT_NE(door->LightAnim(0), 0u);
  // Takes the animation's handle and not the door, so that it still works once the door has been
  // removed.
  auto framesOf = [&](uint32_t anim) {
    // Start values that no expected result has, so a call that fills nothing in fails the
    // comparison.
    int32_t f[2] = {-5, -5};
    float blend = -1, percent = 0;
    anims->GetLightAnimInfo(anim, f, &blend, &percent);
    return std::make_tuple(f[0], f[1], blend);
  };
  auto frames = [&](int i) { return framesOf(door->LightAnim(i)); };
  EXPECT_EQ(frames(0), std::make_tuple(0, 1, 0.0f));  // closed
  door->SetLightAnimPercent(0.5f);  // 8 frames to walk: frame 4, blend 0
  EXPECT_EQ(std::get<0>(frames(0)), 4);
  EXPECT_EQ(std::get<1>(frames(0)), 5);
  door->SetLightAnimPercent(0.6f);  // 4.8: frames 4 and 5, blend 0.8
  EXPECT_NEAR(std::get<2>(frames(0)), 0.8f, 1e-4f);
  EXPECT_EQ(frames(1), std::make_tuple(0, 0, 0.0f));  // two blocks: nothing to walk
  Send(door, "TRIGGER");
  Advance(0.7f);
  EXPECT_EQ(frames(0), std::make_tuple(8, 8, 0.0f));  // open: the last walking frame
  // Gone: the light shows its last frame (the door itself is freed at the end of the tick).
  const uint32_t first = door->LightAnim(0);
  engine.RemoveObject(door->GetHandle());
  EndTick();
  // Goes through the handle taken before the removal, as the door can no longer be asked for it.
  EXPECT_EQ(std::get<0>(framesOf(first)), 9);
}

// Saves after 0.2 seconds, about 40 of the 100 units up, so the restored door has to carry on with
// a move and not just stand at an end.
TEST_F(DoorTest, SaveAndRestoreMidMove) {
  Door* door = LoadDoor([](LevelObjectSpec& d) {
    d.Bool("LoopSounds", true).Text("ShadowLights", "LampA").Text("ClosedCommand", "msg lamp CLOSED");
  }, [](LevelWorldWriter& w) { w.AddLightAnim("Door01_LA_0", 4); });
  ASSERT_NE(door, nullptr);
  Send(door, "TRIGGER");
  Advance(0.2f);
  // Copied before the restore, after which the old door pointer is no longer used.
  const KRVector open = door->OpenPos(), closed = door->ClosedPos(), at = Pos(door);
  // Lets the check below tell a sound started by the restore from the one that was playing before
  // it.
  const size_t soundsBefore = engine.sounds.size();
  ASSERT_TRUE(SaveAndRestore());
  door = Find<Door>("Door01");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->State(), Door::kOpening);
  EXPECT_EQ(door->OpenPos(), open);
  EXPECT_EQ(door->ClosedPos(), closed);
  EXPECT_TRUE(Near(Pos(door), at));
  EXPECT_EQ(door->LightAnimCount(), 0);  // not saved
  // The looped move sound starts again.
  ASSERT_GT(engine.sounds.size(), soundsBefore);
  EXPECT_EQ(engine.sounds.back().file, "Snd\\Doors\\01wood_o.wav");
  Advance(0.7f);
  EXPECT_EQ(door->State(), Door::kOpen);
  Send(door, "TRIGGER");
  Advance(0.7f);
  // The door had no opened command, so the single text shows that the closed command came through
  // the save.
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"CLOSED"}));
}

// Loads a record cut to nothing, to 7 bytes and to half its length. The state has to stay within
// its valid range and the door has to survive further updates.
TEST_F(DoorTest, DamagedSaveRecordsRestoreWithoutHarm) {
  Door* door = LoadDoor();
  ASSERT_NE(door, nullptr);
  std::vector<uint8_t> blob = SaveBlob(door);
  for (size_t cut : {size_t{0}, size_t{7}, blob.size() / 2}) {
    SCOPED_TRACE(cut);
    // The cut must not exceed the record, so the record has to be at least 7 bytes long.
    std::vector<uint8_t> part(blob.begin(), blob.begin() + static_cast<long>(cut));
    // The cuts are loaded into the same living door one after another, so the later ones start
    // from what the earlier ones left.
    LoadBlob(door, part);
    EXPECT_GE(door->State(), Door::kClosed);
    EXPECT_LE(door->State(), Door::kOpening);
    Advance(0.1f);
  }
}

// A shot that strikes a door leaves its mark as a server object stuck to the door, which
// moves with it; the message tells the clients to make no mark of their own. A shot into
// the world itself, onto a surface without marks or already without a mark leaves none.
class DoorMarkTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // Unlike DoorTest this level is given game data, which the shots' ammo and surface numbers refer
  // to.
  DoorMarkTest() : SteppedLevel(false, 0, drev::test::MinimalGameData()) {}
};

// Checks both sides of a shot: the flag in the message sent to the clients, and the mark object on
// the server.
TEST_F(DoorMarkTest, AShotDoorCarriesItsMark) {
  enum class Hit { kDoor, kWorld, kNothing };
  struct Case {
    const char* what;
    Hit hit;
    uint8_t surface;  // 5 shows marks, 7 does not
    uint16_t flags;
    bool marked;
  };
  const Case cases[] = {
      {"the door", Hit::kDoor, 5, 0, true},
      {"the world", Hit::kWorld, 5, 0, false},
      {"the air", Hit::kNothing, 5, 0, false},
      {"a surface without marks", Hit::kDoor, 7, 0, false},
      {"a mark already left out", Hit::kDoor, 5, WFX_IGNORE_MARK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    AddBrushObject(world, "Door", "Door01", {0, 50, 0}).Vector("MoveDir", {0, 1, 0}).Real("MoveDist", 100).Real("Speed", 200);
    ASSERT_TRUE(Load(world));
    Advance(0.05f);
    Door* door = Find<Door>("Door01");
    ASSERT_NE(door, nullptr);
    WeaponFXRecord r;
    // The world counts as a hit object with a handle of its own, while 0 stands for having hit
    // nothing.
    r.hitObject = c.hit == Hit::kDoor    ? door->GetHandle()
                  : c.hit == Hit::kWorld ? table.HandleOf(drev::compat::GetEngineGlobals().worldObject)
                                         : 0;
    r.ammoId = 0;  // its impact makes marks, and takes them from the surface
    r.surfaceType = c.surface;
    r.flags = c.flags;
    r.startPos = {0, 50, -300};
    r.impactPos = {10, 60, -6};
    r.normal = {0, 0, -1};
    // Emptied for each case, so the single message expected below is the one from this shot.
    engine.instantEffects.clear();
    SendWeaponFX(r);
    ASSERT_EQ(engine.instantEffects.size(), 1u);
    const std::vector<uint8_t>& bytes = engine.instantEffects[0];
    ASSERT_GT(bytes.size(), 1u);
    // The body starts after the first byte. The view reads the engine's own buffer, so nothing may
    // be sent until ReadWeaponFX is done.
    GameBodyView body(bytes.data() + 1, bytes.size() - 1);
    WeaponFX fx;
    ReadWeaponFX(body, &fx);
    // The flag is set when the server made the mark itself, and kept when the shot already carried
    // it; for the world, the air and the markless surface it stays clear.
    EXPECT_EQ((fx.flags & WFX_IGNORE_MARK) != 0, c.marked || c.flags != 0);
    EndTick();
    auto* mark = Find<CServerMark>("CServerMark");
    ASSERT_EQ(mark != nullptr, c.marked);
    // What follows is about the mark's ride with the door, so the cases without a mark end here.
    if (!mark) continue;
    EXPECT_TRUE(Near(Pos(mark), {10, 60, -6}));
    Send(door, "TRIGGER");
    Advance(0.7f);
    ASSERT_EQ(door->State(), Door::kOpen);
    // The impact at y = 60 rises with the door's 100 units to 160.
    EXPECT_TRUE(Near(Pos(mark), {10, 160, -6}, 0.5f)) << Pos(mark).y;
  }
}

// A door shot at all level long keeps only the newest 64 marks.
TEST_F(DoorMarkTest, OnlyTheNewestMarksStay) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  AddBrushObject(world, "Door", "Door01", {0, 50, 0});
  ASSERT_TRUE(Load(world));
  Advance(0.05f);
  WeaponFXRecord r;
  r.hitObject = Find("Door01")->GetHandle();
  r.surfaceType = 5;
  r.normal = {0, 0, -1};
  for (int i = 0; i < 100; ++i) {
    // The 100 shots fall on ten places, ten to each, so the limit has to go by the number of marks
    // and not by where they are.
    r.impactPos = {static_cast<float>(i % 10), 50, -6};
    SendWeaponFX(r);
  }
  EndTick();
  ObjectHandle found[128];
  // Room for 128 handles, more than the 100 shots, so if no mark were dropped the count would show
  // it and not be cut short by the array.
  ObjectHandleArray list{found, 128, 0};
  engine.FindNamedObjects("CServerMark", list, nullptr, 128);
  // 36 of the 100 marks have gone.
  EXPECT_EQ(list.count, 64u);
}

}  // namespace
