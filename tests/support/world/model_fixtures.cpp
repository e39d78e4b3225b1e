/*
 * Builds small model specs in code: skeletons, box and tube meshes, animations, weight sets and
 * sockets. A builder adds bones to a Skeleton, takes the node list from it, then attaches the rest
 * by node index. Node indices follow a depth-first walk of the bones, and keys, weights and vertex
 * influences share that numbering, so the skeleton should be complete before an index is taken.
 * Bind rotations are treated as identity, which makes a bind position the sum of the offsets up
 * the chain and a vertex offset a plain subtraction.
 */
#include "support/world/model_fixtures.h"

#include <cmath>

#include "engine/server/interface/kr_math.h"

namespace drev::test {

// The right hand starts with a lower-case r, just as in HumanoidSkeleton. Skeleton::Index compares
// names exactly, so changing the spelling in one place alone makes that lookup return -1.
const char* const kVrBodyNodeNames[12] = {
    "Left_armu_shoulder_node",  "Left_armu_node",  "Left_arml_node",  "Left_arml_hand_node",
    "Right_armu_shoulder_node", "Right_armu_node", "Right_arml_node", "right_arml_hand_node",
    "Head_node",                "Torso_node",      "Torso_u_node",    "Neck_node"};

// Gives a quaternion in x, y, z, w order. The axis must have unit length, since it is not
// normalised here. A quarter turn about y gives about (0, 0.707, 0, 0.707).
KRRotation AxisAngle(KRVector axis, float radians) {
  const float s = std::sin(radians / 2);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// ---- Skeleton ----

void Skeleton::Add(const std::string& name, const std::string& parent, KRVector offset, uint8_t flags) {
  // The parent must have been added before its child: a name that matches no bone leaves p at -1
  // and makes the new bone a root. If names repeat, the last match becomes the parent, whereas
  // Index answers with the first.
  int p = -1;
  for (size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].name == parent) p = static_cast<int>(i);
  bones_.push_back({name, p, offset, flags});
  // Dropping the cached order makes the next query number the bones again. Indices handed out
  // earlier may then be stale, because a new child pushes back the nodes that follow it in the
  // walk.
  order_.clear();
}

// Numbers the bones depth first, parents before children and siblings in the order they were
// added. order_ leads from node index to slot in bones_, and rank_ leads back. With A, then B and
// C under A, then D under B, the walk is A, B, D, C, so D in slot 3 gets index 2 and C in slot 2
// gets index 3.
void Skeleton::Order() const {
  // Equal sizes mean the cache is current, which holds because Add is what grows bones_ and it
  // empties order_ each time.
  if (order_.size() == bones_.size()) return;
  order_.clear();
  rank_.assign(bones_.size(), -1);
  std::function<void(int)> visit = [&](int i) {
    rank_[i] = static_cast<int>(order_.size());
    order_.push_back(i);
    for (size_t c = 0; c < bones_.size(); ++c)
      if (bones_[c].parent == i) visit(static_cast<int>(c));
  };
  for (size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].parent < 0) visit(static_cast<int>(i));
}

// Returns the depth-first index, not the slot in bones_, and -1 for an unknown name. Callers that
// cast the result to an unsigned node number must therefore pass a name that exists.
int Skeleton::Index(const std::string& name) const {
  Order();
  for (size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].name == name) return rank_[i];
  return -1;
}

const std::string& Skeleton::NameAt(int index) const {
  Order();
  return bones_[order_[index]].name;
}

int Skeleton::ParentOf(int index) const {
  Order();
  const int p = bones_[order_[index]].parent;
  // The stored parent is a slot in bones_, so it has to go through rank_ to become a node index.
  return p < 0 ? -1 : rank_[p];
}

KRVector Skeleton::BindPosition(int index) const {
  Order();
  KRVector p;
  // The walk stays in bones_ slots and adds offsets until it passes the root. For the humanoid's
  // Head_node the heights are 4 + 10 + 10 + 8 + 40 = 72.
  for (int b = order_[index]; b >= 0; b = bones_[b].parent) p = p + bones_[b].offset;
  return p;
}

std::vector<ModelNodeSpec> Skeleton::Nodes() const {
  Order();
  std::vector<ModelNodeSpec> nodes;
  for (size_t i = 0; i < order_.size(); ++i) {
    const Bone& b = bones_[order_[i]];
    ModelNodeSpec n;
    n.name = b.name;
    n.flags = b.flags;
    const KRVector p = BindPosition(static_cast<int>(i));
    // Elements 3, 7 and 11 are the last column of a row-major matrix, which holds the translation
    // in model space rather than relative to the parent.
    n.bind[3] = p.x;
    n.bind[7] = p.y;
    n.bind[11] = p.z;
    // Counts direct children only. Together with the depth-first order of the list, these counts
    // are enough to rebuild the tree.
    for (const Bone& c : bones_)
      if (c.parent == order_[i]) ++n.childCount;
    nodes.push_back(n);
  }
  return nodes;
}

std::vector<NodeTransform> Skeleton::Keys(size_t keyframes,
                                          const std::function<KRRotation(int, size_t)>& rotation) const {
  Order();
  std::vector<NodeTransform> keys;
  for (size_t i = 0; i < order_.size(); ++i) {
    // Keys are grouped by node, with the keyframes of one node side by side, so node i at keyframe
    // k sits at i * keyframes + k. With three keyframes, node 2 at keyframe 1 is key 7. Positions
    // repeat the bone's offset from its parent, so animations differ in rotation alone.
    for (size_t k = 0; k < keyframes; ++k) {
      NodeTransform t;
      t.position = bones_[order_[i]].offset;
      t.rotation = rotation(static_cast<int>(i), k);
      keys.push_back(t);
    }
  }
  return keys;
}

