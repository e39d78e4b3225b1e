// The drill hall: one AI command object of every kind, each beside the soldier it is written
// for, and four triggers across the way north of the start. Each trigger hands its soldiers
// the commands of its row of command objects, in the command text each object writes; the
// soldiers stand with their senses off ("SENSES FALSE"), so what they do is what they are told.
// Before the last row a trigger fells a comrade, whose body the last row has the walker check.
// Behind a wall across the hall a good guard and a bad soldier of the German kind meet and
// fight, out of the player's sight. The goal markers and a node line stand in the hall too.
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "support/assets/dtx_writer.h"
#include "support/demo/demo_levels.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/world/model_writer.h"

namespace drev::test {
namespace {

constexpr float kFacingStart = 3.14159265f;  // yaw toward the start (-z)
constexpr const char* kBrain = "CommandsBrain";

// Where the drill's nodes stand (y 20: on the floor under a soldier's middle).
constexpr KRVector kPostA{120, 20, 300}, kPostB{120, 20, 560}, kPostC{300, 20, 560};
constexpr KRVector kPanicPost{900, 20, 580}, kCoverPost{700, 20, 580}, kVantagePost{820, 20, 300};
constexpr KRVector kUsePost{200, 20, 380}, kPickupPost{380, 20, 380}, kBackupPost{560, 20, 380};
constexpr KRVector kAssassinPost{740, 20, 380}, kCornerPost{600, 20, 600};
// Where the rows' triggers lie across the way (z).
constexpr float kRowZ[] = {180, 240, 300, 340};

// The soldiers of the drill in a row across the hall, west to east.
constexpr const char* kDrill[] = {kDemoCommandsWalker, kDemoCommandsLooker,   kDemoCommandsSleeper,
                                  kDemoCommandsKnocked, kDemoCommandsDazed,   kDemoCommandsDancer,
                                  kDemoCommandsTalker, kDemoCommandsFollower, kDemoCommandsWary,
                                  kDemoCommandsSearcher};

// A command object: its kind (the object is named "Cmd" and the kind without "AICmd") and its
// properties.
struct Command {
  const char* kind;
  std::vector<PropSpec> props;
};

// The three rows, one command object per soldier each, in the order of kDrill.
std::vector<Command> Row(int row) {
  switch (row) {
    case 0:
      return {{"AICmdGoto", {PropString("Node1", "CmPostA"), PropString("Node2", "CmPostB")}},
              {"AICmdLookAt", {PropVector("Position", 512, 40, 96)}},
              {"AICmdDrowsy", {}},
              {"AICmdGetBackup", {PropString("Node", "CmBackupPost")}},
              {"AICmdFlee", {PropString("Danger", "Player")}},
              {"AICmdAnimate", {PropString("Animation", "GuardLookLeft")}},
              {"AICmdTalk", {PropString("Face", "Player"), PropFloat("FaceTime", 2, 3)}},
              {"AICmdFollow", {}},
              {"AICmdAware", {}},
              {"AICmdSearch", {}}};
    case 1:
      return {{"AICmdTail", {PropString("Node1", "CmPostB"), PropString("Node2", "CmPostC"),
                             PropString("Node3", "CmPostA")}},
              {"AICmdInvestigate", {PropString("Enemy", "Player"), PropVector("Position", 512, 40, 200)}},
              {"AICmdPanic", {PropString("Node", "CmPanicPost")}},
              {"AICmdDistress", {}},
              {"AICmdAttackFromCover", {PropString("Node", "CmCornerPost")}},
              {"AICmdCover", {PropString("Node", "CmCoverPost")}},
              {"AICmdFollowFootprint", {}},
              {"AICmdIdle", {}},
              {"AICmdDraw", {}},
              {"AICmdCharge", {PropFloat("AttackDist", 200, 3), PropFloat("StopDist", 100, 3)}}};
    default:
      return {{"AICmdUseObject", {PropString("Node", "CmUsePost")}},
              {"AICmdPickupObject", {PropString("Node", "CmPickupPost")}},
              {"AICmdUnconscious", {PropFloat("Time", 2, 3)}},
              {"AICmdAssassinate", {PropString("Node", "CmAssassinPost")}},
              {"AICmdStunned", {}},
              {"AICmdAttackFromVantage", {}},
              {"AICmdAttackFromView", {PropString("Node", "CmViewPost")}},
              {"AICmdAttackOnSight", {}},
              {"AICmdAttackProp", {PropString("Prop", kDemoCommandsCrateName)}},
              {"AICmdChase", {}}};
  }
}

// The command text of a row's object, as the object writes it from the properties above
// (each kind's defaults where the object leaves a property out; without its closing blank).
std::vector<std::string> RowTexts(int row) {
  switch (row) {
    case 0:
      return {"GOTO PTS=CmPostA,CmPostB, FACE=TRUE LOOP=FALSE",
              "LOOKAT POSITION=512.0 40.0 96.0",
              "DROWSY",
              "GETBACKUP DEST=CmBackupPost MOVE=2",
              "FLEE DANGER=Player",
              "ANIMATE ANIM=GuardLookLeft LOOP=FALSE",
              "TALK FACE=Player FACETIME=2.000000 MOOD=0",
              "FOLLOW RANGE=100.000000 RANGETIME=0.250000 MOVE=2",
              "AWARE",
              "SEARCH ENGAGE=FALSE FACE=TRUE PAUSE=FALSE"};
    case 1:
      return {"TAIL PTS=CmPostB,CmPostC,CmPostA,",
              "INVESTIGATE SEARCH=FALSE POSITION=512.0 40.0 200.0 ENEMY=Player SENSETYPE=0",
              "PANIC DEST=CmPanicPost CANACTIVATE=FALSE",
              "DISTRESS CANACTIVATE=FALSE",
              "ATTACKFROMCOVER RETRIES=0 NODE=CmCornerPost",
              "COVER RETRIES=0 NODE=CmCoverPost",
              "FOLLOWFOOTPRINT SEARCH=FALSE",
              "IDLE",
              "DRAW",
              "CHARGE ATTACKDIST=200.000000 YELLDIST=0.000000 STOPDIST=100.000000"};
    default:
      return {"USEOBJECT DEST=CmUsePost MOVE=2",
              "PICKUPOBJECT DEST=CmPickupPost MOVE=2",
              "UNCONSCIOUS AWARE=TRUE TIME=2.000000",
              "ASSASSINATE DEST=CmAssassinPost IGNOREVIS=TRUE, MOVE=2",
              "STUNNED",
              "ATTACKFROMVANTAGE",
              "ATTACKFROMVIEW DEST=CmViewPost",
              "ATTACKONSIGHT CHASEDELAY=0.000000",
              std::string("ATTACKPROP PROP=") + kDemoCommandsCrateName,
              "CHASE"};
  }
}

ObjectSpec Node(const char* name, KRVector at, std::vector<PropSpec> props = {}) {
  return DemoObject("AINode", name, at, [&] {
    std::vector<PropSpec> p = {PropRotation("Rotation", 0, kFacingStart, 0)};
    p.insert(p.end(), props.begin(), props.end());
    return p;
  }());
}

void AddVolume(RenderWorldBuilder& w, const DemoLooks& l, const char* name, KRVector a, KRVector b,
               std::vector<PropSpec> more = {}) {
  RenderModelSpec model;
  model.name = name;
  model.brushes.AddBrush(LookedBox(a, b, l.stone));
  w.AddModel(std::move(model));
  w.AddObject(DemoObject("AIVolume", name, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, std::move(more)));
}

std::string CommandsWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1024, 256, 1024}, {512, 80, 96});
    // The wall across the hall, whole: the back room's two see neither the player nor the drill.
    hall.main.brushes.AddBrush(LookedBox({0, 0, 640}, {1024, 256, 672}, l.wall));
    DemoHallFinish(w, hall);
    AddVolume(w, l, "AIVolumeCommandsFront", {0, 0, 0}, {1024, 128, 640}, {PropString("ViewNode1", "CmViewPost")});
    AddVolume(w, l, "AIVolumeCommandsBack", {0, 0, 672}, {1024, 128, 1024});

    // The drill: the soldiers in a row across the hall, their command objects behind them.
    for (size_t i = 0; i < std::size(kDrill); ++i) {
      const float x = 80.0f + 96.0f * static_cast<float>(i);
      w.AddObject(DemoObject("AI_BAD_WinterGuard", kDrill[i], {x, 40, 470},
                             {PropRotation("Rotation", 0, kFacingStart, 0), PropString("Brain", kBrain),
                              PropString("ModelStyle", "Default"), PropString("RightHand", "DemoPistol"),
                              PropString("Initial", "SENSES FALSE")}));
    }
    const std::vector<DemoHandedCommand> handed = DemoCommandsHandedCommands();
    for (const DemoHandedCommand& h : handed) w.AddObject(h.object);
    // The rows' triggers across the way, one after the other north of the start; before the
    // third the comrade between the drill and the wall falls (the last row checks its body).
    for (int row = 0; row < 4; ++row) {
      std::vector<PropSpec> props = {PropVector("Dims", 512, 40, 16)};
      int n = 0;
      for (const DemoHandedCommand& h : handed) {
        if (h.row != row) continue;
        ++n;
        props.push_back(PropString("TargetName" + std::to_string(n), h.soldier));
        props.push_back(PropString("MessageName" + std::to_string(n), h.text));
      }
      w.AddObject(DemoObject("Trigger", kDemoCommandsTriggerNames[row], {512, 40, kRowZ[row]}, props));
    }
    w.AddObject(DemoObject("AI_BAD_WinterGuard", kDemoCommandsVictim, {512, 40, 600},
                           {PropRotation("Rotation", 0, kFacingStart, 0), PropString("Brain", kBrain),
                            PropString("ModelStyle", "Default"), PropString("Initial", "SENSES FALSE")}));
    w.AddObject(DemoObject("Trigger", kDemoCommandsFellName, {512, 40, 275},
                           {PropVector("Dims", 512, 40, 16), PropString("TargetName1", kDemoCommandsVictim),
                            PropString("MessageName1", "DESTROY")}));
    // The nodes the commands name.
    for (const ObjectSpec& n :
         {Node("CmPostA", kPostA), Node("CmPostB", kPostB), Node("CmPostC", kPostC),
          Node("CmPanicPost", kPanicPost, {PropBool("Stand", true), PropFloat("PanicRadius", 1200, 3)}),
          Node("CmCoverPost", kCoverPost,
               {PropBool("1WayStep", true), PropBool("IgnoreCoverDir", true), PropFloat("CoverRadius", 1200, 3),
                PropFloat("CoverTimeout", 999, 3)}),
          Node("CmCornerPost", kCornerPost,
               {PropBool("1WayStep", true), PropBool("IgnoreCoverDir", true), PropFloat("CoverRadius", 1200, 3),
                PropFloat("CoverTimeout", 999, 3)}),
          Node("CmVantagePost", kVantagePost,
               {PropBool("Vantage", true), PropBool("IgnoreVantageDir", true), PropFloat("VantageRadius", 1200, 3)}),
          Node("CmViewPost", {512, 20, 400}),
          Node("CmUsePost", kUsePost, {PropString("UseObject", kDemoCommandsAlarmName)}),
          Node("CmPickupPost", kPickupPost, {PropString("PickupObject", kDemoCommandsPistolName)}),
          Node("CmBackupPost", kBackupPost, {PropString("BackupCmd", "msg CmWary (AWARE)")}),
          Node("CmAssassinPost", kAssassinPost)})
      w.AddObject(n);
    // What the use and pickup nodes name (an alarm box on the west wall, which sounds at its
    // goal marker, and a pistol on the floor), and the prop the attack names.
    w.AddObject(DemoObject("Alarm", kDemoCommandsAlarmName, {200, 60, 340},
                           {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                            PropVector("Scale", 0.5f, 0.5f, 0.5f), PropString("ActivateTarget", "CmGoalAlarm"),
                            PropString("ActivateMessage", "ON")}));
    w.AddObject(DemoObject("WeaponItem", kDemoCommandsPistolName, {380, 4, 410},
                           {PropString("WeaponType", "DemoPistol"), PropFloat("AmmoAmount", 8, 6)}));
    RenderModelSpec crate;
    crate.name = kDemoCommandsCrateName;
    crate.brushes.AddBrush(LookedBox({364, 0, 340}, {396, 32, 372}, l.stone));
    w.AddModel(std::move(crate));
    w.AddObject(DemoObject("Prop", kDemoCommandsCrateName, {380, 16, 356}));

    // The unarmed soldier ahead of the start, asleep until a run wakes it: distressed by what
    // the player holds, then panicking. It stands in the gap of the drill's row, in sight of the
    // start, and is deaf to the fight behind the wall.
    std::vector<PropSpec> civilian = {PropRotation("Rotation", 0, kFacingStart, 0), PropString("Brain", kBrain),
                                      PropString("ModelStyle", "Default"), PropString("RightHand", "<none>"),
                                      PropString("Initial", "SENSES FALSE"), PropString("ISE", "Distress"),
                                      PropString("ISE1st", "Distress")};
    for (const char* who : {"I", "G"})
      for (const char* sense : {"HAWeaponFire", "HEWeaponFire", "HEWeaponImpact", "HEFootstep", "HEDisturbance",
                                "HAPain", "HADeath", "SADeath"})
        for (const char* when : {"1st", ""}) civilian.push_back(PropString(std::string(who) + sense + when, "Nothing"));
    w.AddObject(DemoObject("AI_BAD_WinterGuard", kDemoCommandsCivilian, {512, 40, 530}, civilian));

    // The goal markers and a node line: placed by levels, read by nothing at run time.
    for (const char* goal : {"AIGoalAttack", "AIGoalInvestigate", "AIGoalAlarm", "AIGoalPatrol"})
      w.AddObject(DemoObject(goal, std::string("Cm") + (goal + 2), {60, 20, 600}));
    w.AddObject(DemoObject("NodeLine", "CmNodeLine", {960, 20, 600}));

    // The back room: the good guard and the bad soldier in sight of each other.
    const std::vector<PropSpec> fighter = {PropString("Brain", kBrain), PropString("ModelStyle", "Default"),
                                           PropString("RightHand", "DemoPistol"), PropString("ISE", "Attack")};
    std::vector<PropSpec> good = fighter;
    good.push_back(PropRotation("Rotation", 0, 1.5707963f, 0));
    w.AddObject(DemoObject("AI_GOOD_WinterGuard", kDemoCommandsGoodName, {200, 40, 850}, good));
    std::vector<PropSpec> bad = fighter;
    bad.push_back(PropRotation("Rotation", 0, -1.5707963f, 0));
    for (const char* slot : {"Back", "LeftHand", "Head"}) bad.push_back(PropString(slot, "<none>"));
    w.AddObject(DemoObject("AI_BAD_German", kDemoCommandsGermanName, {824, 40, 850}, bad));
    return w.WorldBytes();
  }();
  return bytes;
}

