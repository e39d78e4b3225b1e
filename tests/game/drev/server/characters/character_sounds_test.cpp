// A character's sounds, over the real player (a character of the player fixture): the
// sound set lookup (Name, then Nationality, then Sex; the special sets by mission and
// level), the dialogue kinds' rules, the lip-sync message, splashes, footsteps (the surface
// underfoot, the noise record, footprints, the vehicle's sound) and the ladder's footstep. Built into the player's test binary, whose fixture carries the voices.
#include <algorithm>

#include "drev/server/characters/character_sound_sets.h"
#include "drev/server/objects/cinematic_camera.h"
#include "drev/server/object_messages.h"
#include "drev/server/characters/speaker.h"
#include "game/drev/server/player/player_fixture.h"

namespace drev::test {
namespace {

void Identify(PlayerFixture& f, const char* modelAndStyle) {
  f.Send(MID_PLAYER_IDENTITY_UPDATE, [&](IKRMessage* m) {
    PlayerIdentityBody id;
    std::snprintf(id.modelAndStyle, sizeof id.modelAndStyle, "%s", modelAndStyle);
    WritePlayerIdentity(m, id);
  });
}

TEST(CharacterSoundTest, TheVoiceComesFromTheMostSpecificTagThatHasTheKind) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* model;
    int32_t kind;
    std::vector<std::string> allowed;  // empty: no sound
  } cases[] = {
      {"Crier,Plain", CSK_DEATH, {"Snd\\CrierDeath.wav"}},
      {"Crier,Plain", CSK_PAIN, {"Snd\\NorthPain0.wav", "Snd\\NorthPain1.wav"}},
      {"Crier,Plain", CSK_BARK, {"Snd\\HerBark.wav"}},
      {"Crier,Plain", CSK_SEARCH, {}},
      // Without a nationality the name's tag is the only one asked.
      {"Loner,Plain", CSK_PAIN, {}},
      {"Player,Plain", CSK_PAIN, {}},
  };
  for (const Case& c : cases) {
    Identify(f, c.model);
    for (int draw = 0; draw < 6; ++draw) {
      const char* sound = GetCharacterSound(p, c.kind);
      if (c.allowed.empty()) {
        EXPECT_EQ(sound, nullptr) << c.model << " " << c.kind;
      } else {
        ASSERT_NE(sound, nullptr) << c.model << " " << c.kind;
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), sound), c.allowed.end()) << sound;
      }
    }
  }
  EXPECT_EQ(GetCharacterSound(nullptr, CSK_PAIN), nullptr);
  EXPECT_EQ(GetCharacterSound(p, CSK_COUNT), nullptr);
  EXPECT_EQ(GetSoundPriority(CSK_PATROL), 5);
  EXPECT_EQ(GetSoundPriority(CSK_SEE_BODY), 5);
  EXPECT_EQ(GetSoundPriority(CSK_PAIN), 3);
  EXPECT_EQ(GetSoundPriority(CSK_TICKET), 3);
}

