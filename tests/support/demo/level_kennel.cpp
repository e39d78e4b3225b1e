// The kennel: the animals beyond the annex's guard dog. A raised floor runs round a pool sunk
// into its east half. On the west side a poodle runs to its lure node by a second dog and sets
// it in heat; in the pool a shark waits beside a floating crate. Whoever drops into the water
// trips the pool's trigger: the shark mauls the crate for a moment, then turns on the player.
#include <string>
#include <utility>
#include <vector>

#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/render_core/render_world.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

constexpr float kFloorTop = 128;  // the raised floor's top; the pool's bottom is the hall's floor
constexpr KRVector kPoolMin{600, 0, 320}, kPoolMax{900, 120, 700};

// The dog's figure in other coats: the poodle as it is, the shark with its "Maul" socket on the
// head, where what it mauls hangs.
ModelFileSpec KennelSharkModel() {
  ModelFileSpec m = DemoDogModel();
  uint32_t head = 0;
  for (uint32_t i = 0; i < m.nodes.size(); ++i)
    if (m.nodes[i].name == "jnt5_1") head = i;
  m.sockets = {{head, "Maul", KRRotation{}, {0, 0, 8}}};
  return m;
}

// An AI volume: a hidden world model of its box (hidden by its name) and its object at the centre.
void AddVolume(RenderWorldBuilder& w, const DemoLooks& l, const char* name, KRVector a, KRVector b) {
  RenderModelSpec model;
  model.name = name;
  model.brushes.AddBrush(LookedBox(a, b, l.stone));
  w.AddModel(std::move(model));
  w.AddObject(DemoObject("AIVolume", name, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}));
}

std::string KennelWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    const KRVector start{750, kFloorTop + 40, 120};
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1024, 384, 768}, start);
    // The raised floor round the pool: west of it, south of it, north of it, east of it.
    WorldModelBuilder& m = hall.main.brushes;
    m.AddBrush(LookedBox({0, 0, 0}, {kPoolMin.x, kFloorTop, 768}, l.floor));
    m.AddBrush(LookedBox({kPoolMin.x, 0, 0}, {1024, kFloorTop, kPoolMin.z}, l.floor));
    m.AddBrush(LookedBox({kPoolMin.x, 0, kPoolMax.z}, {1024, kFloorTop, 768}, l.floor));
    m.AddBrush(LookedBox({kPoolMax.x, 0, kPoolMin.z}, {1024, kFloorTop, kPoolMax.z}, l.floor));
    DemoHallFinish(w, hall);

    // The pool's water, up to 8 below the raised floor.
    RenderModelSpec water;
    water.name = kDemoKennelPoolName;
    water.brushes.AddBrush(LookedBox(kPoolMin, kPoolMax, l.water));
    w.AddModel(std::move(water));
    w.AddObject(DemoObject("Water", kDemoKennelPoolName,
                           {(kPoolMin.x + kPoolMax.x) / 2, kPoolMax.y / 2, (kPoolMin.z + kPoolMax.z) / 2},
                           {PropVector("SurfaceColor1", 30, 70, 120, 2), PropVector("SurfaceColor2", 80, 140, 185, 2),
                            PropFloat("SurfaceAlpha", 0.6f, 3), PropString("SpriteSurfaceName", "")}));

    // Navigation: the west floor and the pool, each one volume.
    AddVolume(w, l, "KennelVolumeWest", {16, kFloorTop, 16}, {kPoolMin.x - 16, kFloorTop + 128, 752});
    AddVolume(w, l, "KennelVolumePool", {kPoolMin.x + 8, 8, kPoolMin.z + 8}, {kPoolMax.x - 8, kPoolMax.y, kPoolMax.z - 8});

    // The second dog, lying by the west wall, and the poodle's lure node in front of it.
    w.AddObject(DemoObject("AI_BAD_Dog", kDemoKennelDogName, {120, kFloorTop + 20, 600},
                           {PropRotation("Rotation", 0, 1.5707963f, 0), PropString("ModelStyle", "Default")}));
    w.AddObject(DemoObject("AINode", "KennelLure", {260, kFloorTop + 20, 600},
                           {PropRotation("Rotation", 0, -1.5707963f, 0), PropBool("Poodle", true)}));
    w.AddObject(DemoObject("AI_BAD_Poodle", kDemoKennelPoodleName, {400, kFloorTop + 20, 160},
                           {PropString("ModelStyle", "Default")}));

    // The shark at the pool's far end, below the surface, and the crate it mauls.
    w.AddObject(DemoObject("AI_BAD_Shark", kDemoKennelSharkName, {750, 50, 620},
                           {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("ModelStyle", "Default"),
                            PropString("Mouth", "DemoKnife"), PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject("Prop", kDemoKennelCrateName, {750, 60, 520},
                           {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                            PropVector("Scale", 0.5f, 0.5f, 0.5f), PropBool("Gravity", false)}));
    // The pool's trigger: the shark mauls the crate a moment, then goes for the player.
    w.AddObject(DemoObject("Trigger", "KennelPoolTrigger", {750, 60, 420},
                           {PropVector("Dims", 140, 60, 90), PropString("TargetName1", kDemoKennelSharkName),
                            PropString("MessageName1", std::string("MAUL TARGET=") + kDemoKennelCrateName + " TIME=1")}));
    return w.WorldBytes();
  }();
  return bytes;
}

