// The barracks: a hall of soldiers that fight from corner, vantage and view nodes, the hero,
// paratrooper and frogman kinds, a soldier who draws a holstered pistol, one who flees, a
// distressed bystander, a runner who fetches the reserve from the back room through its door,
// and one who checks a fallen comrade's body and then searches the hall. Every soldier but the
// hero starts with its senses off ("SENSES FALSE"); a played test wakes the ones it is about.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/assets/dtx_writer.h"
#include "support/demo/demo_levels.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/world/model_writer.h"

namespace drev::test {
namespace {

constexpr float kFacingStart = 3.14159265f;  // yaw toward the start (-z)

struct Soldier {
  const char* name;
  const char* class_name;
  KRVector at;
  float yaw;
  std::vector<PropSpec> more;
};

ObjectSpec SoldierObject(const Soldier& s) {
  ObjectSpec o = DemoObject(s.class_name, s.name, s.at,
                            {PropRotation("Rotation", 0, s.yaw, 0), PropString("Brain", kDemoBarracksBrain),
                             PropString("ModelStyle", "Default")});
  o.props.insert(o.props.end(), s.more.begin(), s.more.end());
  return o;
}

PropSpec Asleep(const std::string& more = "") {
  return PropString("Initial", more.empty() ? "SENSES FALSE" : "SENSES FALSE;" + more);
}

// `props` and no reaction to what is heard of weapons, steps and noises, the first time or
// later, alone or as a group (an individual "Nothing" leaves the group's reaction in force).
std::vector<PropSpec> Deaf(std::vector<PropSpec> props) {
  for (const char* who : {"I", "G"})
    for (const char* sense :
         {"HAWeaponFire", "HEWeaponFire", "HEWeaponImpact", "HEFootstep", "HEDisturbance", "HAPain"})
      for (const char* when : {"1st", ""}) props.push_back(PropString(std::string(who) + sense + when, "Nothing"));
  return props;
}

// Each soldier that must see the start stands where no other soldier is in its way: the sight
// line of an AI stops at any other character.
std::vector<Soldier> Soldiers() {
  return {
      // The fights from nodes: each takes its node as soon as it sees the player.
      {kDemoBarracksCorner, "AI_BAD_Paratrooper", {600, 40, 560}, kFacingStart,
       {Asleep(), PropString("RightHand", "DemoPistol"), PropString("ISE", "Attack from cover (stay)")}},
      {kDemoBarracksVantage, "AI_BAD_Paratrooper", {820, 40, 520}, kFacingStart,
       {Asleep(), PropString("RightHand", "DemoPistol"), PropString("ISE", "Attack from vantage")}},
      {kDemoBarracksView, "AI_BAD_Paratrooper", {880, 40, 700}, kFacingStart,
       {Asleep(), PropString("RightHand", "DemoPistol"), PropString("ISE", "TARGET (Player);ATTACKFROMVIEW")}},
      // The kinds: the hero's senses are off by its kind; it turns its head toward a glimpse.
      {kDemoBarracksHero, "AI_BAD_Hero", {300, 40, 300}, kFacingStart,
       Deaf({PropString("ISE", "Look at")})},
      {kDemoBarracksDrawer, "AI_BAD_Paratrooper", {760, 40, 200}, kFacingStart,
       {Asleep("HOLSTER DemoPistol"), PropString("ISE", "Draw weapon and attack")}},
      {kDemoBarracksPara, "AI_BAD_Paratrooper", {900, 40, 150}, -1.5707963f, {Asleep()}},
      {kDemoBarracksFrog, "AI_BAD_Frogman", kDemoBarracksFrogStart, 0,
       {Asleep(), PropString("RightHand", "DemoPistol"), PropString("Back", "<none>"), PropString("Eyes", "<none>")}},
      // The frightened: one flees to the far corner while the back room's door stands, the
      // bystander is distressed by the player and calms down (the player's fists are no
      // threat), the runner fetches the reserve.
      {kDemoBarracksFleer, "AI_BAD_Paratrooper", {380, 40, 160}, kFacingStart,
       {Asleep(), PropString("ISE", "FLEE DANGER=BkGate PT=900,40,650 MOVE=RUN")}},
      {kDemoBarracksBystander, "AI_BAD_Paratrooper", {400, 40, 330}, kFacingStart,
       {Asleep(), PropString("ISE", "Distress")}},
      {kDemoBarracksRunner, "AI_BAD_Paratrooper", {900, 40, 330}, kFacingStart,
       {Asleep(), PropString("RightHand", "DemoPistol"), PropString("ISE", "Get backup")}},
      {kDemoBarracksReserve, "AI_BAD_Paratrooper", {512, 40, 900}, kFacingStart,
       {Asleep(), PropString("RightHand", "DemoPistol")}},
      // The fallen comrade and the one who sees it fall.
      {kDemoBarracksVictim, "AI_BAD_Paratrooper", {250, 40, 620}, kFacingStart, {Asleep()}},
      {kDemoBarracksChecker, "AI_BAD_Paratrooper", {250, 40, 430}, 0,
       Deaf({Asleep(), PropString("RightHand", "DemoPistol"), PropString("ISE", "Nothing"),
             PropString("ISEFalse", "Nothing"), PropString("ISADeath", "Investigate and search"),
             PropString("IHADeath", "Investigate and search")})},
  };
}

// A node by name with its flags and more properties.
ObjectSpec Node(const char* name, KRVector at, float yaw, std::vector<PropSpec> props) {
  ObjectSpec o = DemoObject("AINode", name, at, {PropRotation("Rotation", 0, yaw, 0)});
  o.props.insert(o.props.end(), props.begin(), props.end());
  return o;
}

void AddVolume(RenderWorldBuilder& w, const DemoLooks& l, const char* name, KRVector a, KRVector b,
               std::vector<PropSpec> more = {}) {
  RenderModelSpec model;
  model.name = name;
  model.brushes.AddBrush(LookedBox(a, b, l.stone));
  w.AddModel(std::move(model));
  ObjectSpec o = DemoObject("AIVolume", name, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, std::move(more));
  w.AddObject(o);
}

std::string BarracksWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1024, 256, 1024}, {512, 80, 96});
    // The back room behind a wall across the hall, through a doorway and its sliding door.
    const float g0 = kDemoBarracksGate.x - 48, g1 = kDemoBarracksGate.x + 48;
    WorldModelBuilder& m = hall.main.brushes;
    m.AddBrush(LookedBox({0, 0, 768}, {g0, 256, 800}, l.wall));
    m.AddBrush(LookedBox({g1, 0, 768}, {1024, 256, 800}, l.wall));
    m.AddBrush(LookedBox({g0, 128, 768}, {g1, 256, 800}, l.wall));
    // The corner fighter's pillar, between its node and the start.
    m.AddBrush(LookedBox({kDemoBarracksCornerPost.x - 16, 0, kDemoBarracksCornerPost.z - 40},
                         {kDemoBarracksCornerPost.x + 16, 256, kDemoBarracksCornerPost.z - 16}, l.stone));
    DemoHallFinish(w, hall);
    RenderModelSpec door;
    door.name = kDemoBarracksGateName;
    door.brushes.AddBrush(LookedBox({g0, 0, 776}, {g1, 128, 792}, l.door));
    w.AddModel(std::move(door));
    w.AddObject(DemoObject("Door", kDemoBarracksGateName, kDemoBarracksGate,
                           {PropRotation("Rotation", 0, 0, 0), PropVector("MoveDir", 0, 1, 0),
                            PropFloat("MoveDist", 112, 3),
                            PropFloat("Speed", 112, 3), PropBool("AITriggerable", true)}));
    // The navigation: the front of the hall (its view node the one the view fighter takes),
    // the doorway holding the door, the back room; the front is the region searched.
    AddVolume(w, l, "AIVolumeBarracksFront", {0, 0, 0}, {1024, 128, 768}, {PropString("ViewNode1", "ViewPost")});
    AddVolume(w, l, "AIVolumeBarracksGate", {g0, 0, 768}, {g1, 128, 800});
    AddVolume(w, l, "AIVolumeBarracksBack", {0, 0, 800}, {1024, 128, 1024});
    ObjectSpec region = DemoObject("AIRegion", "BarracksRegion", {512, 64, 384},
                                   {PropString("Volume1", "AIVolumeBarracksFront"),
                                    PropString("PostSearchMsg1", "IDLE")});
    w.AddObject(region);
    const std::string backup = std::string("msg ") + kDemoBarracksReserve + " (GOTO PT=" +
                               std::to_string(static_cast<int>(kDemoBarracksReserveGoal.x)) + "," +
                               std::to_string(static_cast<int>(kDemoBarracksReserveGoal.y)) + "," +
                               std::to_string(static_cast<int>(kDemoBarracksReserveGoal.z)) + " MOVE=RUN)";
    const ObjectSpec nodes[] = {
        // A corner to step out from, whichever side the player stands.
        Node("CornerPost", kDemoBarracksCornerPost, kFacingStart,
             {PropBool("1WayStep", true), PropBool("IgnoreCoverDir", true), PropFloat("CoverRadius", 400, 3),
              PropFloat("CoverThreatRadius", 64, 3), PropFloat("CoverTimeout", 999, 3),
              PropFloat("CoverHitpointsBoost", 1, 3)}),
        // A vantage point the vantage fighter reaches from where it stands (300 round it).
        Node("VantagePost", kDemoBarracksVantagePost, kFacingStart,
             {PropBool("Vantage", true), PropBool("IgnoreVantageDir", true), PropFloat("VantageRadius", 300, 3),
              PropFloat("VantageThreatRadius", 64, 3)}),
        Node("ViewPost", kDemoBarracksViewPost, kFacingStart, {}),
        // Where the runner fetches the reserve (its command sends the reserve through the door).
        Node("BackupPost", kDemoBarracksBackupPost, kFacingStart,
             {PropString("BackupCmd", backup), PropFloat("BackupRadius", 600, 3)}),
        Node("SearchWest", {100, 20, 680}, 0, {PropBool("Alert1", true)}),
        Node("SearchEast", {924, 20, 680}, 0, {PropBool("LookLeft", true)}),
    };
    for (const ObjectSpec& n : nodes) w.AddObject(n);
    for (const Soldier& s : Soldiers()) w.AddObject(SoldierObject(s));
    return w.WorldBytes();
  }();
  return bytes;
}