std::vector<float> Skeleton::Weights(const std::function<float(const std::string&)>& weight) const {
  Order();
  std::vector<float> w;
  // One weight per node in depth-first order, the same numbering as Nodes and Keys, although the
  // callback sees names.
  for (int i : order_) w.push_back(weight(bones_[i].name));
  return w;
}

namespace {

// Two triangles of a quad, turned so that their normal points away from `inside`.
void AddQuad(ModelPieceSpec& piece, uint16_t a, uint16_t b, uint16_t c, uint16_t d, KRVector inside) {
  const KRVector& pa = piece.vertices[a].position;
  const KRVector& pb = piece.vertices[b].position;
  const KRVector& pc = piece.vertices[c].position;
  const KRVector& pd = piece.vertices[d].position;
  const KRVector centre = (pa + pb + pc + pd) * 0.25f;
  // Swapping b and d reverses the winding of both triangles and keeps the diagonal from a to c.
  // Callers may thus list the corners in either direction, as long as they go round the edge.
  if (VectorDot(VectorCross(pb - pa, pc - pa), centre - inside) < 0) std::swap(b, d);
  piece.triangles.push_back({{a, b, c}});
  piece.triangles.push_back({{a, c, d}});
}

ModelVertexSpec RigidVertex(uint32_t node, KRVector position, KRVector nodePosition) {
  ModelVertexSpec v;
  v.position = position;
  // The vertex follows a single node at full weight, so its offset is simply its distance from
  // that node in the bind pose.
  v.weights.push_back({node, position - nodePosition, 1});
  return v;
}

void AddBoxVertices(ModelPieceSpec& piece, uint32_t node, KRVector nodePosition, KRVector centre, KRVector half) {
  // Taken before the corners are added, so that further boxes can go into a piece that already has
  // vertices.
  const uint16_t base = static_cast<uint16_t>(piece.vertices.size());
  // The bits of i pick the corner: 1 for +x, 2 for +y and 4 for +z, so corner 5 lies at +x, -y,
  // +z. The quads below rely on this numbering; 0, 4, 6, 2, for example, are the four corners with
  // bit 1 clear, the -x face.
  for (int i = 0; i < 8; ++i) {
    KRVector p{centre.x + (i & 1 ? half.x : -half.x), centre.y + (i & 2 ? half.y : -half.y),
               centre.z + (i & 4 ? half.z : -half.z)};
    piece.vertices.push_back(RigidVertex(node, p, nodePosition));
  }
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads)
    AddQuad(piece, base + q[0], base + q[1], base + q[2], base + q[3], centre);
}

// Four vertices around a point in the x/y plane.
void AddRing(ModelPieceSpec& piece, KRVector centre, float half, const std::vector<ModelWeightSpec>& weights) {
  // The corners run round the square in the same order for each ring, which is what lets Tube join
  // corner k of one ring to corner k of the next without a twist.
  const float xs[4] = {-half, half, half, -half}, ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    ModelVertexSpec v;
    v.position = {centre.x + xs[i], centre.y + ys[i], centre.z};
    v.weights = weights;
    piece.vertices.push_back(v);
  }
}

// A tube of eight triangles between two rings of four.
void Tube(ModelPieceSpec& piece, uint16_t ringA, uint16_t ringB) {
  // ringA and ringB are the index of each ring's first vertex, not ring numbers. The last side
  // wraps round: for rings at 4 and 8, k = 3 gives the triangles 7, 4, 8 and 7, 8, 11. The ends of
  // the tube stay open.
  for (uint16_t k = 0; k < 4; ++k) {
    const uint16_t k1 = (k + 1) % 4;
    piece.triangles.push_back({{static_cast<uint16_t>(ringA + k), static_cast<uint16_t>(ringA + k1),
                                static_cast<uint16_t>(ringB + k1)}});
    piece.triangles.push_back({{static_cast<uint16_t>(ringA + k), static_cast<uint16_t>(ringB + k1),
                                static_cast<uint16_t>(ringB + k)}});
  }
}

// Weights whose offsets are relative to the node's bind translation (identity bind rotations).
std::vector<ModelWeightSpec> On(uint32_t node, const KRVector& nodePosition, const KRVector& at) {
  return {{node, at - nodePosition, 1}};
}

const KRRotation kIdentity;
const KRVector kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// Matches parts of names, with case. "arm" covers the shoulder, both arm bones and the hand, and
// "Torso_u" leaves out Torso_node, which counts as lower body along with the root and the legs.
bool IsUpper(const std::string& name) {
  return name.find("arm") != std::string::npos || name.find("finger") != std::string::npos ||
         name.find("Torso_u") != std::string::npos || name.find("Neck") != std::string::npos ||
         name.find("Head") != std::string::npos || name.find("eye") != std::string::npos ||
         name.find("Jaw") != std::string::npos;
}

}  // namespace

void Skeleton::AddBox(ModelPieceSpec& piece, int node, KRVector half, KRVector centreOffset) const {
  // The node is a depth-first index and the offset is measured from its bind position. The
  // humanoid's head box, with offset 3 and half height 3.5 on a node at 72, reaches from 71.5 to
  // 78.5.
  const KRVector p = BindPosition(node);
  AddBoxVertices(piece, static_cast<uint32_t>(node), p, p + centreOffset, half);
}

