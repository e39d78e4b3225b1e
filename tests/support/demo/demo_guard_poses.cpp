// The poses of the demo's human figures driven by the AI (the guard, the clerk): standing with
// the arms down, aiming and firing the pistol in both hands, walking and running with the legs
// swinging, crouching, lying prone, a flinch when hit and the falls of the deaths. Without them
// every animation holds the bind pose, the arms straight out to the sides.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/demo/demo_data.h"
#include "support/world/model_fixtures.h"

namespace drev::test {

namespace {

constexpr KRVector kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// One keyframe of a pose: each named node's turn about one axis, and how far the root drops.
struct Turn {
  const char* node;
  KRVector axis;
  float radians;
};
struct PoseKey {
  uint32_t time;
  std::vector<Turn> turns;
  float drop = 0;
};

std::vector<Turn> Join(std::vector<Turn> a, const std::vector<Turn>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Turn> kArmsDown = {{"Left_armu_node", kZ, 1.40f}, {"Right_armu_node", kZ, -1.40f}};
// Both hands forward on the pistol, the left a little inward; the hands turned back, so that
// what they hold (the pistol, the flashlight) points ahead as in the bind pose.
const std::vector<Turn> kAiming = {{"Right_armu_node", kY, -1.5708f},
                                   {"Left_armu_node", kY, 1.25f},
                                   {"right_arml_hand_node", kY, 1.5708f},
                                   {"Left_arml_hand_node", kY, -1.25f}};
// The shot's kick: the forearms rise.
const std::vector<Turn> kKick = {{"Right_armu_node", kY, -1.5708f},     {"Left_armu_node", kY, 1.25f},
                                 {"right_arml_hand_node", kY, 1.5708f}, {"Left_arml_hand_node", kY, -1.25f},
                                 {"Right_arml_node", kZ, 0.35f},        {"Left_arml_node", kZ, -0.35f}};
std::vector<Turn> Legs(float swing, float knee) {
  return {{"Left_legu_node", kX, swing}, {"Right_legu_node", kX, -swing}, {"Left_legl_node", kX, swing < 0 ? knee : 0},
          {"Right_legl_node", kX, swing > 0 ? knee : 0}};
}
const std::vector<Turn> kCrouched = {{"Left_legu_node", kX, -1.3f},
                                     {"Right_legu_node", kX, -1.3f},
                                     {"Left_legl_node", kX, 1.3f},
                                     {"Right_legl_node", kX, 1.3f}};
constexpr float kCrouchDrop = 13;
// Lying: the pelvis 4 above the floor, the body turned flat (face down forward, face up back).
constexpr float kLyingDrop = 36;
const Turn kFaceDown{"root", kX, 1.5708f};
const Turn kFaceUp{"root", kX, -1.5708f};

std::vector<PoseKey> Still(const std::vector<Turn>& turns, float drop = 0) { return {{0, turns, drop}, {500, turns, drop}}; }

std::vector<PoseKey> Walk(const std::vector<Turn>& arms, float swing, uint32_t cycle, float lean) {
  const std::vector<Turn> body = Join(arms, {{"Torso_node", kX, lean}});
  return {{0, Join(body, Legs(swing, 0.5f))},
          {cycle / 4, Join(body, Legs(0, 0))},
          {cycle / 2, Join(body, Legs(-swing, 0.5f))},
          {3 * cycle / 4, Join(body, Legs(0, 0))},
          {cycle, Join(body, Legs(swing, 0.5f))}};
}

std::vector<PoseKey> Fall(bool forward, bool fromCrouch, bool fromProne) {
  const Turn lying = forward ? kFaceDown : kFaceUp;
  if (fromProne) return Still(Join(kArmsDown, {kFaceDown}), kLyingDrop);
  const std::vector<Turn> start = fromCrouch ? Join(kAiming, kCrouched) : kAiming;
  const Turn half{"root", kX, lying.radians * 0.5f};
  return {{0, start, fromCrouch ? kCrouchDrop : 0},
          {350, Join(kArmsDown, {half, {"Left_legu_node", kX, forward ? 0.3f : -0.5f}}), 18},
          {700, Join(kArmsDown, {lying}), kLyingDrop},
          {1000, Join(kArmsDown, {lying}), kLyingDrop}};
}

// The hit's flinch on the upper torso (the twitch layer's weight set), the arms held aiming.
std::vector<PoseKey> Flinch(float lean) {
  return {{0, kAiming}, {120, Join(kAiming, {{"Torso_u_node", kX, lean}})}, {400, kAiming}};
}

bool Has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }
bool StartsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// The pose an animation of this name shows; empty for one that keeps its own keys.
std::vector<PoseKey> PoseFor(const std::string& n) {
  const std::vector<std::string> deaths = DemoHumanDeathAnimations();
  const bool death = (std::find(deaths.begin(), deaths.end(), n) != deaths.end() && n != "Twitch") ||
                     StartsWith(n, "DRun") || StartsWith(n, "DCrouch") || n == "DProne";
  if (death) {
    const bool forward = n == "DeathB" || StartsWith(n, "DRun") || StartsWith(n, "FallDownStairs") ||
                         (StartsWith(n, "FallOffLedge") && !Has(n, "Back"));
    const bool lying = Has(n, "Loop") || Has(n, "Stop");
    if (lying) return Still(Join(kArmsDown, {forward ? kFaceDown : kFaceUp}), kLyingDrop);
    return Fall(forward, StartsWith(n, "DCrouch"), n == "DProne");
  }
  if (n == kDemoGuardHitFront) return Flinch(-0.45f);
  if (n == kDemoGuardHitBack) return Flinch(0.45f);
  // The layers' own animations keep theirs.
  if (n == "Twitch" || n == "Blink" || n == "Base" || n == "base") return {};
  // The search with the flashlight: the light shown and switched on at its start, off and away
  // at its end, held forward in both hands with the pistol.
  if (n == "GuardSearchLight") return {{0, kAiming}, {50, kAiming}, {2950, kAiming}, {3000, kAiming}};
  if (Has(n, "Fire") || Has(n, "Fi")) {
    if (Has(n, "Crouch") || StartsWith(n, "UPC") || StartsWith(n, "URC") || StartsWith(n, "UMC") || StartsWith(n, "UTC"))
      return {{0, Join(kAiming, kCrouched), kCrouchDrop}, {150, Join(kKick, kCrouched), kCrouchDrop},
              {400, Join(kAiming, kCrouched), kCrouchDrop}};
    return {{0, kAiming}, {150, kKick}, {400, kAiming}};
  }
  if (n == "ProneAim" || n == "DProne") return Still(Join(kAiming, {kFaceDown}), kLyingDrop);
  if (StartsWith(n, "Crouch") || n == "LC" || StartsWith(n, "LC") || Has(n, "CrouchReload"))
    return Still(Join(Has(n, "Idle") ? kArmsDown : kAiming, kCrouched), kCrouchDrop);
  if (n == "RunAim") return Walk(kAiming, 0.8f, 500, 0.2f);
  if (StartsWith(n, "LR") && n.size() == 3) return Walk(kArmsDown, 0.8f, 500, 0.2f);
  if (n == "WalkAim") return Walk(kAiming, 0.45f, 1000, 0);
  if (StartsWith(n, "LW")) return Walk(kArmsDown, 0.45f, 1000, 0);
  if (Has(n, "Aim") || Has(n, "Reload") || Has(n, "Am") || Has(n, "Re")) return Still(kAiming);
  return Still(kArmsDown);
}

void ApplyPose(const Skeleton& s, ModelAnimSpec& a, const std::vector<PoseKey>& pose) {
  const size_t frames = pose.size();
  std::vector<ModelKeyframeSpec> keyframes;
  for (size_t k = 0; k < frames; ++k)
    keyframes.push_back({pose[k].time, ""});
  a.keyframes = std::move(keyframes);
  a.keys = s.Keys(frames, [&](int node, size_t k) {
    for (const Turn& t : pose[k].turns)
      if (s.NameAt(node) == t.node) return AxisAngle(t.axis, t.radians);
    return KRRotation{};
  });
  const size_t root = static_cast<size_t>(s.Index("root"));
  for (size_t k = 0; k < frames; ++k) a.keys[root * frames + k].position.y -= pose[k].drop;
}

}  // namespace

std::vector<std::string> DemoGuardPosedAnimations() {
  // The records of the human animation script the guard's model must hold beyond the guard's
  // own, and its flinches when hit from the front and from behind.
  return {"StandAimPistol", "StandFirePistol", "StandReloadPistol", "WalkAim",    "RunAim",
          "ProneAim",       "KnifeStand",      "ThrowGrenade",      "Idle",       kDemoGuardHitFront,
          kDemoGuardHitBack};
}

void PoseDemoGuard(ModelFileSpec& m) {
  const Skeleton s = HumanoidSkeleton();
  for (ModelAnimSpec& a : m.animations) {
    const std::vector<PoseKey> pose = PoseFor(a.name);
    if (!pose.empty()) ApplyPose(s, a, pose);
  }
  // The blink moves the eyes alone and the hit's flinch the upper torso alone: as layers over
  // the body's animation they would otherwise hold the arms in their own (bind) pose.
  for (ModelWeightSetSpec& set : m.weightSets) {
    if (set.name == "Blink")
      set.weights = s.Weights([](const std::string& n) { return n.find("_eye_node") != std::string::npos ? 1.0f : 0.0f; });
    if (set.name == "Twitch")
      set.weights = s.Weights([](const std::string& n) { return n == "Torso_u_node" ? 1.0f : 0.0f; });
  }
}

}  // namespace drev::test