// The soldiers' model: the guard's, with the paratrooper's scripted jump animations.
ModelFileSpec BarracksSoldierModel() {
  ModelFileSpec m = DemoGuardModel();
  for (const char* para : {"ParaDive", "ParaFire", "ParaDie", "ParaDied", "ParaEscape", "ParaEscaped"})
    CopyDemoAnimation(m, "GuardStand", para, nullptr);
  return m;
}

// A 32-bit DTX of one colour.
std::string SkinDtx(uint8_t r, uint8_t g, uint8_t b) {
  DtxSpec spec;
  spec.width = spec.height = 8;
  spec.mips = 1;
  for (int i = 0; i < 64; ++i) spec.rgba.insert(spec.rgba.end(), {r, g, b, 255});
  return WriteDtx(spec);
}

std::vector<std::pair<std::string, std::string>> BarracksFiles() {
  const std::string model = WriteModelFile(BarracksSoldierModel());
  const std::string face = SkinDtx(214, 170, 132);
  // The kinds' skins: the hero teal, the paratroopers olive, the frogman deep blue.
  return {{"chars/models/Hero_Default.abc", model},
          {"chars/models/Paratrooper_Default.abc", model},
          {"chars/models/Frogman_Default.abc", model},
          {"chars/skins/Hero_Default.dtx", SkinDtx(40, 170, 160)},
          {"chars/skins/Hero_Default_head.dtx", face},
          {"chars/skins/Paratrooper_Default.dtx", SkinDtx(120, 130, 50)},
          {"chars/skins/Paratrooper_Default_head.dtx", face},
          {"chars/skins/Frogman_Default.dtx", SkinDtx(30, 40, 150)},
          {"chars/skins/Frogman_Default_head.dtx", face}};
}

