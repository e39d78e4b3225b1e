// The annex's guard dog: a small synthetic four-legged model (body "jnt1", head "jnt5_1") with
// every animation the animal animator names, the fence-jump cycle carrying its "BARK" and
// "BITE" keys, and "Dog01" behind the fence in the annex's east corner with its fence node.
#include <string>
#include <vector>

#include "support/demo/demo_data.h"
#include "support/world/model_fixtures.h"

namespace drev::test {

const std::vector<std::string>& DemoDogAnimations() {
  static const std::vector<std::string> names = {"Idle",     "Walking",     "Running",     "Attack",   "Sit",
                                                 "LayDown",  "FenceJump",   "FenceBark",   "FenceUnjump",
                                                 "SniffPoodle", "Swimming", "Maul",        "Death2",   "Base"};
  return names;
}

ModelFileSpec DemoDogModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("jnt1", "root", {0, 2, 0});
  s.Add("jnt5_1", "jnt1", {0, 10, 14});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "body";
  s.AddBox(body, s.Index("jnt1"), {7, 7, 13});
  s.AddBox(body, s.Index("jnt5_1"), {4, 4, 6}, {0, 0, 4});
  for (float x : {-5.0f, 5.0f})
    for (float z : {-10.0f, 10.0f}) s.AddBox(body, s.Index("root"), {1.5f, 8, 1.5f}, {x, -10, z});
  m.pieces = {body};
  // Up on the hind legs against the fence: the body tilted back and raised.
  const KRRotation up = AxisAngle({1, 0, 0}, -0.7f);
  for (const std::string& name : DemoDogAnimations()) {
    ModelAnimSpec a;
    a.name = name;
    a.dims = {12, 20, 16};
    if (name == "FenceBark") {
      a.keyframes = {{0, ""}, {300, "BARK"}, {600, "BITE"}, {900, ""}};
    } else if (name == "Attack") {
      a.keyframes = {{0, ""}, {300, "BITE"}, {600, ""}};
    } else if (name == "FenceJump" || name == "FenceUnjump") {
      a.keyframes = {{0, ""}, {400, ""}};
    } else if (name == "Death2") {
      a.keyframes = {{0, ""}, {700, ""}};
    } else {
      a.keyframes = {{0, ""}, {500, ""}};
    }
    const bool raised = name == "FenceBark" || name == "FenceJump";
    const bool lying = name == "Death2";
    a.keys = s.Keys(a.keyframes.size(), [&](int node, size_t k) {
      if (node != s.Index("jnt1")) return KRRotation{};
      if (raised) return up;
      if (lying && k > 0) return AxisAngle({0, 0, 1}, 1.5f);
      return KRRotation{};
    });
    m.animations.push_back(a);
  }
  return m;
}

ObjectSpec DemoDogObject() {
  ObjectSpec o;
  o.class_name = "AI_BAD_Dog";
  o.props = {PropString("Name", kDemoDogName), PropVector("Pos", kDemoDog.x, kDemoDog.y, kDemoDog.z),
             // Facing the hall (-z).
             PropRotation("Rotation", 0, 3.14159265f, 0), PropString("ModelStyle", "Default"),
             // It barks at whom it sees; the rest of its reactions stay "Nothing".
             PropString("ISE1st", "Bark"), PropString("ISE", "Bark")};
  return o;
}

std::vector<ObjectSpec> DemoDogNodes() {
  // The fence node the dog runs to: it faces the fence, and its backup call rings through
  // the annex's second lamp (already on: it changes nothing in the hall).
  ObjectSpec fence;
  fence.class_name = "AINode";
  fence.props = {PropString("Name", kDemoDogFenceNode),
                 PropVector("Pos", kDemoDogFence.x, kDemoDogFence.y, kDemoDogFence.z),
                 PropRotation("Rotation", 0, 3.14159265f, 0), PropString("BackupCmd", kDemoDogBackupCmd)};
  // Where backup would come from: by the far wall.
  ObjectSpec backup;
  backup.class_name = "AINode";
  backup.props = {PropString("Name", "DogBackup01"), PropVector("Pos", 480, 20, 370)};
  return {fence, backup};
}

}  // namespace drev::test