ModelPieceSpec BoxPiece(const std::string& name, KRVector centre, KRVector half, bool withMirroredCopy) {
  ModelPieceSpec piece;
  piece.name = name;
  AddBoxVertices(piece, 0, {}, centre, half);
  if (withMirroredCopy) {
    // The counts are taken first because both loops append to the arrays they read from.
    const size_t n = piece.vertices.size(), t = piece.triangles.size();
    for (size_t i = 0; i < n; ++i) piece.vertices.push_back(piece.vertices[i]);
    for (size_t i = 0; i < t; ++i) {
      ModelTriangleSpec m = piece.triangles[i];
      // Swapping two indices turns the copy's faces inward, and adding n moves them to the copied
      // vertices. For a box with 8 vertices, triangle 0, 4, 6 becomes 8, 14, 12.
      std::swap(m.index[1], m.index[2]);
      for (uint16_t& index : m.index) index = static_cast<uint16_t>(index + n);
      piece.triangles.push_back(m);
    }
  }
  return piece;
}

// ---- Humanoid ----

Skeleton HumanoidSkeleton() {
  // Left is -x and right is +x. The offsets place the toes at height 0 and the hands at 28 units
  // to either side at height 66. The order of the Add calls is already depth first: spine and head
  // take 0 to 7, the left arm 8 to 17, the right arm 18 to 27 and the legs 28 to 35.
  Skeleton s;
  s.Add("root", "", {0, 40, 0});
  s.Add("Torso_node", "root", {0, 8, 0});
  s.Add("Torso_u_node", "Torso_node", {0, 10, 0});
  s.Add("Neck_node", "Torso_u_node", {0, 10, 0});
  s.Add("Head_node", "Neck_node", {0, 4, 0});
  s.Add("Jaw_node", "Head_node", {0, -1, 2});
  s.Add("Left_eye_node", "Head_node", {-1, 2, 2});
  s.Add("Right_eye_node", "Head_node", {1, 2, 2});
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;
    const std::string S = side == 0 ? "Left" : "Right";
    // The hand names cannot be built from S, because the right one starts with a lower-case r. The
    // fingers take their parent from this variable for the same reason.
    const std::string hand = side == 0 ? "Left_arml_hand_node" : "right_arml_hand_node";
    s.Add(S + "_armu_shoulder_node", "Torso_u_node", {4 * x, 8, 0});
    s.Add(S + "_armu_node", S + "_armu_shoulder_node", {4 * x, 0, 0});
    s.Add(S + "_arml_node", S + "_armu_node", {10 * x, 0, 0});
    s.Add(hand, S + "_arml_node", {10 * x, 0, 0});
    for (int f = 0; f < 3; ++f) {
      const std::string finger = S + "_finger" + std::to_string(f);
      s.Add(finger + "_1", hand, {2 * x, 0, static_cast<float>(f) - 1});
      s.Add(finger + "_2", finger + "_1", {1.5f * x, 0, 0});
    }
  }
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;
    const std::string S = side == 0 ? "Left" : "Right";
    s.Add(S + "_legu_node", "root", {3 * x, -2, 0});
    s.Add(S + "_legl_node", S + "_legu_node", {0, -18, 0});
    s.Add(S + "_foot_node", S + "_legl_node", {0, -18, 0});
    s.Add(S + "_toe_node", S + "_foot_node", {0, -2, 4});
  }
  return s;
}

namespace {

ModelAnimSpec Anim(const Skeleton& s, const std::string& name, std::vector<ModelKeyframeSpec> keyframes,
                   uint32_t interpolation, const std::function<KRRotation(const std::string&, size_t)>& rotation) {
  ModelAnimSpec a;
  a.name = name;
  a.interpolationTime = interpolation;
  a.keyframes = std::move(keyframes);
  // The count must come from a.keyframes, since the parameter has just been moved from. The lambda
  // turns node indices into names, so poses can be written against bone names whatever the
  // numbering.
  a.keys = s.Keys(a.keyframes.size(), [&](int node, size_t k) { return rotation(s.NameAt(node), k); });
  return a;
}

KRRotation Still(const std::string&, size_t) { return kIdentity; }

// Fills m.pieces, replacing what was there. The vertices carry node indices of s, so m.nodes must
// come from the same skeleton.
void AddHumanoidPieces(const Skeleton& s, ModelFileSpec& m) {
  ModelPieceSpec body, head, hand, cape;
  body.name = "body";
  head.name = "head";
  hand.name = "hand";
  cape.name = "cape";
  s.AddBox(body, s.Index("Torso_node"), {5, 4, 3}, {0, 4, 0});
  s.AddBox(body, s.Index("Torso_u_node"), {6, 5, 3}, {0, 5, 0});
  for (const char* side : {"Left", "Right"}) {
    const float x = side[0] == 'L' ? -1.0f : 1.0f;
    s.AddBox(body, s.Index(std::string(side) + "_armu_node"), {5, 1.5f, 1.5f}, {5 * x, 0, 0});
    s.AddBox(body, s.Index(std::string(side) + "_arml_node"), {5, 1.2f, 1.2f}, {5 * x, 0, 0});
    s.AddBox(body, s.Index(std::string(side) + "_legu_node"), {2, 9, 2}, {0, -9, 0});
    s.AddBox(body, s.Index(std::string(side) + "_legl_node"), {1.5f, 9, 1.5f}, {0, -9, 0});
    s.AddBox(body, s.Index(std::string(side) + "_foot_node"), {1.5f, 1, 3}, {0, -1, 1});
  }
  s.AddBox(head, s.Index("Head_node"), {3, 3.5f, 3}, {0, 3, 0});
  s.AddBox(hand, s.Index("Left_arml_hand_node"), {1.5f, 0.6f, 1.5f}, {-1.5f, 0, 0});
  s.AddBox(hand, s.Index("right_arml_hand_node"), {1.5f, 0.6f, 1.5f}, {1.5f, 0, 0});
  // The cape: one sheet behind the back, drawn from both sides (two faces back to back).
  const int torso = s.Index("Torso_u_node");
  const KRVector t = s.BindPosition(torso);
  for (int i = 0; i < 4; ++i) {
    // The upper torso node is at height 58, so the sheet hangs from 66 down to 46, 4 units behind
    // the node and 10 wide.
    const KRVector p{t.x + (i & 1 ? 5.0f : -5.0f), t.y + (i & 2 ? 8.0f : -12.0f), t.z - 4};
    cape.vertices.push_back(RigidVertex(static_cast<uint32_t>(torso), p, t));
  }
  // The last two triangles are the first two with two indices swapped, so both sides use the same
  // four vertices.
  cape.triangles = {{{0, 1, 3}}, {{0, 3, 2}}, {{0, 3, 1}}, {{0, 2, 3}}};
  m.pieces = {body, head, hand, cape};
}

}  // namespace