// The next free number of "[<prefix><n>]" records in an attribute text.
int NextNumber(const std::string& text, const std::string& prefix) {
  const std::string open = "[" + prefix;
  int next = 0;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const char* digits = text.c_str() + at + open.size();
    char* end = nullptr;
    const long n = std::strtol(digits, &end, 10);
    if (end != digits && *end == ']' && n >= next) next = static_cast<int>(n) + 1;
  }
  return next;
}

void BarracksButes(DemoButes& b) {
  // The kinds' model records, on the guard's skeleton.
  for (const char* kind : {"Hero", "Paratrooper", "Frogman"}) {
    AddDemoModelRecord(b.models, kind, 1, 90, 60);
  }
  ButeBuilder ai;
  int number = NextNumber(b.aiButes, "AttributeTemplate");
  for (const char* name : {"AI_BAD_Hero", "AI_BAD_Paratrooper", "AI_BAD_Frogman"}) {
    AITemplateSpec t{name};
    t.senseDistance = 1200;
    t.hitPoints = 60;
    t.armor = 0;
    // They miss more often than they hit: the player stands through a run.
    t.accuracy = 0.1;
    t.lag = 4.0;
    t.swimSpeed = 120;
    AddAITemplate(ai, number++, t);
  }
  // The barracks' brain: made up. Distress grows under a weapon's aim in under a second a
  // level and panics at the fourth, and calms in two seconds without; at a cover node a
  // soldier keeps down a second or two, then steps out as long; at a vantage or view node it
  // stays the whole run.
  AddAIBrain(ai, NextNumber(b.aiButes, "Brain"), kDemoBarracksBrain);
  ai.Num("DistressIncreaseRate", 1.5)
      .Num("DistressDecreaseRate", 0.5)
      .Num("DistressFacingThreshhold", 0.6)
      .Num("AttackFromCoverCoverTime", 1.5)
      .Key("AttackFromCoverCoverTimeRandom", "0.5")
      .Num("AttackFromCoverUncoverTime", 1.5)
      .Key("AttackFromCoverUncoverTimeRandom", "0.5")
      .Num("AttackFromVantageAttackTime", 60)
      .Num("AttackFromViewChaseTime", 60)
      .Num("AttackChaseTime", 60);
  b.aiButes += ai.Text();
}

}  // namespace

DemoLevel DemoBarracksLevel() {
  return {kDemoBarracksWorldName, "human AI", 5100, &BarracksWorldBytes, &BarracksFiles, &BarracksButes, nullptr};
}

}  // namespace drev::test
