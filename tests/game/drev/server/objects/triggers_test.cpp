// Triggers: who may touch them off, how often and when they fire, locking, the activator's
// removal, the laser trigger's effect and the exit trigger's level exit.
#include "drev/server/objects/triggers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/drev/server/objects/level_fixture.h"

namespace {

using drev::test::LevelFixture;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Recorder;

// Tests load a small level, touch the trigger or send it a text, advance the clock and then count
// what the recorder "lamp" received. A request is only served by a later update, so a TickAt has
// to come between the request and the count.
class TriggerTest : public ::testing::Test, public LevelFixture {
 protected:
  // A trigger "trig" whose first pair sends TRIGGER to the recorder "lamp".
  Trigger* Load1(const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");  // a level that saves
    LevelObjectSpec& t = world.Add("Trigger", "trig").Vector("Dims", {10, 10, 10}).Text("TargetName1", "lamp");
    // The callback adds its properties before the world is loaded, so the trigger finds them when
    // it is created.
    if (fill) fill(t);
    world.Add("Recorder", "lamp", {500, 0, 0});
    world.Add("Recorder", "other", {600, 0, 0});
    // A failed load returns null and leaves lamp as it was, so callers check the result before
    // they use either. After a good load lamp points into the new level, which lets one test load
    // several levels in a row.
    if (!Load(world)) return nullptr;
    lamp = Find<Recorder>("lamp");
    return Find<Trigger>("trig");
  }
  // Hands the touch straight to the trigger's message handler, with the toucher's handle packed
  // into the pointer argument. No overlap is needed, so the touchers can stand hundreds of units
  // away and the engine's own touch pass adds no extra touches.
  void Touch(Trigger* t, BaseClass* by) {
    t->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(by->GetHandle())), 0);
  }
  // Counts every message the lamp has received in the current level, whatever its text. It is 0
  // before the first load.
  size_t Fired() const { return lamp ? lamp->received.size() : 0; }

  // Belongs to the loaded level. After a save and restore it must be looked up again, or Fired
  // would read the old object.
  Recorder* lamp = nullptr;
};