ModelFileSpec HumanoidModel(uint32_t version) {
  const Skeleton s = HumanoidSkeleton();
  ModelFileSpec m;
  m.version = version;
  m.commandText = "humanoid";
  m.nodes = s.Nodes();
  AddHumanoidPieces(s, m);
  // Returns a pose function that swings the legs against each other: straight at keyframe 0, left
  // by +amount at 1 and by -amount at 2. The inner lambda copies the amount because it is called
  // after the outer one has returned.
  const auto legSwing = [](float amount) {
    return [amount](const std::string& n, size_t k) {
      const float phase = k == 1 ? 1.0f : (k == 2 ? -1.0f : 0.0f);
      if (n == "Left_legu_node") return AxisAngle(kX, amount * phase);
      if (n == "Right_legu_node") return AxisAngle(kX, -amount * phase);
      return kIdentity;
    };
  };
  // The strings on the Fire keyframes are FIRE_KEY, FIRE_KEYS and FIRE_KEY with an argument, so
  // code that compared the prefix alone would take the three for the same key.
  m.animations = {
      Anim(s, "base", {{0, ""}}, 0, Still),
      Anim(s, "Idle_0", {{0, ""}, {1000, ""}}, 150,
           [](const std::string& n, size_t k) { return n == "Torso_u_node" ? AxisAngle(kX, k ? 0.05f : -0.05f) : kIdentity; }),
      Anim(s, "LSt", {{0, ""}, {500, ""}}, 150, Still),
      Anim(s, "LRun", {{0, ""}, {500, "FOOTSTEP left"}, {1000, "FOOTSTEP right"}}, 200, legSwing(0.6f)),
      Anim(s, "1StGd", {{0, ""}, {400, ""}}, 150,
           [](const std::string& n, size_t k) {
             if (n == "Left_armu_node") return AxisAngle(kZ, -0.8f - 0.1f * k);
             if (n == "Right_armu_node") return AxisAngle(kZ, 0.8f + 0.1f * k);
             return kIdentity;
           }),
      Anim(s, "AimUp", {{0, ""}}, 100,
           [](const std::string& n, size_t) { return n == "Torso_u_node" ? AxisAngle(kX, -0.4f) : kIdentity; }),
      Anim(s, "AimDown", {{0, ""}}, 100,
           [](const std::string& n, size_t) { return n == "Torso_u_node" ? AxisAngle(kX, 0.4f) : kIdentity; }),
      Anim(s, "Fire", {{0, "FIRE_KEY"}, {100, "FIRE_KEYS"}, {200, "FIRE_KEY muzzle"}, {300, ""}}, 50,
           [](const std::string& n, size_t k) {
             return n == "Right_arml_node" ? AxisAngle(kY, 0.1f * static_cast<float>(k)) : kIdentity;
           }),
  };
  // Upper and Lower complement each other: for each node the two weights add up to 1. The Morph
  // sets use the Upper nodes at 0, 0.5 and 1.
  m.weightSets = {
      {"Upper", s.Weights([](const std::string& n) { return IsUpper(n) ? 1.0f : 0.0f; })},
      {"Lower", s.Weights([](const std::string& n) { return IsUpper(n) ? 0.0f : 1.0f; })},
      {"Morph0", s.Weights([](const std::string&) { return 0.0f; })},
      {"Morph50", s.Weights([](const std::string& n) { return IsUpper(n) ? 0.5f : 0.0f; })},
      {"Morph100", s.Weights([](const std::string& n) { return IsUpper(n) ? 1.0f : 0.0f; })},
  };
  m.sockets = {
      {static_cast<uint32_t>(s.Index("right_arml_hand_node")), "RightHand", AxisAngle(kY, 1.5707963f), {2, 0, 0}},
      {static_cast<uint32_t>(s.Index("Left_arml_hand_node")), "LeftHand", AxisAngle(kY, -1.5707963f), {-2, 0, 0}},
  };
  return m;
}

ModelFileSpec WeaponModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("barrel", "root", {0, 0, 20});
  s.Add("stock", "root", {0, 0, -10});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec gun;
  gun.name = "gun";
  // The box spans z from -8 to 16, so the barrel node at 20 lies just ahead of it and the Silencer
  // socket, 10 further on, at 30.
  s.AddBox(gun, s.Index("root"), {1, 2, 12}, {0, 0, 4});
  m.pieces = {gun};
  m.animations = {Anim(s, "Idle_0", {{0, ""}, {500, ""}}, 100, Still),
                  Anim(s, "Fire", {{0, ""}, {80, "FIRE_KEY"}, {160, ""}}, 50,
                       [](const std::string& n, size_t k) { return n == "barrel" && k == 1 ? AxisAngle(kX, -0.05f) : kIdentity; })};
  m.sockets = {{static_cast<uint32_t>(s.Index("barrel")), "Silencer", kIdentity, {0, 0, 10}},
               {static_cast<uint32_t>(s.Index("barrel")), "Laser", AxisAngle(kX, 0.1f), {0, -2, 5}},
               {static_cast<uint32_t>(s.Index("root")), "Scope", kIdentity, {0, 3, 0}}};
  return m;
}

