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
                            PropString("Mouth", "DemoKnife")}));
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

std::vector<std::pair<std::string, std::string>> KennelFiles() {
  return {{"chars/models/Poodle_Default.abc", WriteModelFile(DemoDogModel())},
          {"chars/models/Shark_Default.abc", WriteModelFile(KennelSharkModel())},
          // A white poodle with a pink head, a grey shark.
          DemoSkinFile("Poodle_Default", 236, 228, 236), DemoSkinFile("Poodle_Default_head", 250, 170, 210),
          DemoSkinFile("Shark_Default", 96, 110, 124), DemoSkinFile("Shark_Default_head", 70, 80, 92)};
}

void KennelButes(DemoButes& b) {
  // Both on the dog's skeleton (record 2).
  const int n = NextRecordNumber(b.models, "Model");
  b.models.Tag("Model" + std::to_string(n))
      .Str("Name", "Poodle")
      .Num("Skeleton", 2)
      .Num("Mass", 10)
      .Num("HitPoints", 10)
      .Num("MaxHitPoints", 10);
  b.models.Tag("Model" + std::to_string(n + 1))
      .Str("Name", "Shark")
      .Num("Skeleton", 2)
      .Num("Mass", 200)
      .Num("HitPoints", 80)
      .Num("MaxHitPoints", 80);
  // Their attribute templates, numbered after the demo's own.
  AITemplateSpec poodle{"AI_BAD_Poodle"};
  poodle.runSpeed = 220;
  poodle.hitPoints = 10;
  AITemplateSpec shark{"AI_BAD_Shark"};
  shark.swimSpeed = 160;
  shark.attackDistance = 75;
  shark.hitPoints = 80;
  AddDemoAITemplates(b, {poodle, shark});
}

}  // namespace

DemoLevel DemoKennelLevel() {
  return {kDemoKennelWorldName, "animals", 5300, &KennelWorldBytes, &KennelFiles, &KennelButes, nullptr};
}

}  // namespace drev::test