// Each case loads a fresh level, so neither an earlier activator nor a used-up activation can
// affect the next one.
TEST_F(TriggerTest, TouchFiltersPerClass) {
  struct Case {
    const char* what;
    const ServerClassRecord* toucher;
    const char* toucherName;
    std::vector<std::pair<const char*, bool>> switches;
    const char* aiName;
    const char* bodyName;
    bool fires;
  };
  // The columns are the toucher's class and name, the trigger's switches, its AI and body names,
  // and whether it fires. A null name leaves that property out of the world. "GUARD" passes the
  // filter "guard", so the comparison ignores case. The last body is refused because it is not
  // "victim", although bodies are allowed.
  const Case cases[] = {
      {"a character", &CCharacter_ClassRecord, "guy", {}, nullptr, nullptr, true},
      {"a plain object", &drev::test::Recorder_ClassRecord, "box", {}, nullptr, nullptr, false},
      {"a player", &CPlayerObj_ClassRecord, "p", {}, nullptr, nullptr, true},
      {"a player, not player-triggerable", &CPlayerObj_ClassRecord, "p", {{"PlayerTriggerable", false}}, nullptr,
       nullptr, false},
      {"an AI, not AI-triggerable", &CAI_ClassRecord, "guard", {}, nullptr, nullptr, false},
      {"an AI, any AI", &CAI_ClassRecord, "guard", {{"AITriggerable", true}}, nullptr, nullptr, true},
      {"the named AI", &CAI_ClassRecord, "GUARD", {{"AITriggerable", true}}, "guard", nullptr, true},
      {"another AI", &CAI_ClassRecord, "cook", {{"AITriggerable", true}}, "guard", nullptr, false},
      {"a body, not body-triggerable", &Body_ClassRecord, "corpse", {}, nullptr, nullptr, false},
      {"a body", &Body_ClassRecord, "corpse", {{"BodyTriggerable", true}}, nullptr, nullptr, true},
      {"another body", &Body_ClassRecord, "corpse", {{"BodyTriggerable", true}}, nullptr, "victim", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* t = Load1([&](LevelObjectSpec& o) {
      for (const auto& [name, on] : c.switches) o.Bool(name, on);
      if (c.aiName) o.Text("AITriggerName", c.aiName);
      if (c.bodyName) o.Text("BodyTriggerName", c.bodyName);
    });
    ASSERT_NE(t, nullptr);
    // The toucher is made on top of the trigger, since this test relies on a real overlap and not
    // on the Touch helper.
    BaseClass* toucher = Make(*c.toucher, c.toucherName, {0, 0, 0});
    ASSERT_NE(toucher, nullptr);
    // The engine's touch pass: the trigger asks for touches and overlaps the toucher.
    TickAt(0.5f);
    TickAt(1.0f);
    EXPECT_EQ(Fired(), c.fires ? 1u : 0u);
    EXPECT_EQ(t->Activator() != 0, c.fires);  // a refused touch records nothing
  }
}

class TeamTriggerTest : public ::testing::Test, public LevelFixture {
 protected:
  // The base fixture gets arguments here because the team filter is tested in a team game, while
  // TriggerTest uses the defaults.
  TeamTriggerTest() : LevelFixture(true, 1) {}
};

// With the filter at 2, a touch by a player of team 1 sends nothing and the same player's touch on
// team 2 goes through.
TEST_F(TeamTriggerTest, TeamFilterInTeamGames) {
  LevelWorldWriter world;
  world.Add("Trigger", "trig").Text("TargetName1", "lamp").Long("PlayerTeamFilter", 2);
  world.Add("Recorder", "lamp", {500, 0, 0});
  ASSERT_TRUE(Load(world));
  auto* t = Find<Trigger>("trig");
  auto* p = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "p1", {300, 0, 0});
  // Sends the same message as TriggerTest's Touch, which this fixture does not have. The player's
  // team has to be set before the call, since the two touches differ in nothing else.
  auto touch = [&] { t->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(uintptr_t{p->GetHandle()}), 0); };
  p->teamId = 1;
  touch();
  TickAt(1);
  EXPECT_TRUE(Find<Recorder>("lamp")->received.empty());
  p->teamId = 2;
  touch();
  TickAt(2);
  EXPECT_EQ(Find<Recorder>("lamp")->received.size(), 1u);
}

// ActivationCount is how many requests make one firing, NumberOfActivations how many firings the
// trigger has in all.
TEST_F(TriggerTest, ActivationCountAndNumberOfActivations) {
  struct Case {
    int32_t count, number;
    int requests;
    size_t fires;
  };
  // In the last case requests 3 and 6 fire. Requests 9 and 12 would complete the count again, but
  // the limit of 2 firings is used up by then.
  const Case cases[] = {
      {1, 1, 4, 1},  // the default fires once
      {1, 0, 4, 4},  // 0 fires without limit
      {3, 0, 7, 2},  // the third and sixth activation fire
      {3, 2, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " number " << c.number);
    auto* t = Load1([&](LevelObjectSpec& o) { o.Long("ActivationCount", c.count).Long("NumberOfActivations", c.number); });
    ASSERT_NE(t, nullptr);
    // Each request gets its own tick. Sent together they could merge into one pending activation
    // and the count would come out too low.
    for (int i = 0; i < c.requests; ++i) {
      Send(t, "TRIGGER");
      TickAt(1.0f + i);
    }
    EXPECT_EQ(Fired(), c.fires);
  }
}

