// The range's view weapons with forearms and hands.
#include "support/demo/range_weapons.h"

#include <functional>

#include "engine/server/interface/kr_math.h"

#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

const KRRotation kIdentity;
const KRVector kX{1, 0, 0};

// Four vertices round `centre` in the x/y plane, rigid on `node` (bound at `nodeAt`).
void Ring(ModelPieceSpec& piece, KRVector centre, float half, int node, KRVector nodeAt) {
  const float xs[4] = {-half, half, half, -half}, ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    ModelVertexSpec v;
    v.position = {centre.x + xs[i], centre.y + ys[i], centre.z};
    v.weights.push_back({static_cast<uint32_t>(node), v.position - nodeAt, 1});
    piece.vertices.push_back(v);
  }
}

// Eight triangles between two rings of four, facing out.
void Tube(ModelPieceSpec& piece, uint16_t a, uint16_t b) {
  for (uint16_t k = 0; k < 4; ++k) {
    const uint16_t k1 = static_cast<uint16_t>((k + 1) % 4);
    piece.triangles.push_back({{static_cast<uint16_t>(a + k), static_cast<uint16_t>(a + k1), static_cast<uint16_t>(b + k1)}});
    piece.triangles.push_back({{static_cast<uint16_t>(a + k), static_cast<uint16_t>(b + k1), static_cast<uint16_t>(b + k)}});
  }
}

// One arm: a tube from the forearm's root to just before the wrist (on the forearm), then the
// hand from that seam ring to the knuckles (on the wrist) and the fingers (on the finger node).
ModelPieceSpec ArmPiece(const Skeleton& s, const char* name, const char* arm, const char* wrist, const char* finger) {
  ModelPieceSpec piece;
  piece.name = name;
  const int a = s.Index(arm), w = s.Index(wrist), f = s.Index(finger);
  const KRVector pa = s.BindPosition(a), pw = s.BindPosition(w), pf = s.BindPosition(f);
  Ring(piece, pa, 0.06f, a, pa);
  Ring(piece, pw - KRVector{0, 0, 0.04f}, 0.05f, a, pa);
  Ring(piece, pw + KRVector{0, 0, 0.03f}, 0.06f, w, pw);
  Ring(piece, pf + KRVector{0, 0, 0.06f}, 0.04f, f, pf);
  Tube(piece, 0, 4);
  Tube(piece, 4, 8);
  Tube(piece, 8, 12);
  return piece;
}

ModelAnimSpec Anim(const Skeleton& s, const std::string& name, std::vector<ModelKeyframeSpec> keyframes,
                   const std::function<KRRotation(const std::string&, size_t)>& rotation) {
  ModelAnimSpec a;
  a.name = name;
  a.interpolationTime = 50;
  a.keyframes = std::move(keyframes);
  a.keys = s.Keys(a.keyframes.size(), [&](int node, size_t k) { return rotation(s.NameAt(node), k); });
  return a;
}

}  // namespace

ModelFileSpec RangeViewWeaponModel(const KRVector& g, bool clip) {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  // The off (left) hand reaches forward under the barrel; the gun hand holds the grip.
  s.Add("armL", "root", {-0.2f, -0.3f, 0.1f});
  s.Add("wristL", "armL", {0.05f, 0, 0.35f});
  s.Add("fingersL", "wristL", {0, 0, 0.08f});
  s.Add("forearmR", "root", {0.15f, -0.35f, -0.45f});
  s.Add("wristR", "forearmR", {-0.05f, 0.05f, 0.35f});
  s.Add("fingersR", "wristR", {0, 0, 0.08f});
  s.Add("barrel", "root", {0, 0, 2 * g.z});
  if (clip) s.Add("clip", "root", {0, -g.y - 0.08f, g.z * 0.8f});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "weapon";
  s.AddBox(body, s.Index("root"), g, {0, 0, g.z});
  if (clip) s.AddBox(body, s.Index("clip"), {g.x * 0.6f, 0.08f, 0.06f}, {});
  m.pieces = {body, ArmPiece(s, "hand_l", "armL", "wristL", "fingersL"),
              ArmPiece(s, "hand_r", "forearmR", "wristR", "fingersR")};
  const auto kick = [](const std::string& n, size_t k) { return n == "barrel" && k == 1 ? AxisAngle(kX, -0.05f) : kIdentity; };
  const auto curl = [](const std::string& n, size_t k) {
    return n.rfind("fingers", 0) == 0 ? AxisAngle(kX, 0.3f + 0.05f * static_cast<float>(k)) : kIdentity;
  };
  m.animations = {Anim(s, "Idle_0", {{0, ""}, {500, ""}}, curl), Anim(s, "Select", {{0, ""}, {300, ""}}, curl),
                  Anim(s, "Reload", {{0, ""}, {600, ""}}, curl),
                  Anim(s, "Fire", {{0, ""}, {120, "FIRE_KEY"}, {240, ""}}, kick)};
  m.sockets = {{static_cast<uint32_t>(s.Index("barrel")), "Silencer", kIdentity, {0, 0, g.z * 0.3f}},
               {static_cast<uint32_t>(s.Index("root")), "Scope", kIdentity, {0, g.y * 4 / 3, 0}}};
  return m;
}

std::vector<std::pair<std::string, std::string>> RangeViewWeaponFiles() {
  return {{kRangeCarbineViewModel, WriteModelFile(RangeViewWeaponModel({0.12f, 0.18f, 0.6f}, true))},
          {kRangeSidearmViewModel, WriteModelFile(RangeViewWeaponModel({0.1f, 0.2f, 0.35f}, false))}};
}

}  // namespace drev::test