// The helicopter: a cabin box on the body node ("jnt1", the dog's skeleton's, for its hit
// spheres) with a tail, its door animations, the gunner's socket on the right and the search
// light's under the nose.
ModelFileSpec YardHelicopterModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("jnt1", "root", {0, 0, 0});
  s.Add("jnt5_1", "jnt1", {0, 0, 60});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "body";
  s.AddBox(body, s.Index("jnt1"), {40, 30, 60});
  s.AddBox(body, s.Index("jnt1"), {8, 8, 50}, {0, 10, -100});
  m.pieces = {body};
  for (const char* name : {"Closed", "Open", "Opened", "Close", "Aiming", "Firing", "Fire1", "Fire2", "Fire3", "Fire4",
                           "Base"}) {
    ModelAnimSpec a;
    a.name = name;
    a.dims = {40, 30, 60};
    a.keyframes = {{0, ""}, {600, ""}};
    a.keys = s.Keys(a.keyframes.size(), [](int, size_t) { return KRRotation{}; });
    m.animations.push_back(a);
  }
  m.sockets = {{static_cast<uint32_t>(s.Index("jnt1")), "RightGunner", KRRotation{}, {44, -10, 10}},
               {static_cast<uint32_t>(s.Index("jnt1")), "FrontBelly", AxisAngle({1, 0, 0}, 0.9f), {0, -32, 50}}};
  return m;
}

// The yard: a tall hall with the helicopter hovering at its far end, its gunner in the door and
// its search light sweeping the floor in front of it; past the light's sweep, a line of triggers
// sets off the blasts that bring it down in stages.
std::string YardWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1024, 512, 1024}, {512, 40, 96});
    DemoHallFinish(w, hall);
    w.AddObject(DemoObject("AI_BAD_Helicopter", kDemoYardHelicopterName, {512, 260, 700},
                           {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("ModelStyle", "Default"),
                            PropString("RightGunner", "YardGunner"), PropString("FrontBelly", "YardLight"),
                            PropString("Driver", "<none>"), PropBool("MoveToFloor", false),
                            PropFloat("DeathDelay", 1, 3),
                            PropString("Death0_3rdMessage", "msg HallLamp0 (DIM)"),
                            PropString("Death1_3rdMessage", "msg HallLamp0 (SMOKE)"),
                            PropString("Death2_3rdMessage", "msg HallLamp0 (FIRE)"),
                            PropString("DeathMessage", "msg HallLamp0 (CRASH)")}));
    // The blast that hurts it, by its side, and the triggers on the way in that set it off.
    w.AddObject(DemoObject("Explosion", "YardBlast", {512, 260, 640},
                           {PropString("ImpactFXName", "DemoBlastFX"), PropFloat("DamageRadius", 120, 3),
                            PropFloat("MaxDamage", 60, 3), PropString("DamageType", "EXPLODE"),
                            PropBool("RemoveWhenDone", false)}));
    for (int i = 0; i < 3; ++i)
      w.AddObject(DemoObject("Trigger", "YardStep0" + std::to_string(i), {512, 40, 600.0f + 60 * i},
                             {PropVector("Dims", 200, 40, 16), PropString("TargetName1", "YardBlast"),
                              PropString("MessageName1", "ON")}));
    // By the start: the gunner opens the door and takes the player on, the helicopter too. Its
    // messages wait a second: the player stands in it from the first frame, and the gunner takes
    // the door's commands only once the helicopter has made it its gunner.
    w.AddObject(DemoObject("Trigger", "YardAlarm", {512, 40, 96},
                           {PropVector("Dims", 60, 40, 40), PropFloat("SendDelay", 1, 3), PropString("TargetName1", "YardGunner"),
                            PropString("MessageName1", "TARGETPLAYER"), PropString("TargetName2", "YardGunner"),
                            PropString("MessageName2", "OPEN"), PropString("TargetName3", kDemoYardHelicopterName),
                            PropString("MessageName3", "ATTACK TARGET=Player")}));
    return w.WorldBytes();
  }();
  return bytes;
}