// Saves the trigger after two of the three requests it needs and while it is locked, so both the
// counter and the lock have to come back. A counter that restarted at 0 would need three more
// requests, and the final check would find nothing fired.
TEST_F(TriggerTest, TheActivationCounterSurvivesASave) {
  auto* t = Load1([](LevelObjectSpec& o) { o.Long("ActivationCount", 3).Long("NumberOfActivations", 0).Bool("Locked", false); });
  ASSERT_NE(t, nullptr);
  // The text is in lower case here and in upper case elsewhere, and both are accepted.
  for (int i = 0; i < 2; ++i) {
    Send(t, "trigger");
    TickAt(1.0f + i);
  }
  ASSERT_EQ(t->ActivationCounter(), 2);
  Send(t, "LOCK");
  // The saved bytes are kept to compare with those of the restored trigger. Equal blobs show that
  // all the trigger writes is also read back, in the same order.
  const std::vector<uint8_t> before = SaveBlob(t);
  ASSERT_TRUE(SaveAndRestore());
  // The pointers from before the restore are no longer used. Both objects are looked up in the
  // restored level.
  t = Find<Trigger>("trig");
  lamp = Find<Recorder>("lamp");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(SaveBlob(t), before);
  EXPECT_EQ(t->ActivationCounter(), 2);
  EXPECT_TRUE(t->IsLocked());
  Send(t, "UNLOCK");
  // This is the third request: the restored 2 becomes 3 and the pairs go out once. The lock must
  // be lifted first, because a locked trigger does not start.
  Send(t, "TRIGGER");
  TickAt(5);
  EXPECT_EQ(Fired(), 1u);
}

TEST_F(TriggerTest, TouchRateAndSendDelay) {
  // Touches within the trigger delay of the last accepted one are ignored (the level's
  // start counts as the first), TRIGGER never is.
  auto* t = Load1([](LevelObjectSpec& o) { o.Real("TriggerDelay", 5).Long("NumberOfActivations", 0); });
  ASSERT_NE(t, nullptr);
  auto* a = Make(CCharacter_ClassRecord, "a", {800, 0, 0});
  auto* b = Make(CCharacter_ClassRecord, "b", {900, 0, 0});
  // Four seconds after the level's start is less than the delay of 5, so the touch is refused and
  // no activator is recorded.
  At(4);
  Touch(t, a);
  EXPECT_EQ(t->Activator(), 0u);
  At(10);
  Touch(t, a);
  TickAt(11);
  EXPECT_EQ(Fired(), 1u);
  // Only 3 seconds have passed since the touch accepted at 10. The refusal also leaves the first
  // toucher in place as the activator.
  At(13);
  Touch(t, b);
  TickAt(14);
  EXPECT_EQ(Fired(), 1u);
  EXPECT_EQ(t->Activator(), a->GetHandle());
  At(14.5f);
  Send(t, "TRIGGER");
  TickAt(15);
  EXPECT_EQ(Fired(), 2u);
  // The delay still runs from the touch at 10, which makes 5.5 seconds. The TRIGGER at 14.5 did
  // not restart it, or this touch would be only one second late and refused.
  At(15.5f);
  Touch(t, b);  // five seconds after the last accepted touch
  TickAt(16);
  EXPECT_EQ(Fired(), 3u);

  // The pairs go out the send delay after the touch; a touch meanwhile only takes over as
  // the activator.
  t = Load1([](LevelObjectSpec& o) { o.Real("SendDelay", 2).Long("NumberOfActivations", 0); });
  a = Make(CCharacter_ClassRecord, "a", {800, 0, 0});
  b = Make(CCharacter_ClassRecord, "b", {900, 0, 0});
  // The first touch sets the sending time to 2 seconds after it. The second, at 1, does not move
  // it: nothing has gone out at 1.5, and the pairs are out at 2.1 and not first at 3.
  Touch(t, a);
  At(1);
  Touch(t, b);
  EXPECT_EQ(t->Activator(), b->GetHandle());
  TickAt(1.5f);
  EXPECT_EQ(Fired(), 0u);
  TickAt(2.1f);
  EXPECT_EQ(Fired(), 1u);
  // The later ticks show that the second touch did not queue a firing of its own.
  TickAt(5);
  TickAt(8);
  EXPECT_EQ(Fired(), 1u);
}

