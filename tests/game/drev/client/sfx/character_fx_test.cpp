// The character effect: every sub-id of game message 231, the boss bar over its quantities,
// the dialogue's subtitle shown (timed by its sound once a line that was loading starts) and
// cleared, the zip cord's widths and start, the cigarette and the puffs, and whose flashlight
// it carries.
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "app/base/log.h"
#include "audio/sound_cache.h"
#include "audio/sound_context.h"
#include "audio/sound_front.h"
#include "audio/sound_warmup.h"
#include "audio/wav_decoder.h"
#include "character_fixture.h"
#include "support/audio/sound_test_env.h"
#include "support/audio/wav_writer.h"

namespace drev::test {
namespace {

class CharacterFXTest : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    guard = AddCharacter(KRVector{100, 0, 200});
  }
  ObjectHandle guard = 0;
};

// One row per sub-id: the effect before, the message, what it changes.
TEST_F(CharacterFXTest, EverySubIdOfMessage231) {
  struct Row {
    const char* name;
    uint8_t flagsBefore;
    std::function<void(CharacterFXMessage&)> fill;
    std::function<void(CCharacterFX&)> check;
    bool withScript = false;  // a node script runs before the message
  };
  auto flags = [](uint8_t want) { return [want](CCharacterFX& fx) { EXPECT_EQ(fx.EffectFlags(), want); }; };
  auto sub = [](uint8_t id) { return [id](CharacterFXMessage& m) { m.subId = id; }; };
  const Row rows[] = {
      {"10 sets 0x01", 0x20, sub(CFX_FLAG1_ON), flags(0x21)},
      {"11 clears 0x01", 0x21, sub(CFX_FLAG1_OFF), flags(0x20)},
      {"12 sets 0x02", 0, sub(CFX_HEAT_ON), flags(0x02)},
      {"13 clears 0x02", 0x03, sub(CFX_HEAT_OFF), flags(0x01)},
      {"16 sets 0x10", 0, sub(CFX_CIGARETTE_ON), flags(0x10)},
      {"17 clears 0x10", 0x30, sub(CFX_CIGARETTE_OFF), flags(0x20)},
      {"18 sets 0x20", 0x10, sub(CFX_SMOKE_ON), flags(0x30)},
      {"19 clears 0x20", 0x30, sub(CFX_SMOKE_OFF), flags(0x10)},
      {"23 sets 0x08", 0, sub(CFX_SLEEP_ON), flags(0x08)},
      {"24 clears 0x08", 0x09, sub(CFX_SLEEP_OFF), flags(0x01)},
      {"6 stealth", 0, [](CharacterFXMessage& m) { m.subId = CFX_STEALTH, m.stealth = 0.25f; },
       [](CCharacterFX& fx) { EXPECT_EQ(fx.CreateStruct().body.stealth, 0.25f); }},
      {"22 alignment", 0, [](CharacterFXMessage& m) { m.subId = CFX_ALIGNMENT, m.value = 3; },
       [](CCharacterFX& fx) { EXPECT_EQ(fx.CreateStruct().body.alignment, 3); }},
      {"26 boss quantity", 0, [](CharacterFXMessage& m) { m.subId = CFX_BOSS_QUANTITY, m.value = 42; },
       [](CCharacterFX& fx) { EXPECT_EQ(fx.BossQuantity(), 42); }},
      {"7 with 0 restarts the main animation", 0, [](CharacterFXMessage& m) { m.subId = CFX_RESET_TRACKER; },
       [&](CCharacterFX&) {
         EXPECT_EQ(client.animationResets, std::vector<ObjectHandle>{guard});
         EXPECT_TRUE(host.trackerResets.empty());
       }},
      {"7 with a tracker restarts it", 0, [](CharacterFXMessage& m) { m.subId = CFX_RESET_TRACKER, m.value = 2; },
       [&](CCharacterFX&) {
         ASSERT_EQ(host.trackerResets.size(), 1u);
         EXPECT_EQ(host.trackerResets[0], std::make_pair(guard, uint8_t{2}));
       }},
      {"14 mode 0 hooks the cord", 0,
       [](CharacterFXMessage& m) { m.subId = CFX_ZIPCORD, m.value = 0, m.point = KRVector{1, 2, 3}; },
       [](CCharacterFX& fx) {
         EXPECT_TRUE(fx.IsZipCordOn());
         EXPECT_EQ(fx.ZipCordEnd(), (KRVector{1, 2, 3}));
       }},
      {"14 mode 2 changes nothing", 0, [](CharacterFXMessage& m) { m.subId = CFX_ZIPCORD, m.value = 2; },
       [](CCharacterFX& fx) { EXPECT_FALSE(fx.IsZipCordOn()); }},
      {"2 lip sync", 0,
       [](CharacterFXMessage& m) { m.subId = CFX_LIP_SYNC, std::strcpy(m.sound, "Voice\\A.wav"), m.radius = 100; },
       [&](CCharacterFX& fx) {
         EXPECT_EQ(fx.NodeController().ActiveControls(), 2);
         EXPECT_EQ(sounds.played, std::vector<std::string>{"Voice\\A.wav"});
       }},
      {"21 as 2", 0,
       [](CharacterFXMessage& m) {
         m.subId = CFX_SPEAKER_DIALOGUE, std::strcpy(m.sound, "Voice\\A.wav"), m.radius = 100;
       },
       [&](CCharacterFX& fx) { EXPECT_EQ(fx.NodeController().ActiveControls(), 2); }},
      {"20 with the same skeleton keeps the controls", 0x01,
       [](CharacterFXMessage& m) {
         m.subId = CFX_CREATE_STRUCT, m.createStruct.modelId = 0, m.createStruct.effectFlags = 0x04;
       },
       [](CCharacterFX& fx) {
         EXPECT_EQ(fx.EffectFlags(), 0x04) << "read in place";
         EXPECT_EQ(fx.NodeController().ActiveControls(), 2) << "the spin and the script";
       },
       true},
      {"20 with another skeleton starts the controller again", 0,
       [](CharacterFXMessage& m) { m.subId = CFX_CREATE_STRUCT, m.createStruct.modelId = 1; },
       [](CCharacterFX& fx) {
         EXPECT_EQ(fx.GetSkeleton(), 1);
         EXPECT_EQ(fx.NodeController().NodeCount(), 32);
         EXPECT_EQ(fx.NodeController().ActiveControls(), 0);
       },
       true},
      {"25 and unknown sub-ids are ignored", 0x05, sub(CFX_TAUNT), flags(0x05)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mgr.RemoveAll();
    client.animationResets.clear();
    host.trackerResets.clear();
    sounds.played.clear();
    CCharacterFX* fx = MakeCharacter(guard, 0, false, row.flagsBefore);
    ASSERT_NE(fx, nullptr);
    // A running node script shows whether the controller started again.
    CharacterFXMessage script = Sub(guard, CFX_NODE_SCRIPTS);
    script.scripts[script.scriptCount++] = 1;
    if (row.withScript) Send(script);
    CharacterFXMessage m = Sub(guard, 0);
    row.fill(m);
    Send(m);
    row.check(*fx);
    EXPECT_EQ(mgr.FindCharacterFX(guard), fx);
  }
  // The hooked cord lets go with mode 1.
  CCharacterFX* fx = mgr.FindCharacterFX(guard) ? static_cast<CCharacterFX*>(mgr.FindCharacterFX(guard)) : nullptr;
  ASSERT_NE(fx, nullptr);
  CharacterFXMessage hook = Sub(guard, CFX_ZIPCORD);
  hook.point = KRVector{5, 5, 5};
  Send(hook);
  hook.value = 1;
  Send(hook);
  EXPECT_FALSE(fx->IsZipCordOn());
  EXPECT_EQ(fx->ZipCordEnd(), (KRVector{0, 0, 0}));
}

// The bar over a boss: 0..100 shows the quantity, 254 the HUD meter while it is 1..100, the
// rest hides it; flag 0x40 asks for the meter. It floats 24 above the character's height,
// across the camera's view, its green part 60 long at 100.
TEST_F(CharacterFXTest, TheBossBar) {
  client.Find(guard)->dims = KRVector{16, 40, 16};
  host.camera = KRVector{300, 64, 200};  // to the character's +x: the bar runs along z
  struct Case {
    uint8_t quantity, meter, flags;
    uint8_t shown;
    float fill;
  } cases[] = {
      {50, 255, 0, 50, 30},    {100, 255, 0, 100, 60}, {0, 255, 0, 0, 0},       {101, 255, 0, 255, 0},
      {180, 40, 0, 255, 0},    {253, 40, 0, 255, 0},   {254, 40, 0, 40, 24},    {254, 0, 0, 255, 0},
      {254, 255, 0, 255, 0},   {255, 40, 0, 255, 0},   {255, 70, 0x40, 70, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quantity " << int(c.quantity) << " meter " << int(c.meter));
    mgr.RemoveAll();
    host.bossMeter = c.meter;
    CCharacterFX* fx = MakeCharacter(guard, 0, false, c.flags);
    CharacterFXMessage m = Sub(guard, CFX_BOSS_QUANTITY);
    m.value = c.quantity;
    Send(m);
    Step(1.0f / 60);
    EXPECT_EQ(fx->ShownBossValue(), c.shown);
    const CPolyLineFX& back = fx->BossBarBackground();
    if (c.shown == 255) {
      EXPECT_FALSE(back.GetObject() && back.IsCanvasShown());
      continue;
    }
    ASSERT_NE(back.GetObject(), 0u);
    EXPECT_TRUE(back.IsCanvasShown());
    EXPECT_EQ(back.Fields().vStartPos, (KRVector{100, 64, 170}));
    EXPECT_EQ(back.Fields().vEndPos, (KRVector{100, 64, 230}));
    EXPECT_EQ(back.Fields().vInnerColorStart, (KRVector{120, 16, 16}));
    const CPolyLineFX& fill = fx->BossBarFill();
    EXPECT_NEAR(VectorMagnitude(fill.Fields().vEndPos - fill.Fields().vStartPos), c.fill, 1e-4f);
    EXPECT_EQ(fill.IsCanvasShown(), c.fill > 0.1f);
    EXPECT_EQ(fill.Fields().vInnerColorStart, (KRVector{32, 220, 32}));
  }
  // Moving less than 2 units keeps the ribbons as they were built; more rebuilds them. A
  // quantity that hides the bar hides both ribbons.
  mgr.RemoveAll();
  CCharacterFX* fx = MakeCharacter(guard);
  CharacterFXMessage m = Sub(guard, CFX_BOSS_QUANTITY);
  m.value = 80;
  Send(m);
  Step(1.0f / 60);
  client.Find(guard)->pos.z += 1.5f;
  Step(1.0f / 60);
  EXPECT_EQ(fx->BossBarBackground().Fields().vStartPos.z, 170.0f);
  client.Find(guard)->pos.z += 1.5f;
  Step(1.0f / 60);
  EXPECT_NEAR(fx->BossBarBackground().Fields().vStartPos.z, 173.0f, 0.01f);
  m.value = 200;
  Send(m);
  Step(1.0f / 60);
  EXPECT_FALSE(fx->BossBarBackground().IsCanvasShown());
  EXPECT_FALSE(fx->BossBarFill().IsCanvasShown());
}

// A line whose file is a sound number shows its subtitle for this speaker at the character
// (no place and radius 10000, played everywhere, while a cinematic camera is live); it goes
// when the line ends or the effect does, and another speaker's subtitle is left alone.
TEST_F(CharacterFXTest, TheDialoguesSubtitle) {
  host.soundDuration = 3.5f;
  CCharacterFX* fx = MakeCharacter(guard);
  auto say = [&](const char* file, float radius) {
    CharacterFXMessage m = Sub(guard, CFX_LIP_SYNC);
    std::snprintf(m.sound, sizeof m.sound, "%s", file);
    m.radius = radius;
    Send(m);
  };
  say("Voice\\4002.wav", 500);
  ASSERT_TRUE(host.subtitle.shown);
  EXPECT_EQ(host.subtitle.id, 4002);
  EXPECT_EQ(host.subtitle.speaker, fx);
  EXPECT_EQ(host.subtitle.position, (KRVector{100, 0, 200}));
  EXPECT_EQ(host.subtitle.range, 500.0f);
  EXPECT_EQ(host.subtitle.duration, 3.5f);
  EXPECT_TRUE(fx->IsSubtitleShown());
  ASSERT_EQ(host.clientSounds.size(), 1u);
  EXPECT_EQ(host.clientSounds[0].priority, 2);
  EXPECT_FALSE(host.clientSounds[0].local);
  EXPECT_EQ(host.clientSounds[0].position, (KRVector{100, 0, 200}));

  // The line ends: its subtitle goes.
  const HSOUNDDE line = fx->NodeController().Control(1).sound;
  client.soundLevels[line] = 0.1f;
  Step(1.0f / 60);
  EXPECT_TRUE(host.subtitle.shown);
  client.soundLevels.erase(line);
  Step(1.0f / 60);
  EXPECT_FALSE(host.subtitle.shown);
  EXPECT_FALSE(fx->IsSubtitleShown());

  host.cinematic = true;
  say("Voice\\4003.wav", 500);
  EXPECT_TRUE(host.clientSounds.back().local);
  EXPECT_EQ(host.clientSounds.back().radius, 10000.0f);
  EXPECT_EQ(host.subtitle.position, (KRVector{0, 0, 0}));
  EXPECT_EQ(host.subtitle.range, 10000.0f);
  host.cinematic = false;

  // Someone else speaks meanwhile: this character's next line does not clear theirs.
  int other = 0;
  host.subtitle.speaker = reinterpret_cast<CSpecialFX*>(&other);
  const int clears = host.subtitleClears;
  say("Voice\\Hello.wav", 500);
  EXPECT_EQ(host.subtitleClears, clears);
  EXPECT_EQ(host.subtitle.id, 4003) << "a file that is no sound number shows nothing";

  say("Voice\\4004.wav", 500);
  ASSERT_EQ(host.subtitle.speaker, fx);
  mgr.RemoveAll();
  EXPECT_FALSE(host.subtitle.shown) << "the effect's end clears it";

  host.interface = false;
  fx = MakeCharacter(guard);
  say("Voice\\4005.wav", 500);
  EXPECT_FALSE(host.subtitle.shown);
  EXPECT_FALSE(fx->IsSubtitleShown());
  EXPECT_EQ(host.clientSounds.back().file, "Voice\\4005.wav") << "the line still plays";
}

// The character's lines through the sound front on a loopback device: the client sound
// manager's plays, lengths and levels as the engine interface passes them on, the warm-up
// held back so that a line is still loading when its subtitle comes up.
class DialogueSoundTest : public CharacterFXTest {
 protected:
  // Plays as the client engine interface does (the handle-out flag added), with the sample
  // levels kept as the client sound manager asks for the lines it places.
  class FrontSounds : public CGameSoundMgr {
   public:
    static constexpr uint32_t kKeepLevels = 0x40000000;
    uintptr_t PlaySound(PlaySoundInfo* info) override {
      audio::SoundRequest r;
      r.flags = info->flags | kKeepLevels | audio::kSoundWriteHandle;
      r.SetFileName(info->fileName);
      r.priority = info->priority;
      r.outer_radius = info->outerRadius;
      r.inner_radius = info->innerRadius;
      r.volume = info->volume;
      r.pitch = info->pitch;
      r.position = {info->position.x, info->position.y, info->position.z};
      return audio::PlaySoundRequest(&r) == audio::kSoundOk ? r.handle : 0;
    }
    KRVector GetObjectPos(ObjectHandle) override { return KRVector{}; }
  };

  void SetUp() override {
    CharacterFXTest::SetUp();
    system_ = MakeLoopbackSoundSystem();
    ASSERT_NE(system_, nullptr);
    audio::ResetSoundFrontForTest();
    audio::SoundWarmup::Instance().ResetForTest();
    audio::SoundCache::Instance().Clear();
    LogRing::Instance().ResetForTest();
    audio::InstallSoundFiles(
        system_.get(),
        [this](const char* path) {
          while (hold_.load()) std::this_thread::yield();
          auto it = files_.find(audio::NormalizeSoundKey(path));
          return it == files_.end() ? std::vector<uint8_t>{} : it->second;
        },
        [this](const char* path) { return files_.count(audio::NormalizeSoundKey(path)) != 0; });
    host.soundMgr = &front_;
    host.soundDurationOf = [](HSOUNDDE sound) {
      float seconds = 0;
      return audio::GetSoundDuration(static_cast<uint32_t>(sound), &seconds) == audio::kSoundOk ? seconds : -1.0f;
    };
    client.soundLevelOf = [](HSOUNDDE sound, float window) {
      return audio::GetVoiceAmplitude(static_cast<uint32_t>(sound), window);
    };
  }
  void TearDown() override {
    hold_ = false;
    CharacterFXTest::TearDown();
    audio::SoundWarmup::Instance().ResetForTest();
    audio::ClearSoundContext();
    audio::ResetSoundFrontForTest();
    audio::SoundCache::Instance().Clear();
  }
  // One frame as the program runs it: the listener update starts the plays whose data has
  // landed, then the effects step.
  void Frame() {
    audio::SetListener(1, nullptr, nullptr);
    Step(1.0f / 60);
  }
  static bool Logged(const char* text) {
    for (const std::string& line : LogRing::Instance().NewestLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  ManualSoundClock clock_;
  std::unique_ptr<audio::SoundSystem> system_;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::atomic<bool> hold_{false};
  FrontSounds front_;
};

// A subtitle shown while its line still loads is timed from its text (2 s for these 21
// characters, short of the line's 2.5 s); once the sound has started, its length times the
// subtitle. A line already in the cache is timed at once, and a file that never decodes leaves
// the text's time, a logged refusal and, when its play expires, no line and no subtitle.
TEST_F(DialogueSoundTest, ASubtitleShownWhileItsLineLoadsIsTimedByTheSound) {
  const std::vector<uint8_t> line = PcmWav(1, 22050, 16, Pcm16Bytes(std::vector<int16_t>(22050 * 5 / 2, 8000)));
  std::vector<uint8_t> cut = line;
  cut.resize(30);  // the header cut short
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool cached;                 // decoded before the line is said
    float shownWith;             // the length the subtitle is shown with
    std::vector<float> timings;  // the lengths handed to it afterwards
  } cases[] = {
      {"a line still loading", line, false, -1, {2.5f}},
      {"a line in the cache", line, true, 2.5f, {}},
      {"a file cut short", cut, false, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio::SoundCache::Instance().Clear();
    host.soundTimings.clear();
    files_["snd/dialogue/4012.wav"] = c.file;
    if (c.cached) {
      audio::WavData decoded;
      ASSERT_TRUE(audio::DecodeWavFile(c.file.data(), c.file.size(), decoded));
      audio::SoundCache::Instance().Insert("snd/dialogue/4012.wav", std::move(decoded));
    }
    CCharacterFX* fx = MakeCharacter(guard);
    hold_ = true;
    CharacterFXMessage m = Sub(guard, CFX_LIP_SYNC);
    std::snprintf(m.sound, sizeof m.sound, "%s", "Snd\\Dialogue\\4012.wav");
    m.radius = 500;
    Send(m);
    ASSERT_TRUE(host.subtitle.shown);
    EXPECT_EQ(host.subtitle.speaker, fx);
    EXPECT_EQ(host.subtitle.duration, c.shownWith);
    for (int i = 0; i < 10; ++i) Frame();  // still loading
    EXPECT_TRUE(host.soundTimings.empty());
    hold_ = false;
    ASSERT_TRUE(audio::SoundWarmup::Instance().WaitIdle(std::chrono::seconds(5)));
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(host.soundTimings, c.timings);
    ASSERT_TRUE(host.subtitle.shown) << "the line plays or still waits";
    EXPECT_EQ(host.subtitle.duration, c.timings.empty() ? c.shownWith : c.timings.back());
    if (c.file.size() < line.size()) {
      clock_.AdvanceMs(3100);
      Frame();
      EXPECT_TRUE(Logged("'Snd\\Dialogue\\4012.wav' play failed: pending expired"));
      EXPECT_FALSE(host.subtitle.shown) << "a line that never plays takes its subtitle";
      EXPECT_EQ(fx->NodeController().ActiveControls(), 1) << "the spinner alone";
    }
    mgr.RemoveAll();
  }
}

// The cord's width: "ZipCord1stWidth" (2) for the local player seen from the eyes, else
// "ZipCord3rdWidth" (40); from the view weapon's "ZipCord" socket in first person, else from
// the character (no gun attached here).
TEST_F(CharacterFXTest, ZipCordWidthsAndStart) {
  const ObjectHandle view = client.AddObject(KRVector{});
  host.viewWeapon = view;
  host.AddSocket(view, "ZipCord", KRVector{1, -2, 10});
  host.camera = KRVector{100, 53, 200};
  struct Case {
    const char* name;
    bool playerFlag, localPlayer, external;
    float firstVar, thirdVar;  // 0: missing
    float width;
    KRVector start;
  } cases[] = {
      {"an AI", false, false, false, 0, 0, 40, {100, 0, 200}},
      {"an AI, width set", false, false, false, 0, 12, 12, {100, 0, 200}},
      {"the player in first person", true, true, false, 0, 0, 2, {101, 51, 210}},
      {"the player, width set", true, true, false, 5, 0, 5, {101, 51, 210}},
      {"the player seen from outside", true, true, true, 0, 0, 40, {100, 0, 200}},
      {"another player", true, false, false, 0, 0, 40, {100, 0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mgr.RemoveAll();
    client.vars.clear();
    if (c.firstVar) client.vars["ZipCord1stWidth"] = c.firstVar;
    if (c.thirdVar) client.vars["ZipCord3rdWidth"] = c.thirdVar;
    client.playerObject = c.localPlayer ? guard : 0;
    host.externalView = c.external;
    CCharacterFX* fx = MakeCharacter(guard, 0, c.playerFlag);
    CharacterFXMessage m = Sub(guard, CFX_ZIPCORD);
    m.point = KRVector{400, 300, 200};
    Send(m);
    Step(1.0f / 60);
    const CPolyLineFX& cord = fx->ZipCord();
    ASSERT_NE(cord.GetObject(), 0u);
    EXPECT_TRUE(cord.IsCanvasShown());
    EXPECT_EQ(cord.Fields().fMaxWidth, c.width);
    EXPECT_EQ(cord.Fields().fMinWidth, 0.0f);
    EXPECT_EQ(cord.Fields().vStartPos, c.start);
    EXPECT_EQ(cord.Fields().vEndPos, (KRVector{400, 300, 200}));
    EXPECT_STREQ(cord.Fields().szTexture, "sfx\\test\\zipcord.dtx");
    EXPECT_EQ(cord.Fields().nNumSegments, 2);
  }
}

// The cigarette sits in the left hand while 0x10 is set and smokes only with 0x20 too; heart
// and sleep puffs rise at their sockets, or above the character without them.
TEST_F(CharacterFXTest, CigaretteAndPuffs) {
  host.AddSocket(guard, "LeftHand", KRVector{90, 40, 210});
  CCharacterFX* fx = MakeCharacter(guard, 0, false, CHARFX_SMOKE);
  Run(1.0f, 1.0f / 60);
  EXPECT_EQ(fx->Cigarette().GetObject(), 0u);
  EXPECT_EQ(Live(SFX_SMOKE), 0) << "smoke without the cigarette makes nothing";
  CharacterFXMessage on = Sub(guard, CFX_CIGARETTE_ON);
  Send(on);
  Step(1.0f / 60);
  const ObjectHandle cig = fx->Cigarette().GetObject();
  ASSERT_NE(cig, 0u);
  const SfxTestClient::Object* o = client.Find(cig);
  EXPECT_EQ(o->file, "Props\\Models\\CigButt_01.abc");
  EXPECT_EQ(o->skin, "Props\\Skins\\CigButt.dtx");
  EXPECT_EQ(o->pos, (KRVector{90, 40, 210}));
  EXPECT_GE(Live(SFX_SMOKE), 1);
  host.sockets[guard][0].second.pos = KRVector{95, 42, 205};
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(cig)->pos, (KRVector{95, 42, 205})) << "it follows the hand";
  Send(Sub(guard, CFX_CIGARETTE_OFF));
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(cig)->flags & 0x1u, 0u) << "hidden";

  mgr.RemoveAll();
  Step(1.0f / 60);
  MakeCharacter(guard, 0, false, CHARFX_HEAT);
  Step(1.0f / 60);
  ASSERT_EQ(Live(SFX_SMOKE), 1);
  auto* heart = First<CSpecialFX>(SFX_SMOKE);
  ASSERT_NE(heart, nullptr);
  EXPECT_EQ(client.Find(heart->GetObject())->pos, (KRVector{100, 32, 200})) << "no Heart socket: above the character";
  Run(2.0f, 1.0f / 60);
  EXPECT_LE(Live(SFX_SMOKE), 21) << "a puff every 0.1 to 1 seconds";

  mgr.RemoveAll();
  Step(1.0f / 60);
  host.AddNode(guard, "eyelid", KRVector{100, 62, 203});
  MakeCharacter(guard, 0, false, CHARFX_ASLEEP);
  Step(1.0f / 60);
  auto* sleep = First<CSpecialFX>(SFX_SMOKE);
  ASSERT_NE(sleep, nullptr);
  EXPECT_EQ(client.Find(sleep->GetObject())->pos, (KRVector{100, 77, 203})) << "15 above the eyelid";
}

// An AI carries its flashlight on its own object; the player's character carries none.
TEST_F(CharacterFXTest, TheFlashlightBelongsToAnAi) {
  CCharacterFX* ai = MakeCharacter(guard);
  EXPECT_EQ(ai->Flashlight().GetCharacter(), guard);
  const ObjectHandle hero = AddCharacter(KRVector{});
  CCharacterFX* player = MakeCharacter(hero, 0, true);
  EXPECT_EQ(player->Flashlight().GetCharacter(), 0u);
  host.AddSocket(guard, "LeftHand", KRVector{90, 40, 210});
  client.Find(guard)->userFlags = 0x400000;
  Step(1.0f / 60);
  EXPECT_TRUE(ai->Flashlight().IsOn());
  EXPECT_EQ(host.aiFlashlights.size(), 1u);
}

}  // namespace
}  // namespace drev::test
