// The arenas: the two boss fights, each in a small hall of its own. In the ring a boxer takes
// the player on, with its strength on the boss meter; a hit lowers it, and its defeat turns
// the ring's lamp off. On the stage a singer sings while henchmen step in through the pads,
// and the blasts along the wall go off after every line it sings; a trigger cuts the power.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/audio/wav_writer.h"
#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"
#include "support/game_shared/ai_data_writer.h"

namespace drev::test {
namespace {

constexpr const char* kSongFile = "Snd/ArenaSong.wav";

// The boxer's ring: the player at one end, the boxer a few steps away; no navigation, so when
// it cannot walk up it throws instead. Its defeat turns the ring's lamp off.
std::string RingWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {512, 256, 640}, {256, 40, 96});
    DemoHallFinish(w, hall);
    // The player starts in it: the pistol in hand.
    w.AddObject(DemoObject("Trigger", "RingCorner", {256, 40, 96},
                           {PropVector("Dims", 40, 40, 40), PropString("TargetName1", "Player"),
                            PropString("MessageName1", "ACQUIREWEAPON DemoPistol,DemoRounds")}));
    // A bell over the boxer that strikes it (a light blow, but every blow counts the same), and
    // a line of triggers a step ahead of the start each ringing it ten times: enough blows to
    // bring it down on any difficulty.
    w.AddObject(DemoObject("Explosion", "RingBell", {256, 60, 320},
                           {PropString("ImpactFXName", "DemoBlastFX"), PropFloat("DamageRadius", 120, 3),
                            PropFloat("MaxDamage", 1, 3), PropString("DamageType", "MELEE"),
                            PropBool("RemoveWhenDone", false)}));
    for (int t = 0; t < 6; ++t) {
      std::vector<PropSpec> rings = {PropVector("Dims", 120, 40, 4)};
      for (int i = 1; i <= 10; ++i) {
        rings.push_back(PropString("TargetName" + std::to_string(i), "RingBell"));
        rings.push_back(PropString("MessageName" + std::to_string(i), "ON"));
      }
      w.AddObject(DemoObject("Trigger", "RingStep0" + std::to_string(t), {256, 40, 130.0f + 4 * t}, rings));
    }
    // Its fists (the first and, for the slam, the third weapon) and a grenade between them. It
    // stands within a punch of the start, so its first blows land before the bell brings it down.
    w.AddObject(DemoObject("AI_BAD_Partner", kDemoArenaBoxerName, {256, 40, 220},
                           {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("ModelStyle", "Default"),
                            PropString("RightHand", kDemoArenaFistName), 
                            // Seeing the player starts no attack of the guards' kind: the fight is its own.
                            PropString("ISE", "Nothing"), PropString("ISE1st", "Nothing"), PropString("GSE", "Nothing"),
                            PropString("GSE1st", "Nothing"), PropString("LeftHand", "DemoGrenade"),
                            PropString("Head", kDemoArenaFistName),
                            PropString("Initial", "SCOT-BOX DEFEAT=(msg HallLamp0 OFF)")}));
    return w.WorldBytes();
  }();
  return bytes;
}

// The singer's stage: the singer at the far end, two henchmen waiting out of sight behind the
// back wall, two pads on the floor, two blasts along the side walls, the power node with its
// switch, and a trigger by the start that cuts the power.
std::string StageWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {640, 256, 768}, {320, 40, 96});
    // The henchmen's room behind the stage's far wall.
    AddDemoHallShell(hall.main.brushes, l, {0, 0, 800}, {640, 256, 1000});
    hall.max.z = 1000;
    DemoHallFinish(w, hall);
    w.AddObject(DemoObject("AI_BAD_Mentor", kDemoArenaSingerName, {320, 40, 640},
                           {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("ModelStyle", "Default"),
                            PropString("RightHand", kDemoArenaSwordName),
                            PropString("Initial", "TARGETPLAYER;INGE-SING HENCHMEN=StageHand TELEPORTERS=StagePad "
                                                  "EXPLOSIONS=StageBlast")}));
    for (int i = 0; i < 2; ++i) {
      const std::string n = "0" + std::to_string(i);
      w.AddObject(DemoObject("AI_BAD_WinterGuard", "StageHand" + n, {200.0f + 240 * i, 40, 900},
                             {PropString("ModelStyle", "Default"), PropString("RightHand", kDemoArenaPopgunName)}));
      w.AddObject(DemoObject("TeleportPoint", "StagePad" + n, {160.0f + 320 * i, 40, 360}));
      w.AddObject(DemoObject("Explosion", "StageBlast" + n, {40.0f + 560 * i, 60, 560},
                             {PropString("ImpactFXName", "DemoBlastFX"), PropFloat("DamageRadius", 60, 3),
                              PropFloat("MaxDamage", 1, 3), PropString("DamageType", "EXPLODE"),
                              PropBool("RemoveWhenDone", false)}));
    }
    // The power switch on the east wall, which turns the power back on; the singer's node
    // faces it.
    const KRVector k{632, 64, 700};
    RenderModelSpec button;
    button.name = "StageSwitch";
    button.brushes.AddBrush(LookedBox({k.x - 3, k.y - 8, k.z - 8}, {k.x + 3, k.y + 8, k.z + 8}, l.stage));
    w.AddModel(std::move(button));
    w.AddObject(DemoObject("Switch", "StageSwitch", k,
                           {PropVector("MoveDir", 1, 0, 0), PropString("OnTriggerTarget", kDemoArenaSingerName),
                            PropString("OnTriggerMessage", "POWERON")}));
    w.AddObject(DemoObject("AINode", "powernode", {580, 20, 700},
                           {PropRotation("Rotation", 0, 1.5707963f, 0), PropString("UseObject", "StageSwitch")}));
    // The stage's far half, one volume, for the singer's walk to its switch; the near half,
    // where the player stands, has none, so the singer cannot walk up to the player and sings.
    RenderModelSpec volume;
    volume.name = "StageVolume";
    volume.brushes.AddBrush(LookedBox({16, 0, 480}, {624, 128, 752}, l.stone));
    w.AddModel(std::move(volume));
    w.AddObject(DemoObject("AIVolume", "StageVolume", {320, 64, 616}));
    // A line across the middle of the singer's half, well inside its volume, that the player
    // walking up crosses (it sends nothing).
    w.AddObject(DemoObject("Trigger", kDemoArenaStageReachName, {320, 40, 620}, {PropVector("Dims", 320, 40, 8)}));
    w.AddObject(DemoObject("Trigger", "StagePowerCut", {320, 40, 200},
                           {PropVector("Dims", 120, 40, 24), PropString("TargetName1", kDemoArenaSingerName),
                            PropString("MessageName1", "POWEROFF")}));
    return w.WorldBytes();
  }();
  return bytes;
}