ModelFileSpec DemoViewWeaponModel(const KRVector& size, bool lipstickKey) {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("barrel", "root", {0, 0, size.z});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "weapon";
  // size is used as half extents, so the box is twice as large and runs from -size.z / 2 to 1.5 *
  // size.z. With size.z = 14 that is -7 to 21, with the barrel node at 14.
  s.AddBox(body, s.Index("root"), size, {0, 0, size.z / 2});
  m.pieces = {body};
  const auto kick = [](const std::string& n, size_t k) { return n == "barrel" && k == 1 ? AxisAngle(kX, -0.05f) : kIdentity; };
  std::vector<ModelKeyframeSpec> fire = {{0, ""}, {120, "FIRE_KEY"}, {240, ""}};
  // The longer list puts the effect key ahead of the shot, which moves from 120 to 200. Anim sizes
  // the key array from whichever list is used.
  if (lipstickKey) fire = {{0, ""}, {100, "FX_KEY lipstickfire on"}, {200, "FIRE_KEY"}, {300, ""}};
  m.animations = {Anim(s, "Idle_0", {{0, ""}, {500, ""}}, 100, Still), Anim(s, "Select", {{0, ""}, {300, ""}}, 50, Still),
                  Anim(s, "Reload", {{0, ""}, {600, ""}}, 50, Still), Anim(s, "Fire", fire, 50, kick)};
  // The sockets keep their places on a model of any size.
  m.sockets = {{static_cast<uint32_t>(s.Index("barrel")), "Silencer", kIdentity, {0, 0, size.z * 2 / 7}},
               {static_cast<uint32_t>(s.Index("root")), "Scope", kIdentity, {0, size.y * 4 / 3, 0}}};
  return m;
}

ModelFileSpec DemoCrateModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec crate;
  crate.name = "crate";
  s.AddBox(crate, s.Index("root"), {20, 20, 20}, {0, 0, 0});
  // Each face shows the whole skin: u and v run along the two axes the face spans.
  for (ModelTriangleSpec& t : crate.triangles) {
    // Pointers into the vertex array hold here because the loop changes triangles and never adds
    // vertices.
    const KRVector* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &crate.vertices[t.index[k]].position;
    auto axis = [](const KRVector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
    // Finds the axis on which the three corners agree, which is the face's normal. Comparing
    // floats for equality works because the corners on one side come from the same sum.
    int flat = 0;
    for (int a = 0; a < 3; ++a) {
      if (axis(*p[0], a) == axis(*p[1], a) && axis(*p[1], a) == axis(*p[2], a)) flat = a;
    }
    // An x face maps z and y, a y face x and z, and a z face x and y.
    const int ua = flat == 0 ? 2 : 0, va = flat == 1 ? 2 : 1;
    for (int k = 0; k < 3; ++k) {
      // Maps -20 to 20 onto 0 to 1, with v reversed so that y = 20 gets v = 0. The coordinates sit
      // on the triangles because each corner vertex is shared by three faces that need different
      // ones.
      t.u[k] = (axis(*p[k], ua) + 20.0f) / 40.0f;
      t.v[k] = (20.0f - axis(*p[k], va)) / 40.0f;
    }
  }
  m.pieces = {crate};
  ModelAnimSpec world = Anim(s, "World", {{0, ""}, {1000, ""}}, 100, Still);
  // Matches the half extents of the crate's box.
  world.dims = {20, 20, 20};
  m.animations = {world};
  return m;
}

// Carries nodes and animations but no pieces. It uses HumanoidSkeleton like HumanoidModel, so node
// numbers agree between the two. Keyframe 0 is upright and keyframe 1 turns the root by the full
// angle, with the opposite sign for ClU.
ModelFileSpec DeathDonorModel() {
  const Skeleton s = HumanoidSkeleton();
  ModelFileSpec m;
  m.nodes = s.Nodes();
  const auto fall = [](float angle) {
    return [angle](const std::string& n, size_t k) { return n == "root" ? AxisAngle(kX, angle * static_cast<float>(k)) : kIdentity; };
  };
  m.animations = {Anim(s, "Cl", {{0, ""}, {800, "DEATH_THUD"}}, 100, fall(1.5f)),
                  Anim(s, "ClU", {{0, ""}, {800, ""}}, 100, fall(-1.5f)),
                  Anim(s, "ClD", {{0, ""}, {600, ""}}, 100, fall(0.7f))};
  return m;
}

// Shares the humanoid's node order as well, again without pieces. The four animations hold the
// bind pose and differ in name only.
ModelFileSpec SwimDonorModel() {
  const Skeleton s = HumanoidSkeleton();
  ModelFileSpec m;
  m.nodes = s.Nodes();
  m.animations = {Anim(s, "LSw", {{0, ""}, {1000, ""}}, 200, Still), Anim(s, "LSwF", {{0, ""}, {1000, ""}}, 200, Still),
                  Anim(s, "Sw", {{0, ""}, {1000, ""}}, 200, Still), Anim(s, "Tread", {{0, ""}, {1000, ""}}, 200, Still)};
  return m;
}

// ---- Player-view hands ----