// A weight of 0 picks the second pair each time and 1.5 picks the first each time, so the result
// does not depend on chance. The third pair takes no part in the choice and goes out with either.
TEST_F(TriggerTest, WeightsChooseBetweenTheFirstTwoPairs) {
  for (const float weight : {0.0f, 1.5f}) {
    SCOPED_TRACE(weight);
    auto* t = Load1([&](LevelObjectSpec& o) {
      o.Bool("WeightedTrigger", true)
          .Real("Message1Weight", weight)
          .Text("MessageName1", "ONE")
          .Text("TargetName2", "lamp")
          .Text("MessageName2", "TWO")
          .Text("TargetName3", "lamp")
          .Text("MessageName3", "THREE")
          .Long("NumberOfActivations", 0);
    });
    for (int i = 0; i < 5; ++i) {
      Send(t, "TRIGGER");
      TickAt(1.0f + i);
    }
    // Each of the five activations gives two texts, the chosen one and then THREE, so ten are
    // expected in that order.
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
      expected.push_back(weight == 0 ? "TWO" : "ONE");
      expected.push_back("THREE");
    }
    EXPECT_EQ(lamp->Texts(), expected);
  }
}

// A touch on a locked trigger is still noted as the activator, but it starts no countdown.
// Unlocking does not make up for it, and a new touch is needed to fire.
TEST_F(TriggerTest, ALockedTriggerKeepsTheRequestButNeverStartsIt) {
  auto* t = Load1([](LevelObjectSpec& o) { o.Long("NumberOfActivations", 0); });
  auto* guy = Make(CCharacter_ClassRecord, "guy", {800, 0, 0});
  Send(t, "lock");
  Touch(t, guy);
  EXPECT_EQ(t->Activator(), guy->GetHandle());
  Send(t, "UNLOCK");
  // Two updates pass after the unlock, so a request that was merely late would show up here.
  TickAt(1);
  TickAt(2);
  EXPECT_EQ(Fired(), 0u);
  Touch(t, guy);
  TickAt(3);
  EXPECT_EQ(Fired(), 1u);
}

TEST_F(TriggerTest, TheTouchMessageGoesToALiveActivatorOnly) {
  auto* t = Load1([](LevelObjectSpec& o) {
    o.Bool("TriggerTouch", true).Text("MessageTouch", "HELLO").Real("SendDelay", 1).Long("NumberOfActivations", 0);
  });
  // Stand-in players are characters that record the texts they receive.
  auto* stays = Make<Recorder>(CPlayerObj_ClassRecord, "stays", {800, 0, 0});
  // The send delay is 1 second, so the tick at 0.5 is too early and the one at 1.5 sends the pairs
  // and the touch message. Once they are sent the trigger forgets its activator.
  Touch(t, stays);
  TickAt(0.5f);
  TickAt(1.5f);
  EXPECT_EQ(stays->Texts(), (std::vector<std::string>{"HELLO"}));
  EXPECT_EQ(t->Activator(), 0u);

  auto* leaves = Make<Recorder>(CPlayerObj_ClassRecord, "leaves", {900, 0, 0});
  At(5);
  Touch(t, leaves);
  // The activator goes while its request is still waiting: touched at 5, due at 6. EndTick
  // completes the removal, and the pointer must not be used after it.
  engine.RemoveObject(leaves->GetHandle());
  EndTick();
  EXPECT_EQ(t->Activator(), 0u);  // the link told the trigger
  TickAt(5.5f);
  TickAt(7);
  // One firing is from the first player and one from this request, which keeps its time although
  // nobody is left to get the touch message.
  EXPECT_EQ(Fired(), 2u);  // the pairs still go out
}