TEST(CharacterSoundTest, SomeModelsSpeakWithASpecialSetOnSomeMissions) {
  struct Case {
    int32_t model, style, mission, level, set;
  } cases[] = {{27, 12, 12, 0, 39}, {27, 12, 12, 1, 40}, {27, 12, 18, 3, 38}, {27, 0, 5, 5, 38}, {27, 14, 1, 1, 41},
               {14, 0, 16, 2, 38}, {14, 0, 16, 1, 14}, {15, 0, 18, 3, 38}, {15, 0, 18, 4, 15}, {3, 12, 12, 0, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(SoundSetModel(c.model, c.style, c.mission, c.level), c.set)
        << c.model << "/" << c.style << " on " << c.mission << "." << c.level;
  }
}

TEST(CharacterSoundTest, DialogueKindsFollowTheirRules) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  // Lip sync in single player: the clients get sub-id 2 with the line, the server's copy
  // plays silently.
  f.engine.sent.clear();
  ASSERT_TRUE(p->PlayDlgSnd("Snd\\Line.wav", 4));
  EXPECT_EQ(p->DialogueKind(), 4);
  bool lipSync = false;
  for (const Sent* m : f.engine.Of(MID_EFFECT_MESSAGE)) {
    GameBodyView r = m->Body();
    CharacterFXMessage fx;
    if (ReadCharacterFXMessage(r, &fx) && fx.subId == CFX_LIP_SYNC) lipSync = std::string(fx.sound) == "Snd\\Line.wav";
  }
  EXPECT_TRUE(lipSync);
  p->StopDialogue();
  EXPECT_EQ(p->DialogueKind(), 0);
  EXPECT_EQ(p->DialogueSound(), 0u);

  // Chatter: at most two lines at once over all characters.
  ObjectCreateStruct ocs;
  auto* a = AsPlayerObj(f.engine.CreateObject(&CPlayerObj_ClassRecord, &ocs));
  auto* b = AsPlayerObj(f.engine.CreateObject(&CPlayerObj_ClassRecord, &ocs));
  ASSERT_TRUE(a && b);
  const int before = ChatterLinesPlaying();
  EXPECT_TRUE(p->PlayDlgSnd("Snd\\Chat0.wav", 5));
  EXPECT_TRUE(a->PlayDlgSnd("Snd\\Chat1.wav", 5));
  EXPECT_FALSE(b->PlayDlgSnd("Snd\\Chat2.wav", 5));
  EXPECT_EQ(ChatterLinesPlaying(), before + 2);
  a->KillDlgSnd();
  EXPECT_TRUE(b->PlayDlgSnd("Snd\\Chat2.wav", 5));
  p->KillDlgSnd();
  b->KillDlgSnd();
  EXPECT_EQ(ChatterLinesPlaying(), before);

  // A dead character only plays kind 2; empty lines play nothing.
  p->Destructible().SetHitPoints(1);
  DamageRecord kill;
  kill.damageType = 7;
  kill.amount = 1000;
  kill.Send(p, p->GetHandle(), 0);
  ASSERT_TRUE(p->Destructible().IsDead());
  EXPECT_FALSE(p->PlayDlgSnd("Snd\\Line.wav", 4));
  EXPECT_TRUE(p->PlayDlgSnd("Snd\\Gasp.wav", 2));
  EXPECT_FALSE(p->PlayDlgSnd("", 2));
}

TEST(CharacterSoundTest, SplashesMarkTheWayIntoAndOutOfLiquidAndALadderStepIsSurface200) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  auto splashes = [&](const char* file) { return std::count(f.engine.sounds.begin(), f.engine.sounds.end(), file); };
  f.Update();
  p->SetInLiquid();
  f.Update();
  EXPECT_EQ(splashes("Chars\\Snd\\splash2.wav"), 1);
  p->SetInLiquid();
  f.Update();
  EXPECT_EQ(splashes("Chars\\Snd\\splash2.wav"), 1) << "staying in plays nothing";
  f.Update();
  EXPECT_EQ(splashes("Chars\\Snd\\splash1.wav"), 1);

  p->SetOnLadder();
  p->SetInLiquid();
  p->PlayFootstep(true);
  EXPECT_EQ(p->GetFootstepSoundInfo().surface, 200u);
  EXPECT_FLOAT_EQ(p->GetFootstepSoundInfo().time, drev::compat::GetGameTime());
}