std::string SkinDtx(uint8_t r, uint8_t g, uint8_t b) {
  DtxSpec spec;
  spec.width = spec.height = 8;
  spec.mips = 1;
  for (int i = 0; i < 64; ++i) spec.rgba.insert(spec.rgba.end(), {r, g, b, 255});
  return WriteDtx(spec);
}

std::vector<std::pair<std::string, std::string>> CommandsFiles() {
  // The German kind's model is the guard's, in a field grey.
  return {{"chars/models/German_Default.abc", WriteModelFile(DemoGuardModel())},
          {"chars/skins/German_Default.dtx", SkinDtx(110, 115, 100)},
          {"chars/skins/German_Default_head.dtx", SkinDtx(214, 170, 132)}};
}

void CommandsButes(DemoButes& b) {
  AddDemoModelRecord(b.models, "German", 1, 90, 60);
  // The blunderbuss: the pistol's looks and rounds, and it looks dangerous, which the pistol
  // does not: an AI at its muzzle is distressed by it.
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoCommandsDangerousWeapon)
      .Numbered("AmmoName", {"DemoRounds"})
      .Num("LooksDangerous", 1)
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("Range", 4000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 1)
      .Vec("MuzzlePos", 0, 0, 1.4)
      .Str("PVModel", kDemoPistolViewModel)
      .Str("SmallIcon", kDemoPistolIcon)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("HHModel", kDemoPistolHandModel)
      .Str("HHSkin", "Guns\\Skins_HH\\DemoPistol_hh.dtx")
      .Str("FireSnd", "Snd\\DemoPistol.wav")
      .Str("DryFireSnd", "Snd\\DemoClick.wav");
  b.weaponOrder.push_back(kDemoCommandsDangerousWeapon);
  AITemplateSpec good{"AI_GOOD_WinterGuard"};
  good.alignment = "GOOD";
  AITemplateSpec german{"AI_BAD_German"};
  for (AITemplateSpec* t : {&good, &german}) {
    t->senseDistance = 1200;
    t->hitPoints = 40;
    t->armor = 0;
    t->accuracy = 0.5;
    t->lag = 1.0;
  }
  AddDemoAITemplates(b, {good, german});
  ButeBuilder ai;
  int brain = 0;
  for (size_t at = b.aiButes.find("[Brain"); at != std::string::npos; at = b.aiButes.find("[Brain", at + 1)) {
    const int n = std::atoi(b.aiButes.c_str() + at + 6);
    if (n >= brain) brain = n + 1;
  }
  AddAIBrain(ai, brain, kBrain);
  // Distress grows a level in under a second under a dangerous weapon's aim and panics at the
  // fourth (the brain's levels).
  ai.Num("DistressIncreaseRate", 1.5)
      .Num("DistressDecreaseRate", 0.5)
      .Num("DistressFacingThreshhold", 0.6)
      .Num("AttackChaseTime", 60).Num("AttackFromVantageAttackTime", 60).Num("AttackFromViewChaseTime", 60);
  b.aiButes += "\n" + ai.Text();
}

}  // namespace