TEST_F(TriggerTest, SoundAndAttachment) {
  LevelWorldWriter world;
  world.Add("Recorder", "cart", {100, 0, 0});
  world.Add("Trigger", "trig", {100, 0, 0}).Text("ActivationSound", "Snd\\Click.wav").Real("SoundRadius", 321).Text(
      "AttachToObject", "cart");
  ASSERT_TRUE(Load(world));
  auto* t = Find<Trigger>("trig");
  EXPECT_EQ(Record(t)->flags, 0x210000u);
  EXPECT_EQ(Record(t)->userFlags, 4u);
  // No Dims are given in this world, so these are the trigger's default dimensions.
  EXPECT_EQ(Record(t)->dims, (KRVector{5, 5, 5}));
  // Attaching happens in the first update and not during the load, so the cart has no attachment
  // to check before this tick.
  TickAt(0.2f);
  ASSERT_EQ(Record(Find("cart"))->attachments.size(), 1u);  // the first update attached it
  Send(t, "TRIGGER");
  TickAt(1);
  ASSERT_EQ(engine.sounds.size(), 1u);
  EXPECT_EQ(engine.sounds[0].file, "Snd\\Click.wav");
  EXPECT_EQ(engine.sounds[0].radius, 321.0f);
  EXPECT_EQ(engine.sounds[0].priority, 2);
}

// The laser trigger writes its effect message from its properties when it is created, and its lock
// also switches a user flag that the beams depend on.
TEST_F(TriggerTest, LaserTriggerSendsItsBeamsAndHidesThemWhileLocked) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  world.Add("LaserTrigger", "laser")
      .Vector("Dims", {4, 5, 6})
      .Color("Color", {255, 0, 0})
      .Real("Alpha", 0.5f)
      .Real("SpriteScale", 2)
      .Bool("CreateSprites", false)
      .Text("SpriteFilename", "Sfx\\Beam.spr")
      .Text("TargetName1", "lamp");
  world.Add("Recorder", "lamp", {500, 0, 0});
  ASSERT_TRUE(Load(world));
  auto* laser = Find<LaserTrigger>("laser");
  ASSERT_NE(laser, nullptr);
  // This refers to the live record, so it is used only before the restore. Afterwards the message
  // is fetched again from the restored object.
  const std::vector<uint8_t>& fx = Record(laser)->effectMessage;
  std::vector<uint8_t> expected = {SFX_LASERTRIGGER};
  auto floats = [&](std::initializer_list<float> fs) {
    for (float f : fs) {
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      expected.insert(expected.end(), b, b + 4);
    }
  };
  // In order: the colour 255, 0, 0, the dimensions 4, 5, 6, the alpha 0.5 and the sprite scale 2.
  // These eight floats take 32 bytes after the id.
  floats({255, 0, 0, 4, 5, 6, 0.5f, 2});
  // CreateSprites is false. The file name follows even so, character by character, with a zero to
  // end it.
  expected.push_back(0);
  for (char c : std::string("Sfx\\Beam.spr")) expected.push_back(static_cast<uint8_t>(c));
  expected.push_back(0);
  EXPECT_EQ(fx, expected);
  EXPECT_TRUE(Record(laser)->userFlags & 0x1u);
  EXPECT_TRUE(Record(laser)->flags & FLAG_VISIBLE);

  // LOCK clears the user flag at once, without a tick, and the touch that follows must not reach
  // the lamp.
  Send(laser, "LOCK");
  EXPECT_FALSE(Record(laser)->userFlags & 0x1u);
  auto* guy = Make(CCharacter_ClassRecord, "guy", {800, 0, 0});
  Touch(laser, guy);
  TickAt(1);
  EXPECT_TRUE(Find<Recorder>("lamp")->received.empty());
  Send(laser, "UNLOCK");
  EXPECT_TRUE(Record(laser)->userFlags & 0x1u);

  // A restored laser trigger keeps its message and writes none of its own.
  const int starts = engine.effectStarts;
  ASSERT_TRUE(SaveAndRestore());
  laser = Find<LaserTrigger>("laser");
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(Record(laser)->effectMessage, expected);
  // An unchanged count shows that the message checked above was carried over by the restore and
  // was not sent a second time.
  EXPECT_EQ(engine.effectStarts, starts);
}