std::vector<std::pair<std::string, std::string>> KennelFiles() {
  return {{"chars/models/Poodle_Default.abc", WriteModelFile(DemoDogModel())},
          {"chars/models/Shark_Default.abc", WriteModelFile(KennelSharkModel())},
          // A white poodle with a pink head, a grey shark.
          DemoSkinFile("Poodle_Default", 236, 228, 236), DemoSkinFile("Poodle_Default_head", 250, 170, 210),
          DemoSkinFile("Shark_Default", 96, 110, 124), DemoSkinFile("Shark_Default_head", 70, 80, 92),
          {"chars/models/Helicopter_Default.abc", WriteModelFile(YardHelicopterModel())},
          DemoSkinFile("Helicopter_Default", 60, 80, 60), DemoSkinFile("Helicopter_Default_head", 60, 80, 60)};
}

void KennelButes(DemoButes& b) {
  // Both on the dog's skeleton (record 2).
  AddDemoModelRecord(b.models, "Poodle", 2, 10, 10);
  AddDemoModelRecord(b.models, "Shark", 2, 200, 80);
  // Their attribute templates, numbered after the demo's own.
  AITemplateSpec poodle{"AI_BAD_Poodle"};
  poodle.runSpeed = 220;
  poodle.hitPoints = 10;
  AITemplateSpec shark{"AI_BAD_Shark"};
  shark.swimSpeed = 160;
  shark.attackDistance = 75;
  shark.hitPoints = 80;
  AddDemoModelRecord(b.models, "Helicopter", 2, 2000, 100);
  // What the helicopter carries: its gunner (the guard's figure with a pistol) and its search
  // light (in the crate's looks), which has the helicopter attack whom it spots. Its beam sweeps
  // a few degrees either side of the aisle the player walks in by: a wide sweep of a narrow beam
  // found the player on some walks and missed on others.
  const int a = NextRecordNumber(b.attachments, "Attachment");
  b.attachments.Tag("Attachment" + std::to_string(a))
      .Str("Name", "YardGunner")
      .Num("Type", 1)
      .Str("Class", "AI_BAD_WinterGuard")
      .Str("Model", kDemoGuardModelFile)
      .Str("Skin", "chars/skins/WinterGuard_Default.dtx")
      .Str("Properties", "Name YardGunner;RightHand DemoPistol;ModelStyle Default;MoveToFloor 0;Gravity 0");
  b.attachments.Tag("Attachment" + std::to_string(a + 1))
      .Str("Name", "YardLight")
      .Num("Type", 1)
      .Str("Class", "ControlledSearchLight")
      .Str("Model", kDemoCrateFile)
      .Str("Skin", kDemoCrateSkin)
      .Str("Properties", std::string("Name YardLight;MoveToFloor 0;Filename ") + kDemoCrateFile + ";Skin " + kDemoCrateSkin +
                             ";SpotTarget " + kDemoYardHelicopterName + ";SpotMessage ATTACK TARGET=Player;Yaw1 -4;Yaw2 4");
  AITemplateSpec helicopter{"AI_BAD_Helicopter"};
  helicopter.flySpeed = 120;
  helicopter.hitPoints = 100;
  AddDemoAITemplates(b, {poodle, shark, helicopter});
}

}  // namespace

DemoLevel DemoKennelYardLevel() {
  return {kDemoKennelYardWorldName, "the helicopter", 5350, &YardWorldBytes, nullptr, nullptr, nullptr};
}

DemoLevel DemoKennelLevel() {
  return {kDemoKennelWorldName, "animals", 5300, &KennelWorldBytes, &KennelFiles, &KennelButes, nullptr};
}

}  // namespace drev::test