std::vector<DemoHandedCommand> DemoCommandsHandedCommands() {
  std::vector<DemoHandedCommand> out;
  for (int row = 0; row < 3; ++row) {
    const std::vector<Command> commands = Row(row);
    const std::vector<std::string> texts = RowTexts(row);
    for (size_t i = 0; i < std::size(kDrill); ++i) {
      const float x = 80.0f + 96.0f * static_cast<float>(i);
      const Command& c = commands[i];
      out.push_back({DemoObject(c.kind, std::string("Cmd") + (c.kind + 5),
                                {x, 20, 520.0f + 32.0f * static_cast<float>(row)}, c.props),
                     row, kDrill[i], texts[i]});
    }
  }
  const std::string body = std::string(kDemoCommandsVictim) + "_body";
  out.push_back({DemoObject("AICmdCheckBody", "CmdCheckBody", {80, 20, 616}, {PropString("Body", body)}), 3,
                 kDrill[0], "CHECKBODY SEARCH=FALSE BODY=" + body});
  out.push_back({DemoObject("AICmdAttack", "CmdAttack", {944, 20, 616}), 3, kDrill[9],
                 "ATTACK CHASE=TRUE CHASEDELAY=0.000000 POSTURE=0"});
  return out;
}

DemoLevel DemoCommandsLevel() {
  return {kDemoCommandsWorldName, "AI commands", 5900, &CommandsWorldBytes, &CommandsFiles, &CommandsButes, nullptr};
}

}  // namespace drev::test