namespace {

struct PvLayout {
  float armX = 8;      // arms at -x (left) and +x (right)
  float wristZ = 12;   // wrist ahead of its arm root
};

Skeleton PvSkeleton(const PvLayout& l, bool withNames) {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -l.armX : l.armX;
    // Without names the arms and wrists get neutral ones, but the finger names stay. The bones can
    // then still be found by climbing from a finger, as PvHandPiece does.
    const std::string arm = withNames ? (side == 0 ? "armL" : "forearmR") : (side == 0 ? "bone_a1" : "bone_a2");
    const std::string wrist = withNames ? (side == 0 ? "wristL" : "wristR") : (side == 0 ? "bone_w1" : "bone_w2");
    const std::string prefix = side == 0 ? "L_f" : "R_f";
    s.Add(arm, "root", {x, -6, 10});
    s.Add(wrist, arm, {0, 0, l.wristZ});
    for (int f = 0; f < 5; ++f) {
      const std::string finger = prefix + std::to_string(f);
      s.Add(finger + "_1", wrist, {static_cast<float>(f) - 2, 0, 2});
      s.Add(finger + "_2", finger + "_1", {0, 0, 1.5f});
      s.Add(finger + "_3", finger + "_2", {0, 0, 1.5f});
    }
  }
  s.Add("weapon", "root", {0, -4, 20});
  return s;
}

// One arm: ring A at the arm root and ring B just before the wrist (both on the arm),
// rings C and D around the wrist (on the wrist and a finger), `handOffset` along x.
ModelPieceSpec PvHandPiece(const Skeleton& s, int side, float handOffset) {
  ModelPieceSpec piece;
  piece.name = side == 0 ? "hand_l" : "hand_r";
  // The wrist and the arm root are found as parents of the first finger's base joint, so this
  // works for both naming schemes of PvSkeleton.
  const int wrist = s.ParentOf(s.Index(side == 0 ? "L_f0_1" : "R_f0_1"));
  const int armRoot = s.ParentOf(wrist);
  const int finger = s.Index(side == 0 ? "L_f2_1" : "R_f2_1");
  const KRVector a = s.BindPosition(armRoot), w = s.BindPosition(wrist), f = s.BindPosition(finger);
  const KRVector shift{handOffset, 0, 0};
  AddRing(piece, a, 1, On(static_cast<uint32_t>(armRoot), a, a));
  AddRing(piece, w - KRVector{0, 0, 2}, 1, On(static_cast<uint32_t>(armRoot), a, w - KRVector{0, 0, 2}));
  // handOffset moves the two wrist rings and leaves the arm rings in place, so the step falls
  // between rings B and C. In the default layout the arm root is at z 10 and the wrist at 22,
  // which puts the rings at 10, 20, 21 and 23.
  const KRVector c = w - KRVector{0, 0, 1} + shift, d = w + KRVector{0, 0, 1} + shift;
  AddRing(piece, c, 1, On(static_cast<uint32_t>(wrist), w, c));
  AddRing(piece, d, 1, On(static_cast<uint32_t>(finger), f, d));
  // Ring weights carry one offset for the ring centre; give every vertex its own.
  for (ModelVertexSpec& v : piece.vertices) {
    const uint32_t node = v.weights[0].node;
    v.weights[0].offset = v.position - s.BindPosition(static_cast<int>(node));
  }
  // Each ring has four vertices, so the rings start at 0, 4, 8 and 12. The order of the AddRing
  // calls above fixes these numbers.
  Tube(piece, 0, 4);
  Tube(piece, 4, 8);
  Tube(piece, 8, 12);
  return piece;
}

ModelFileSpec PvModel(const PvLayout& l, float handOffset, bool withNames) {
  const Skeleton s = PvSkeleton(l, withNames);
  ModelFileSpec m;
  m.nodes = s.Nodes();
  m.pieces = {PvHandPiece(s, 0, handOffset), PvHandPiece(s, 1, handOffset)};
  m.animations = {
      Anim(s, "Idle_0", {{0, ""}, {1000, ""}}, 100,
           [](const std::string& n, size_t k) {
             // Picks the base joint of each finger: L_f3_1 passes, while L_f3_2 fails on its last
             // character and bone_w1 on its second. The size test comes first so that the fixed
             // positions exist.
             return n.size() > 3 && n[n.size() - 1] == '1' && n[0] != 'b' && n[1] == '_'
                        ? AxisAngle(kX, 0.2f + 0.05f * static_cast<float>(k))
                        : kIdentity;
           }),
      Anim(s, "Fire", {{0, ""}, {100, "FIRE_KEY"}, {250, ""}}, 50, Still)};
  return m;
}

}  // namespace

ModelFileSpec PvHandsModel(float handOffset, bool withNames) { return PvModel(PvLayout{}, handOffset, withNames); }

ModelFileSpec PvHandsReferenceModel() {
  PvLayout l;
  // One unit more than the defaults in both values: the left wrist lies at (-9, -6, 23) instead of
  // (-8, -6, 22), so comparing the two models shows a known difference.
  l.armX = 9;
  l.wristZ = 13;
  return PvModel(l, 0, true);
}