// A step on the polygon underfoot (surface 0, "Tiles": half the noise, footprints that last
// 1.5 s, sounds for each foot and for the motorcycle): the noise record takes the walking
// volume times the surface's factor, a footprint lies where the player stands until its time
// is up, and the sound is the foot's (an animation key's "1" the right foot), or the vehicle's
// while riding. With nothing underfoot nothing changes.
TEST(CharacterSoundTest, AFootstepTakesTheSurfaceUnderfootAndLeavesFootprintsThatFade) {
  GameDataFiles files = PlayerEngine::Files();
  files["Attributes\\Surface.txt"] +=
      "[Surface5]\nName = \"Tiles\"\nId = 0\nMoveNoiseMod = 0.5\nRtFootPrintSpr = \"Sprites\\StepR.spr\"\n"
      "LtFootPrintSpr = \"Sprites\\StepL.spr\"\nFootPrintLifetime = 1.5\n";
  // Each sound twice: a step picks one of two at random.
  for (const char* key : {"RtFootSnd1 = \"Snd\\TileR.wav\"", "RtFootSnd2 = \"Snd\\TileR.wav\"",
                          "LtFootSnd1 = \"Snd\\TileL.wav\"", "LtFootSnd2 = \"Snd\\TileL.wav\"",
                          "MotorcycleSnd1 = \"Snd\\TileBike.wav\"", "MotorcycleSnd2 = \"Snd\\TileBike.wav\""})
    files["Attributes\\Surface.txt"] += std::string(key) + "\n";
  PlayerFixture f(0, files);
  CollisionInfo under;
  under.poly = 7;
  f.engine.standingOn = [&](ObjectHandle) { return under; };
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  const ObjectHandle self = p->GetHandle();
  auto played = [&](const char* file) { return std::count(f.engine.sounds.begin(), f.engine.sounds.end(), file); };

  p->PlayFootstep(true);
  EXPECT_EQ(p->GetFootstepSoundInfo().surface, 0u);
  EXPECT_FLOAT_EQ(p->GetFootstepSoundInfo().volume, 0.5f * 0.5f) << "walking volume x the surface's noise";
  ASSERT_EQ(p->Footprints().size(), 1u);
  EXPECT_FLOAT_EQ(p->Footprints()[0].lifetime, 1.5f);
  EXPECT_EQ(p->Footprints()[0].position, f.Pos());
  EXPECT_EQ(played("Snd\\TileL.wav"), 1);
  p->PlayFootstep(false);
  EXPECT_EQ(played("Snd\\TileR.wav"), 1);
  f.engine.SetObjectUserFlags(self, f.engine.GetObjectUserFlags(self) | 0x400u);  // on the motorcycle
  p->PlayFootstep(false);
  EXPECT_EQ(played("Snd\\TileBike.wav"), 1);
  EXPECT_EQ(played("Snd\\TileR.wav"), 1);
  f.engine.SetObjectUserFlags(self, f.engine.GetObjectUserFlags(self) & ~0x400u);
  EXPECT_EQ(p->Footprints().size(), 3u);

  // The footprints fade: gone once their 1.5 s are over.
  for (int i = 0; i < 20; ++i) f.Update(0.05f);
  EXPECT_EQ(p->Footprints().size(), 3u);
  for (int i = 0; i < 12; ++i) f.Update(0.05f);
  EXPECT_TRUE(p->Footprints().empty());

  // Nothing underfoot: the record keeps its last step.
  under.poly = INVALID_HPOLY;
  drev::compat::SetGameTime(9.0f);
  const float last = p->GetFootstepSoundInfo().time;
  p->PlayFootstep(true);
  EXPECT_FLOAT_EQ(p->GetFootstepSoundInfo().time, last);
  EXPECT_TRUE(p->Footprints().empty());

  under.poly = 7;
  // From the animation's key: a second argument "1" is foot 0, the right foot's sounds; any
  // other (or none) foot 1, the left's.
  struct Key {
    std::vector<std::string> words;
    const char* sound;
  };
  const Key keys[] = {{{"FOOTSTEP_KEY", "1"}, "Snd\\TileR.wav"},
                      {{"FOOTSTEP_KEY", "2"}, "Snd\\TileL.wav"},
                      {{"footstep_key"}, "Snd\\TileL.wav"}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.words.size() > 1 ? k.words[1] : "no foot");
    f.engine.sounds.clear();
    std::vector<std::string> words = k.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ArgList args{argv.data(), static_cast<int32_t>(argv.size())};
    p->HandleEngineMessage(MID_MODELSTRINGKEY, &args, 0);
    ASSERT_EQ(f.engine.sounds.size(), 1u);
    EXPECT_EQ(f.engine.sounds[0], k.sound);
  }
}

