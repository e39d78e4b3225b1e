// The gear hall: pickups of gear and of a weapon mod, a door with its knob, a cinematic camera
// and a movie screen.
//
// The player starts at the south end facing north, with the sunglasses and the pistol from the
// trigger at the start. Walking up the aisle it picks up the pistol's silencer, the padded vest
// (exclusive gear), the plating (armour) and the pistol's scope, crosses the camera's trigger (a short cinematic view from the hall's
// north-east corner) and the gate's trigger, which slides the gate up with its knob, turning the
// knob on the way. The screen on the west wall, a movie object, is on from the start.
#include "support/demo/demo_levels.h"

#include <cmath>
#include <string>

#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"
#include "support/render_core/sprite_writer.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

// The knob: the crate's box, small, with the "Open" and "Locked" animations the door plays.
ModelFileSpec KnobModel() {
  ModelFileSpec m = DemoCrateModel();
  ModelAnimSpec open = m.animations.front();
  open.name = "Open";
  ModelAnimSpec locked = open;
  locked.name = "Locked";
  m.animations.push_back(open);
  m.animations.push_back(locked);
  return m;
}

std::string GearWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {512, 200, 1024}, kDemoGearStart);
    DemoHallFinish(w, hall);
    // The pistol in hand from the start (the sunglasses given before it): the mods fit it.
    w.AddObject(DemoObject("Trigger", "GearStartKit", {kDemoGearStart.x, 40, kDemoGearStart.z},
                           {PropVector("Dims", 40, 40, 40), PropString("TargetName1", "Player"),
                            PropString("MessageName1", "ACQUIREWEAPON Sunglasses"),
                            PropString("TargetName2", "Player"),
                            PropString("MessageName2", "ACQUIREWEAPON DemoPistol,DemoRounds")}));
    // A step ahead, the pistol's silencer.
    w.AddObject(DemoObject("ModItem", kDemoGearSilencerName, {256, 20, 140},
                           {PropString("ModType", "DemoSilencer"), PropVector("Dims", 16, 16, 16)}));
    // Up the aisle: the vest, the plating and the scope, each on the floor in the player's way.
    w.AddObject(DemoObject("GearItem", kDemoGearVestName, {256, 20, 200},
                           {PropString("GearType", "DemoVest"), PropVector("Dims", 16, 16, 16)}));
    w.AddObject(DemoObject("GearItem", kDemoGearPlatingName, {256, 20, 280},
                           {PropString("GearType", kDemoGearPlating), PropVector("Dims", 16, 16, 16)}));
    w.AddObject(DemoObject("ModItem", kDemoGearScopeName, {256, 20, 360},
                           {PropString("ModType", "DemoScope"), PropVector("Dims", 16, 16, 16)}));
    // The camera's trigger: one second of the view from the north-east corner.
    w.AddObject(DemoObject("Trigger", "GearCamLine", {256, 40, 440},
                           {PropVector("Dims", 256, 40, 4), PropString("TargetName1", kDemoGearCameraName),
                            PropString("MessageName1", "ON")}));
    w.AddObject(DemoObject("Camera", kDemoGearCameraName, {480, 160, 1000},
                           {PropRotation("Rotation", 0.3f, 3.9f, 0), PropFloat("ActiveTime", 1, 3),
                            PropBool("AllowPlayerMovement", true)}));
    // The gate across the hall, its knob on its south face; its trigger a step ahead of it.
    RenderModelSpec gate;
    gate.name = kDemoGearGateName;
    gate.brushes.AddBrush(LookedBox({0, 0, 700}, {512, 200, 708}, l.door));
    w.AddModel(std::move(gate));
    w.AddObject(DemoObject("Door", kDemoGearGateName, {256, 100, 704},
                           {PropVector("MoveDir", 0, 1, 0), PropFloat("MoveDist", 180, 3), PropFloat("Speed", 90, 3),
                            PropString("OpenSound", ""), PropString("CloseSound", ""),
                            PropString("Attachments", kDemoGearKnobName)}));
    w.AddObject(DemoObject("DoorKnob", kDemoGearKnobName, {300, 60, 694},
                           {PropString("Filename", kDemoGearKnobFile), PropString("Skin", kDemoCrateSkin),
                            PropVector("Scale", 0.1f, 0.1f, 0.1f)}));
    w.AddObject(DemoObject("Trigger", "GearGateLine", {256, 40, 560},
                           {PropVector("Dims", 256, 40, 4), PropString("TargetName1", kDemoGearGateName),
                            PropString("MessageName1", "TRIGGER")}));
    // The screen on the west wall (on from the start; no movie file is in the archive).
    w.AddObject(DemoObject("Video", kDemoGearScreenName, {8, 100, 400}, {PropString("Video", kDemoGearReel)}));
    return w.WorldBytes();
  }();
  return bytes;
}

// The camera gadget's visor (the sunglasses' in the headset): a dark mask round a clear disc
// with a white rim; the zoom's lens image shows inside the disc.
std::string VisorTexture() {
  DtxSpec d;
  d.width = d.height = 64;
  d.mips = 1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = x - 31.5f, dy = y - 31.5f, r = std::sqrt(dx * dx + dy * dy);
      if (r < 26) d.rgba.insert(d.rgba.end(), {0, 0, 0, 0});
      else if (r < 29) d.rgba.insert(d.rgba.end(), {255, 255, 255, 255});
      else d.rgba.insert(d.rgba.end(), {0, 0, 0, 150});
    }
  return WriteDtx(d);
}

std::vector<std::pair<std::string, std::string>> GearFiles() {
  SpriteSpec visor;
  visor.names = {"StatBar/Spr/Camera1.dtx"};
  return {{kDemoGearKnobFile, WriteModelFile(KnobModel())},
          {"StatBar/Spr/Camera1.spr", WriteSprite(visor)},
          {"StatBar/Spr/Camera1.dtx", VisorTexture()}};
}

void GearButes(DemoButes& b) {
  // Plating: armour, not exclusive (it takes no gear slot).
  b.weapons.Tag("Gear" + std::to_string(NextRecordNumber(b.weapons, "Gear")))
      .Str("Name", kDemoGearPlating)
      .Num("NameId", 6000)
      .Num("DescriptionId", 6001)
      .Num("Armor", 25)
      .Num("Exclusive", 0);
}

std::vector<std::pair<int32_t, std::u16string>> GearStrings() {
  return {{6000, u"Plating"}, {6001, u"Armour plates under the coat."}};
}

}  // namespace

DemoLevel DemoGearLevel() {
  return {kDemoGearWorldName, "gear and mods", 6000, &GearWorldBytes, &GearFiles, &GearButes, &GearStrings};
}

}  // namespace drev::test