ModelFileSpec PvHandsWithoutRig() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("Left_arml_node", "root", {-8, -6, 10});
  s.Add("Left_arml_hand_node", "Left_arml_node", {0, 0, 12});
  s.Add("Left_finger", "Left_arml_hand_node", {0, 0, 2});
  s.Add("Right_arml_node", "root", {8, -6, 10});
  s.Add("right_arml_hand_node", "Right_arml_node", {0, 0, 12});
  s.Add("Right_finger", "right_arml_hand_node", {0, 0, 2});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  for (int side = 0; side < 2; ++side) {
    ModelPieceSpec piece;
    piece.name = side == 0 ? "arm_l" : "arm_r";
    const int forearm = s.Index(side == 0 ? "Left_arml_node" : "Right_arml_node");
    const int hand = s.Index(side == 0 ? "Left_arml_hand_node" : "right_arml_hand_node");
    const KRVector fa = s.BindPosition(forearm), h = s.BindPosition(hand), root{};
    // The root bone lies at the origin, so node 0 with a zero position gives the right offsets.
    // The five rings end up at z 6, 10, 18, 22 and 24.
    AddRing(piece, fa - KRVector{0, 0, 4}, 1, On(0, root, fa - KRVector{0, 0, 4}));  // ring 0: on the root
    AddRing(piece, fa, 1, On(static_cast<uint32_t>(forearm), fa, fa));                 // ring 1: the seam
    AddRing(piece, fa + KRVector{0, 0, 8}, 1, On(static_cast<uint32_t>(forearm), fa, fa + KRVector{0, 0, 8}));
    AddRing(piece, h, 1, On(static_cast<uint32_t>(hand), h, h));
    AddRing(piece, h + KRVector{0, 0, 2}, 1, On(static_cast<uint32_t>(hand), h, h + KRVector{0, 0, 2}));
    // As On measured from the ring's centre, each vertex gets its own offset here. The pad is
    // added later and needs no such pass, since AddBox works out offsets per vertex.
    for (ModelVertexSpec& v : piece.vertices)
      v.weights[0].offset = v.position - s.BindPosition(static_cast<int>(v.weights[0].node));
    // Five rings make four tubes, and r * 4 is the first vertex of ring r. This holds only while
    // the rings are the first vertices in the piece, so the pad has to follow them.
    for (uint16_t r = 0; r < 4; ++r) Tube(piece, static_cast<uint16_t>(r * 4), static_cast<uint16_t>(r * 4 + 4));
    // A closed pad on the forearm, away from the seam: its faces become clip planes.
    s.AddBox(piece, forearm, {1, 1, 1}, {0, 3, 4});
    m.pieces.push_back(piece);
  }
  m.animations = {Anim(s, "Idle_0", {{0, ""}, {1000, ""}}, 100, Still)};
  return m;
}

// ---- Benchmark character and demo figure ----

ModelFileSpec CharacterModel(int nodes, int layers, int keyframes) {
  Skeleton s;
  s.Add("n0", "", {0, 40, 0});
  for (int i = 1; i < nodes; ++i) {
    // Nodes after n0 form chains of five that hang from n0: n6 starts chain 1 and n7 hangs from
    // n6. Chains are added one after another, so the depth-first index of each node equals its
    // number.
    const int chain = (i - 1) / 5;
    const bool first = (i - 1) % 5 == 0;
    s.Add("n" + std::to_string(i), first ? "n0" : "n" + std::to_string(i - 1),
          first ? KRVector{std::cos(chain * 0.7f) * 4, 2, std::sin(chain * 0.7f) * 4} : KRVector{0, 3, 0});
  }
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "body";
  // Uses the loop counter as the node index, which relies on the chain-by-chain order above.
  for (int i = 0; i < nodes; ++i) s.AddBox(body, i, {0.8f, 1.5f, 0.8f}, {0, 1.5f, 0});
  m.pieces = {body};
  auto animation = [&](const std::string& name, float phase) {
    std::vector<ModelKeyframeSpec> kfs;
    // The middle keyframe carries the string: with 4 keyframes it is number 2, at time 200.
    for (int k = 0; k < keyframes; ++k) kfs.push_back({static_cast<uint32_t>(k * 100), k == keyframes / 2 ? "STEP" : ""});
    return Anim(s, name, kfs, 200, [&s, phase](const std::string& n, size_t k) {
      const int i = s.Index(n);
      // The axis changes with the node number and the sine shifts with node and keyframe, so
      // neighbouring keys differ. No angle exceeds 0.4 radians.
      const KRVector axis = i % 3 == 0 ? kX : (i % 3 == 1 ? kY : kZ);
      return AxisAngle(axis, 0.4f * std::sin(phase + 0.9f * static_cast<float>(k) + 0.3f * static_cast<float>(i)));
    });
  };
  m.animations.push_back(animation("Walk", 0));
  for (int l = 0; l < layers; ++l) {
    m.animations.push_back(animation("Layer" + std::to_string(l), 1.0f + static_cast<float>(l)));
    std::vector<float> w(static_cast<size_t>(nodes), 0.0f);
    for (int i = 1; i < nodes; ++i) {
      const int chain = (i - 1) / 5;
      // Deals the chains out to the layers in turn, so no two sets share a node: with 3 layers,
      // chain 4 belongs to layer 1. Node n0 keeps weight 0, and node numbers divisible by 7 get
      // half weight. With no layers the loop never runs, so there is no division by zero.
      if (chain % layers == l) w[static_cast<size_t>(s.Index("n" + std::to_string(i)))] = i % 7 == 0 ? 0.5f : 1.0f;
    }
    m.weightSets.push_back({"Set" + std::to_string(l), w});
  }
  return m;
}

ModelFileSpec DemoFigureModel() {
  const Skeleton s = HumanoidSkeleton();
  ModelFileSpec m;
  m.commandText = "demo figure";
  m.nodes = s.Nodes();
  AddHumanoidPieces(s, m);
  m.animations = {
      Anim(s, "Wave", {{0, ""}, {400, ""}, {800, "WAVE_PEAK"}, {1200, ""}}, 200,
           [](const std::string& n, size_t k) {
             if (n == "Right_armu_node") return AxisAngle(kZ, 1.2f);
             // The forearm alternates between 0.1 and 0.6 over the four keyframes while the upper
             // arm stays raised at 1.2.
             if (n == "Right_arml_node") return AxisAngle(kZ, k % 2 ? 0.6f : 0.1f);
             return kIdentity;
           }),
      Anim(s, "Walk", {{0, ""}, {500, "FOOTSTEP left"}, {1000, "FOOTSTEP right"}}, 200,
           [](const std::string& n, size_t k) {
             const float phase = k == 1 ? 1.0f : (k == 2 ? -1.0f : 0.0f);
             if (n == "Left_legu_node") return AxisAngle(kX, 0.5f * phase);
             if (n == "Right_legu_node") return AxisAngle(kX, -0.5f * phase);
             return kIdentity;
           }),
      Anim(s, "Nod", {{0, ""}, {600, ""}, {1200, ""}}, 200,
           [](const std::string& n, size_t k) { return n == "Head_node" && k == 1 ? AxisAngle(kX, 0.3f) : kIdentity; }),
  };
  // The nod covers the neck and the head only, so that the arms keep waving under it.
  m.weightSets = {{"Head", s.Weights([](const std::string& n) {
                     return n.find("Neck") != std::string::npos || n.find("Head") != std::string::npos ||
                                    n.find("eye") != std::string::npos || n.find("Jaw") != std::string::npos
                                ? 1.0f
                                : 0.0f;
                   })}};
  return m;
}