// With a fade time of 2 seconds the client is told to fade and the exit message has not been sent
// by the check. At 0.05 or 0 the fade is skipped and the exit message goes out straight away. The
// player gets god mode in either case.
TEST_F(TriggerTest, ExitTriggerEndsTheLevel) {
  struct Case {
    float fade;
    bool fadeMessage;
  };
  for (const Case& c : {Case{2.0f, true}, Case{0.05f, false}, Case{0.0f, false}}) {
    SCOPED_TRACE(c.fade);
    LevelWorldWriter world;
    world.Add("ExitTrigger", "Exit01").Real("FadeOutTime", c.fade).Bool("AITriggerable", true);
    world.Add("CPlayerObj", "Player");
    ASSERT_TRUE(Load(world));
    auto* exit = Find<ExitTrigger>("Exit01");
    auto* player = Find<drev::test::StandInPlayer>("Player");
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Record(exit)->flags, 0x200000u);  // never touched off
    // Drops what the load sent, so that the checks below see only the messages caused by the
    // trigger.
    engine.sent.clear();
    Send(exit, "TRIGGER");
    TickAt(1);
    EXPECT_TRUE(player->godMode);
    const drev::test::SentMessage* fade = engine.Last(MID_PLAYER_INFO);
    EXPECT_EQ(fade != nullptr, c.fadeMessage);
    // The two messages exclude each other here: while the fade runs no exit has been sent, and
    // without a fade there is exactly one.
    EXPECT_EQ(engine.Count(MID_EXIT_LEVEL), c.fadeMessage ? 0 : 1);
    if (fade) {
      EXPECT_EQ(fade->flags, 129u);
      auto* reader = drev::compat::MessageBuffer::CreateReader(fade->bytes.data(), fade->bytes.size());
      EXPECT_EQ(ReadPlayerInfo(reader), (PlayerInfoBody{IC_FADE_SCREEN, 0, 1, 2.0f}));
      // The reader is released by hand, after its last use.
      reader->Release();
    }
    char line[96];
    // The three fade times print as 2.00, 0.05 and 0.00, so each case looks for a line of its own
    // and a count of 1 holds in each round of the loop.
    std::snprintf(line, sizeof line, "[f449-exit] 'Exit01' Activate -> ExitLevel (FadeOut=%.2f)", c.fade);
    EXPECT_EQ(LogLines(line), 1);
  }
}

// A client's exit request goes to the shell, which sets off the level's exit trigger. The trigger
// has no FadeOutTime, so it logs 0.00 and sends the exit message without a fade.
TEST_F(TriggerTest, TheShellsExitRequestTriggersTheExit) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  world.Add("ExitTrigger", "Exit01");
  ASSERT_TRUE(Load(world));
  IServerPlayer* player = AsPlayer(Make(CPlayerObj_ClassRecord, nullptr));
  // The player is bound first, so the request comes from a client that has a player in the level.
  shell->BindPlayerToClient(player, client);
  engine.sent.clear();
  drev::test::ClientMessage(&engine).SendTo(shell.get(), client, MID_EXIT_LEVEL);
  TickAt(1);
  EXPECT_EQ(engine.Count(MID_EXIT_LEVEL), 1);
  EXPECT_EQ(LogLines("[f449-exit] 'Exit01' Activate -> ExitLevel (FadeOut=0.00)"), 1);
}

class MultiplayerTriggerTest : public ::testing::Test, public LevelFixture {
 protected:
  MultiplayerTriggerTest() : LevelFixture(true, 2) {}
};

// In multiplayer the exit ends the round. The fade time of 3 would send a fade message in single
// player, but here none goes out.
TEST_F(MultiplayerTriggerTest, AnExitInMultiplayerEndsTheRound) {
  LevelWorldWriter world;
  world.Add("ExitTrigger", "Exit01").Real("FadeOutTime", 3);
  ASSERT_TRUE(Load(world));
  Send(Find("Exit01"), "TRIGGER");
  TickAt(1);
  EXPECT_TRUE(shell->RoundOver());
  EXPECT_EQ(engine.Count(MID_PLAYER_INFO), 0);
}

}  // namespace
