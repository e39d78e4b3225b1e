// The room's searcher: "Guard01" sent by the trigger round the start to search the room's
// region, shining its flashlight at the dim west end first.
#include <string>
#include <vector>

#include "support/assets/dtx_writer.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

// A 32-bit DTX of one colour.
std::string SolidDtx(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint16_t size) {
  DtxSpec spec;
  spec.width = spec.height = size;
  spec.mips = 1;
  spec.rgba.reserve(static_cast<size_t>(size) * size * 4);
  for (int i = 0; i < size * size; ++i) spec.rgba.insert(spec.rgba.end(), {r, g, b, a});
  return WriteDtx(spec);
}

}  // namespace

std::vector<ObjectSpec> DemoSearcherObjects() {
  ObjectSpec guard = DemoGuardObject();
  for (const char* sense : {"ISE", "ISEFalse", "ISEFlashlight", "ISEFlashlightFalse", "ISEFootprint", "IHEFootstep",
                            "IHEFootstepFalse", "IHEWeaponFire", "IHEWeaponImpact", "IHEDisturbance"})
    guard.props.push_back(PropString(sense, "Nothing"));
  // What the guard investigates: a point beside the west end's node, so that the region's
  // search begins there.
  const std::string search = "INVESTIGATE ENEMY=Player SENSE=6 POSITION=" +
                             std::to_string(static_cast<int>(kDemoSearchPoint.x)) + "," +
                             std::to_string(static_cast<int>(kDemoSearchPoint.y)) + "," +
                             std::to_string(static_cast<int>(kDemoSearchPoint.z)) + " SEARCH=TRUE";
  ObjectSpec trigger;
  trigger.class_name = "Trigger";
  trigger.props = {PropString("Name", kDemoSearchTriggerName),
                   PropVector("Pos", kDemoStart.x, 40, kDemoStart.z),
                   PropVector("Dims", 48, 64, 48),
                   PropString("TargetName1", kDemoGuardName),
                   PropString("MessageName1", search)};
  ObjectSpec node;
  node.class_name = "AINode";
  node.props = {PropString("Name", kDemoSearchWallName),
                PropVector("Pos", kDemoSearchWall.x, kDemoSearchWall.y, kDemoSearchWall.z),
                PropRotation("Rotation", 0, 0.7853982f, 0), PropBool("ShineFlashlight", true)};
  return {guard, trigger, node};
}

std::vector<std::pair<std::string, std::string>> DemoSearcherFiles() {
  // The flashlight the guard holds is the hand-held one every demo archive carries.
  return {{"sfx/test/fxtest42.dtx", SolidDtx(255, 250, 230, 255, 8)}};
}

}  // namespace drev::test