ModelFileSpec AnimationSetModel(const std::vector<std::string>& animations, const std::vector<std::string>& weightSets,
                                const std::map<std::string, KRVector>& dims) {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("upper", "root", {0, 10, 0});
  s.Add("lower", "root", {0, -10, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec body;
  body.name = "body";
  s.AddBox(body, s.Index("upper"), {4, 8, 2});
  m.pieces = {body};
  for (const std::string& name : animations) {
    ModelAnimSpec a = Anim(s, name, {{0, ""}, {500, ""}}, 0, Still);
    auto d = dims.find(name);
    // Names missing from the map keep the default dims of ModelAnimSpec.
    if (d != dims.end()) a.dims = d->second;
    m.animations.push_back(std::move(a));
  }
  for (const std::string& name : weightSets) {
    // A name starting with Lower weights the lower node, Null weights nothing, and any other name
    // weights the upper node at 1. The number in a Morph name does not scale the weight, and the
    // root stays at 0.
    const bool lower = name.rfind("Lower", 0) == 0;
    const bool none = name == "Null";
    m.weightSets.push_back({name, s.Weights([&](const std::string& n) {
                              if (none) return 0.0f;
                              if (lower) return n == "lower" ? 1.0f : 0.0f;
                              return n == "upper" ? 1.0f : 0.0f;
                            })});
  }
  return m;
}

std::vector<std::string> PlayerAnimatorNames() {
  // The list comes to 87 names: 28 written out here, 14 for each of the four prefixes and 3
  // swimming ones for UR alone.
  std::vector<std::string> names = {"Cl",  "ClU", "ClD", "LRdM", "LRdS", "ParaIdle", "Base", "LSt", "LWF", "LWB",
                                    "LWL", "LWR", "LRF", "LRB",  "LRL",  "LRR",      "LC",   "LCF", "LCB", "LCL",
                                    "LCR", "LSw", "LSwF", "LJJ", "LJT",  "LJL",      "Sung", "Blink"};
  const char* const prefixes[] = {"UR", "UP", "UM", "UT"};
  const char* const suffixes[] = {"Un", "Al", "Am", "Fi", "Re", "Se", "De"};
  for (const char* p : prefixes) {
    for (const char* x : suffixes) names.push_back(std::string(p) + x);
    // For each prefix this adds S, C and CS forms of Am and Fi, such as URSAm, URCAm and URCSAm.
    for (const char* x : {"Am", "Fi"}) {
      names.push_back(std::string(p) + "S" + x);
      names.push_back(std::string(p) + "C" + x);
      names.push_back(std::string(p) + "CS" + x);
    }
    names.push_back(std::string(p) + "CRe");
  }
  for (const char* x : {"SwAm", "SwFi", "SwRe"}) names.push_back(std::string("UR") + x);
  return names;
}

ModelFileSpec PlayerFigureModel(const std::vector<std::string>& without, const std::vector<std::string>& extra) {
  std::vector<std::string> names;
  for (const std::string& n : PlayerAnimatorNames()) {
    bool skip = false;
    // Removes built-in names by exact match. The extras are appended after this filter, so a name
    // given in both lists is still present.
    for (const std::string& w : without) skip = skip || w == n;
    if (!skip) names.push_back(n);
  }
  names.insert(names.end(), extra.begin(), extra.end());
  std::vector<std::string> sets = {"Upper", "Lower", "Null", "Blink", "Twitch"};
  // Both ends are included, giving Morph0 to Morph100 and 106 sets in all.
  for (int k = 0; k <= 100; ++k) sets.push_back("Morph" + std::to_string(k));
  return AnimationSetModel(names, sets);
}

ModelFileSpec HumanoidFigureModel(const std::vector<std::string>& extra) {
  const Skeleton s = HumanoidSkeleton();
  ModelFileSpec m;
  m.commandText = "humanoid figure";
  m.nodes = s.Nodes();
  AddHumanoidPieces(s, m);
  std::vector<std::string> names = PlayerAnimatorNames();
  names.insert(names.end(), extra.begin(), extra.end());
  // Each name gets two keyframes in the bind pose, so the animations differ by name and not by
  // movement.
  for (const std::string& name : names) m.animations.push_back(Anim(s, name, {{0, ""}, {500, ""}}, 0, Still));
  std::vector<std::string> sets = {"Upper", "Lower", "Null", "Blink", "Twitch"};
  for (int k = 0; k <= 100; ++k) sets.push_back("Morph" + std::to_string(k));
  for (const std::string& name : sets) {
    const bool lower = name.rfind("Lower", 0) == 0, none = name == "Null";
    m.weightSets.push_back({name, s.Weights([&](const std::string& n) {
                              if (none) return 0.0f;
                              // The comparison acts as an exclusive or: for Lower the nodes
                              // outside IsUpper get 1, and for the other sets the nodes inside it
                              // do. Null has already returned 0.
                              return IsUpper(n) != lower ? 1.0f : 0.0f;
                            })});
  }
  return m;
}

}  // namespace drev::test