std::vector<std::pair<std::string, std::string>> ArenaFiles() {
  std::vector<std::pair<std::string, std::string>> files = {
      {"chars/models/Partner_Default.abc", WriteModelFile(DemoGuardModel())},
      {"chars/models/Mentor_Default.abc", WriteModelFile(DemoGuardModel())},
      // The boxer in red, the singer in gold.
      DemoSkinFile("Partner_Default", 190, 40, 40), DemoSkinFile("Partner_Default_head", 214, 170, 132),
      DemoSkinFile("Mentor_Default", 220, 180, 60), DemoSkinFile("Mentor_Default_head", 214, 170, 132)};
  // The sung line: a second and a half of a rising tone.
  std::vector<int16_t> song(22050 * 3 / 2);
  for (size_t i = 0; i < song.size(); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    song[i] = static_cast<int16_t>(7000 * std::sin(6.2831853 * (330 + 120 * t) * t));
  }
  const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(song));
  files.push_back({kSongFile, std::string(wav.begin(), wav.end())});
  return files;
}

void ArenaButes(DemoButes& b) {
  // The boxer's punch: a light blow that reaches the start from where it stands.
  const int ammo = NextRecordNumber(b.weapons, "Ammo");
  b.weapons.Tag("Ammo" + std::to_string(ammo))
      .Str("Name", "ArenaKnuckle")
      .Num("Type", 0)
      .Num("InstDamage", 4)
      .Num("InstDamageType", 13);
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoArenaFistName)
      .Numbered("AmmoName", {"ArenaKnuckle"})
      .Num("InfiniteAmmo", 1)
      .Num("VectorsPerRound", 1)
      .Num("Range", 160)
      .Num("AniType", 3);
  // The henchmen's pistols: the guards' in look and rate, their shots light enough that the
  // player lives through the fight.
  AddDemoGuardPistol(b.weapons, kDemoArenaPopgunName, "ArenaPellet", 3);
  // The singer's sword: a heavier blow at closer range.
  b.weapons.Tag("Ammo" + std::to_string(NextRecordNumber(b.weapons, "Ammo")))
      .Str("Name", "ArenaEdge")
      .Num("Type", 0)
      .Num("InstDamage", 8)
      .Num("InstDamageType", 13);
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoArenaSwordName)
      .Numbered("AmmoName", {"ArenaEdge"})
      .Num("InfiniteAmmo", 1)
      .Num("VectorsPerRound", 1)
      .Num("Range", 110)
      .Num("AniType", 3);
  // Both on the guard's skeleton (record 1).
  AddDemoModelRecord(b.models, "Partner", 1, 120, 500);
  AddDemoModelRecord(b.models, "Mentor", 1, 90, 500);
  b.sounds.Tag("Mentor").Numbered("IngeSing", {"Snd\\ArenaSong.wav"});
  AITemplateSpec boxer{"AI_BAD_Partner"};
  boxer.hitPoints = 500;
  AITemplateSpec singer{"AI_BAD_Mentor"};
  singer.hitPoints = 500;
  AddDemoAITemplates(b, {boxer, singer});
}

}  // namespace

DemoLevel DemoArenaLevel() {
  return {kDemoArenaWorldName, "the boxer boss", 5400, &RingWorldBytes, &ArenaFiles, &ArenaButes, nullptr};
}

DemoLevel DemoArenaStageLevel() {
  return {kDemoArenaStageWorldName, "the singer boss", 5450, &StageWorldBytes, nullptr, nullptr, nullptr};
}

}  // namespace drev::test