TEST(CharacterSoundTest, ASpeakerSpeaksThroughTheSpeakerPathAndNeitherShowsNorBlocks) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  world.Add("Speaker", "Voice01", {200, 50, 50}).Real("SoundRadius", 700);
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* player = f.Enter();
  ASSERT_NE(player, nullptr);
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  f.engine.FindNamedObjects("Voice01", list, nullptr, 1);
  ASSERT_EQ(list.count, 1u);
  auto* speaker = dynamic_cast<Speaker*>(f.engine.HandleToObject(found[0]));
  ASSERT_NE(speaker, nullptr);
  EXPECT_FLOAT_EQ(speaker->SoundRadius(), 700.0f);
  EXPECT_EQ(f.engine.GetObjectFlags(speaker->GetHandle()) & (0x1u | 0x2000u | 0x20000u), 0u);
  // A voice only: a shot that reaches it does nothing.
  const float hitPoints = speaker->Destructible().GetHitPoints();
  DamageRecord shot;
  shot.damageType = 2;
  shot.damager = player->GetHandle();
  shot.amount = 1000;
  shot.Send(player, speaker->GetHandle(), 0);
  EXPECT_FLOAT_EQ(speaker->Destructible().GetHitPoints(), hitPoints);
  EXPECT_FALSE(speaker->Destructible().IsDead());
  f.engine.sent.clear();
  ASSERT_TRUE(speaker->PlayDlgSnd("Snd\\Announce.wav", 4));
  int speakerLines = 0, lipSync = 0;
  for (const Sent* m : f.engine.Of(MID_EFFECT_MESSAGE)) {
    GameBodyView r = m->Body();
    CharacterFXMessage fx;
    if (!ReadCharacterFXMessage(r, &fx)) continue;
    speakerLines += fx.subId == CFX_SPEAKER_DIALOGUE && std::string(fx.sound) == "Snd\\Announce.wav" && fx.radius == 700.0f;
    lipSync += fx.subId == CFX_LIP_SYNC;
  }
  EXPECT_EQ(speakerLines, 1);
  EXPECT_EQ(lipSync, 0);

  // A scripted line with the dialogue window names its speaker by the text given, else by the
  // character's display name, of which a speaker has none (its level name is not shown).
  struct Window {
    const char* text;
    const char* speaker;
  };
  for (const Window& w : {Window{nullptr, ""}, Window{"Announcer", "Announcer"}}) {
    SCOPED_TRACE(w.speaker);
    CDialogueWindow::Instance().Term();
    CDialogueWindow::Instance().Init();
    f.engine.sent.clear();
    ASSERT_TRUE(speaker->PlayDialogue("Snd\\Announce.wav", 0, true, 0, w.text, "4006 4007"));
    const auto shown = f.engine.Of(MID_DECISION);
    ASSERT_EQ(shown.size(), 1u);
    std::unique_ptr<IKRMessage, void (*)(IKRMessage*)> m(shown[0]->Reader(), [](IKRMessage* r) { r->Release(); });
    DecisionBody body;
    ReadDecision(m.get(), &body);
    EXPECT_STREQ(body.speaker, w.speaker);
  }
  // The window forgets a speaker that goes away while it owns the window.
  EXPECT_EQ(CDialogueWindow::Instance().OwnerCharacter(), speaker->GetHandle());
  f.engine.RemoveObject(speaker->GetHandle());
  f.engine.FlushPendingFrees();
  EXPECT_EQ(CDialogueWindow::Instance().OwnerCharacter(), 0u);
  CDialogueWindow::Instance().Term();
}

}  // namespace
}  // namespace drev::test
