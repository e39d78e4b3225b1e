/*
 * Locates the left and right arm and wrist nodes of a model, works out where the mesh divides
 * between arm and hand, and can swap a misplaced hand for one from a reference model. The node
 * indices go into the model's handRig table, which the mask, seam and repair code reads, so
 * BuildHandRig has to run first. Subtrees are treated as index ranges, which holds only while
 * nodes are stored depth first. Models without a complete rig take a second route through
 * specially named hand nodes. Seams copy vertex positions, so they must be rebuilt after a hand
 * piece changes.
 */
#include "engine/world/hand_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/assets/vfs.h"
#include "engine/server/engine_globals.h"
#include "engine/server/interface/kr_math.h"
#include "engine/world/model_reader.h"

namespace drev::compat {

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool ContainsNoCase(const std::string& s, const char* needle) {
  size_t n = std::strlen(needle);
  // Adding n to i, rather than subtracting it from the size, keeps the unsigned arithmetic from
  // wrapping when the needle is longer than the string.
  for (size_t i = 0; i + n <= s.size(); ++i)
    if (StartsWithNoCase(s.substr(i, n), needle)) return true;
  return false;
}

// The first node index after each node's depth-first subtree.
std::vector<int32_t> SubtreeEnds(const ModelAsset& m) {
  const int32_t n = static_cast<int32_t>(m.parents.size());
  std::vector<int32_t> end(n, n);
  std::vector<int32_t> open;
  for (int32_t i = 0; i < n; ++i) {
    // The stack holds the path from the root to the previous node. Nodes that are not the new
    // node's parent are finished and end here. Parents {-1, 0, 1, 0} give ends {4, 3, 3, 4}: node
    // 3 closes nodes 2 and 1, while nodes 0 and 3 keep the initial n.
    while (!open.empty() && open.back() != m.parents[i]) {
      end[open.back()] = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  return end;
}

bool PositiveWeightOn(const ModelPiece& p, const ModelVertex& v, uint32_t node) {
  for (const VertexWeight& w : p.WeightsOf(v))
    if (w.weight > 0 && w.node == node) return true;
  return false;
}

bool PositiveWeightOutside(const ModelPiece& p, const ModelVertex& v, int32_t a, int32_t b) {
  for (const VertexWeight& w : p.WeightsOf(v))
    if (w.weight > 0 && static_cast<int32_t>(w.node) != a && static_cast<int32_t>(w.node) != b) return true;
  return false;
}

bool PieceReachesBeyond(const ModelPiece& p, int32_t a, int32_t b) {
  for (const ModelVertex& v : p.vertices)
    if (PositiveWeightOutside(p, v, a, b)) return true;
  return false;
}

// True when all positive weights sit on this one node. A vertex with no positive weight is not
// rigid on anything.
bool RigidOn(const ModelPiece& p, const ModelVertex& v, uint32_t node) {
  bool on = false;
  for (const VertexWeight& w : p.WeightsOf(v)) {
    if (!(w.weight > 0)) continue;
    if (w.node != node) return false;
    on = true;
  }
  return on;
}

KRVector BindTranslation(const ModelNode& n) { return {n.bind[3], n.bind[7], n.bind[11]}; }

// Rigid 3x4 helpers (row-major, translation in 3, 7, 11).
void RigidInverse(const float* m, float* out) {
  // The transpose equals the inverse only for a pure rotation, so a bind matrix with scale would
  // give a wrong result. The output must not share memory with the input.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 4 + c] = m[c * 4 + r];
  // Uses the rows just written: the inverse translation is the old one turned back and negated.
  for (int r = 0; r < 3; ++r)
    out[r * 4 + 3] = -(out[r * 4] * m[3] + out[r * 4 + 1] * m[7] + out[r * 4 + 2] * m[11]);
}

void Mul34(const float* a, const float* b, float* out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The missing fourth row counts as 0 0 0 1, so only the translation column picks up a's own
      // translation. The output must not overlap either input.
      out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + (c == 3 ? a[r * 4 + 3] : 0);
    }
  }
}

KRVector Apply34(const float* m, const KRVector& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

KRVector Rotate33(const float* m, const KRVector& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// Undoes Rotate33 for a pure rotation, which takes a model-space direction into a bone's space.
KRVector RotateTransposed33(const float* m, const KRVector& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

bool SameModelName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a == '\\' ? '/' : *a, y = *b == '\\' ? '/' : *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // The loop stops at the end of the shorter name, so this is true only when both ended together.
  return *a == *b;
}

}  // namespace

// Fills the rig from node names, or from the shape of the skeleton when a name is missing. Needs
// the parent table filled in. On failure the first seven slots are left at -1 and the flags at 0.
void BuildHandRig(ModelAsset& m) {
  int32_t* rig = m.handRig;
  for (int i = 0; i < 7; ++i) rig[i] = -1;
  rig[kRigFlags] = 0;
  if (m.parents.size() != m.nodeCount || m.nodes.size() < m.nodeCount) return;
  for (size_t i = 0; i < m.nodeCount; ++i) {
    const char* name = m.nodes[i].name.c_str();
    const int32_t index = static_cast<int32_t>(i);
    // The loop does not stop at a match, so the last node of a given name wins.
    if (CompareNoCase(name, "armL") == 0) rig[kRigLeftArm] = index;
    if (CompareNoCase(name, "forearmR") == 0) rig[kRigRightArm] = index;
    if (CompareNoCase(name, "wristL") == 0) rig[kRigLeftWrist] = index;
    if (CompareNoCase(name, "wristR") == 0) rig[kRigRightWrist] = index;
  }
  // One missing node replaces all four, so a rig never mixes indices found by name with indices
  // found by shape.
  if (rig[0] < 0 || rig[1] < 0 || rig[2] < 0 || rig[3] < 0) {
    int32_t left, right;
    if (FindWristsByTopology(m, left, right)) {
      rig[kRigLeftWrist] = left;
      rig[kRigRightWrist] = right;
      rig[kRigLeftArm] = m.parents[left];
      rig[kRigRightArm] = m.parents[right];
    }
  }
  for (int side = 0; side < 2; ++side) {
    const int32_t w = rig[kRigLeftWrist + side], r = rig[kRigLeftArm + side];
    // Each wrist must be a direct child of its arm. One bad side clears both, so no half-filled
    // rig is left behind.
    if (w < 0 || r < 0 || m.parents[w] != r) {
      for (int i = 0; i < 7; ++i) rig[i] = -1;
      return;
    }
    int32_t end = static_cast<int32_t>(m.nodeCount);
    for (int32_t j = w + 1; j < static_cast<int32_t>(m.nodeCount); ++j) {
      // In depth-first order, the first later node whose parent lies before the wrist is outside
      // its subtree. With the wrist at 5 and nodes 6 to 9 below it, a node 10 with parent 2 makes
      // the end 10.
      if (m.parents[j] < w) {
        end = j;
        break;
      }
    }
    rig[kRigLeftEnd + side] = end;
  }
  rig[kRigIdleAnim] = m.FindAnimation("Idle_0");
  // A model without pieces does not count as all hands, although the loop below would find no
  // objection.
  bool allHands = !m.pieces.empty();
  for (const ModelPiece& p : m.pieces) allHands = allHands && ContainsNoCase(p.name, "hand");
  rig[kRigFlags] = allHands ? 1 : 0;
}

// Looks for exactly two nodes shaped like a wrist and tells left from right by name, or else by
// position in the idle pose. On failure both outputs are -1.
bool FindWristsByTopology(const ModelAsset& m, int32_t& left, int32_t& right) {
  left = right = -1;
  const int32_t n = static_cast<int32_t>(m.parents.size());
  if (m.nodes.size() < static_cast<size_t>(n)) return false;
  std::vector<int32_t> children(n, 0);
  for (int32_t i = 0; i < n; ++i)
    if (m.parents[i] >= 0 && m.parents[i] < n) ++children[m.parents[i]];
  const std::vector<int32_t> end = SubtreeEnds(m);
  int32_t found[2];
  int count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = m.parents[i];
    // A wrist is its parent's only child, has at least 5 children and at least 15 descendants.
    // Node 10 with subtree end 26 has 26 - 10 - 1 = 15 and passes; with end 25 it has 14 and
    // fails.
    if (p < 0 || p >= n || children[p] != 1 || children[i] <= 4 || end[i] - i - 1 <= 14) continue;
    // A third match makes the choice ambiguous, so the search gives up.
    if (count == 2) return false;
    found[count++] = i;
  }
  if (count < 2) return false;
  auto side = [&m](int32_t x) {
    if (StartsWithNoCase(m.nodes[x].name, "wristL")) return 0;
    if (StartsWithNoCase(m.nodes[x].name, "wristR")) return 1;
    return -1;
  };
  const int32_t a = found[0], c = found[1];
  bool aLeft;
  // The first node's name decides unless both names claim the same side. With neither named, the
  // smaller x in the idle pose is left. Otherwise the second node's name decides and the first
  // takes the other side.
  if (side(a) >= 0 && side(a) != side(c)) {
    aLeft = side(a) == 0;
  } else if (side(c) < 0) {
    aLeft = NodePosInIdle(m, a) <= NodePosInIdle(m, c);
  } else {
    aLeft = side(c) == 1;
  }
  left = aLeft ? a : c;
  right = aLeft ? c : a;
  return true;
}

// Returns the model-space x of the node in the first frame of Idle_0, or its bind x when that
// animation is absent or has no frames.
float NodePosInIdle(const ModelAsset& m, int32_t node) {
  if (node < 0 || static_cast<size_t>(node) >= m.nodes.size()) return 0;
  const int32_t idle = m.FindAnimation("Idle_0");
  if (idle < 0 || m.animations[idle].keyframeCount == 0) return m.nodes[node].bind[3];
  const ModelAnim& anim = m.animations[idle];
  KRVector p;
  // The parent table is walked at most once per node, so a damaged table cannot loop.
  size_t steps = 0;
  for (int32_t b = node; b >= 0 && static_cast<size_t>(b) < m.parents.size() && steps <= m.parents.size();
       b = m.parents[b], ++steps) {
    NodeTransform key;
    if (const NodeTransform* k = anim.Key(static_cast<uint32_t>(b), 0)) key = *k;
    KRVector turned;
    QuatRotate(key.rotation, p, turned);
    // Climbs from the node to the root, carrying the point into each parent's space in turn.
    // Without rotation, a child offset of 1 under a parent at 10 ends at 11.
    p = key.position + turned;
  }
  return p.x;
}

int32_t FindHandNode(const ModelAsset& m, int side) {
  const int32_t i = m.FindNode(side == 0 ? "Left_arml_hand_node" : "right_arml_hand_node");
  // Also requires an entry in the parent table, because callers index parents with the result
  // directly.
  return i >= 0 && static_cast<size_t>(i) < m.parents.size() ? i : -1;
}

// Returns the first piece whose positive weights all fall between the arm node and the end of the
// wrist's subtree. One positive weight elsewhere rules a piece out, as does having none.
int32_t FindHandPiece(const ModelAsset& m, int side) {
  const int32_t root = m.handRig[kRigLeftArm + side], end = m.handRig[kRigLeftEnd + side];
  if (root < 0) return -1;
  for (size_t p = 0; p < m.pieces.size(); ++p) {
    const ModelPiece& piece = m.pieces[p];
    if (piece.vertices.empty()) continue;
    bool inside = true, any = false;
    for (const VertexWeight& w : piece.weights) {
      if (!(w.weight > 0)) continue;
      any = true;
      if (static_cast<int32_t>(w.node) < root || static_cast<int32_t>(w.node) >= end) inside = false;
    }
    if (inside && any) return static_cast<int32_t>(p);
  }
  return -1;
}

// Returns one byte per triangle, or an empty mask for a bad piece index. With a complete rig it
// marks triangles bound wholly to an arm node; otherwise it marks the area around the named hand
// nodes.
std::vector<uint8_t> BuildPvArmTriangleMask(const ModelAsset& m, size_t pieceIndex) {
  if (pieceIndex >= m.pieces.size()) return {};
  const ModelPiece& p = m.pieces[pieceIndex];
  std::vector<uint8_t> mask(p.triangles.size(), 0);
  if (m.HandRigComplete()) {
    for (size_t t = 0; t < p.triangles.size(); ++t) {
      int32_t node = -1;
      bool arm = true;
      for (uint16_t index : p.triangles[t].index) {
        if (index >= p.vertices.size()) {
          arm = false;
          break;
        }
        bool any = false;
        for (const VertexWeight& w : p.WeightsOf(p.vertices[index])) {
          if (!(w.weight > 0)) continue;
          any = true;
          // The first positive weight sets the node that all other weights of the triangle must
          // match.
          if (node < 0) node = static_cast<int32_t>(w.node);
          if (static_cast<int32_t>(w.node) != node) arm = false;
        }
        if (!any) arm = false;
      }
      if (!arm || node < 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (node == m.handRig[kRigLeftArm + side] && static_cast<uint32_t>(node) < m.nodeCount &&
            static_cast<uint32_t>(m.handRig[kRigLeftWrist + side]) < m.nodeCount)
          mask[t] = 1;
      }
    }
    return mask;
  }
  for (int side = 0; side < 2; ++side) {
    const int32_t h = FindHandNode(m, side);
    // Skips pieces weighted only to the hand node and its parent; the marking is for meshes that
    // continue past them.
    if (h < 0 || m.parents[h] < 0 || !PieceReachesBeyond(p, h, m.parents[h])) continue;
    // Marks are collected before the mask is written, so triangle order does not matter. If vertex
    // 0 is weighted to the hand node, triangle (0, 1, 2) marks its corners, (2, 3, 4) is masked
    // through vertex 2, and (4, 5, 6) is not.
    std::vector<uint8_t> marked(p.vertices.size(), 0);
    for (const ModelTriangle& t : p.triangles) {
      bool touches = false;
      for (uint16_t index : t.index)
        if (index < p.vertices.size() && PositiveWeightOn(p, p.vertices[index], static_cast<uint32_t>(h))) touches = true;
      if (!touches) continue;
      for (uint16_t index : t.index)
        if (index < p.vertices.size()) marked[index] = 1;
    }
    for (size_t t = 0; t < p.triangles.size(); ++t) {
      for (uint16_t index : p.triangles[t].index)
        if (index < marked.size() && marked[index]) mask[t] = 1;
    }
  }
  return mask;
}

// Starts each side from an empty seam, so it can be called again after the mesh changes. The two
// nodes are recorded even when no seam is found.
void BuildHandSeams(ModelAsset& m) {
  const bool complete = m.HandRigComplete();
  for (int side = 0; side < 2; ++side) {
    HandSeam& seam = m.handSeams[side];
    seam = HandSeam{};
    int32_t arm, wrist;
    if (complete) {
      arm = m.handRig[kRigLeftArm + side];
      wrist = m.handRig[kRigLeftWrist + side];
    } else {
      wrist = FindHandNode(m, side);
      arm = wrist >= 0 ? m.parents[wrist] : -1;
    }
    seam.armNode = arm;
    seam.wristNode = wrist;
    if (arm < 0 || wrist < 0) continue;
    KRVector sum;
    for (size_t pi = 0; pi < m.pieces.size(); ++pi) {
      const ModelPiece& p = m.pieces[pi];
      if (!complete && !PieceReachesBeyond(p, arm, wrist)) continue;
      const std::vector<uint8_t> mask = BuildPvArmTriangleMask(m, pi);
      std::vector<uint8_t> used(p.vertices.size(), 0);  // bit 1: arm triangle, bit 2: other
      for (size_t t = 0; t < p.triangles.size(); ++t) {
        const ModelTriangle& tri = p.triangles[t];
        if (tri.index[0] >= used.size() || tri.index[1] >= used.size() || tri.index[2] >= used.size()) continue;
        for (uint16_t index : tri.index) used[index] |= mask[t] ? 1 : 2;
      }
      for (size_t v = 0; v < used.size(); ++v) {
        // A seam point is used by both a masked and an unmasked triangle and hangs on the arm
        // alone. Sharing goes by vertex index, so two separate vertices at the same spot do not
        // make a seam.
        if (used[v] == 3 && RigidOn(p, p.vertices[v], static_cast<uint32_t>(arm))) {
          seam.points.push_back(p.vertices[v].position);
          sum = sum + p.vertices[v].position;
        }
      }
    }
    if (seam.points.empty()) continue;
    seam.valid = 1;
    seam.centre = sum * (1.0f / static_cast<float>(seam.points.size()));
    // Planes are built only for models without a complete rig, and they need the seam centre
    // computed just above.
    if (complete) continue;
    for (size_t pi = 0; pi < m.pieces.size(); ++pi) {
      const ModelPiece& p = m.pieces[pi];
      if (!PieceReachesBeyond(p, arm, wrist)) continue;
      const std::vector<uint8_t> mask = BuildPvArmTriangleMask(m, pi);
      for (size_t t = 0; t < p.triangles.size(); ++t) {
        const ModelTriangle& tri = p.triangles[t];
        if (mask[t] || tri.index[0] >= p.vertices.size() || tri.index[1] >= p.vertices.size() ||
            tri.index[2] >= p.vertices.size())
          continue;
        const ModelVertex &a = p.vertices[tri.index[0]], &b = p.vertices[tri.index[1]], &c = p.vertices[tri.index[2]];
        const uint32_t node = static_cast<uint32_t>(arm);
        if (!RigidOn(p, a, node) || !RigidOn(p, b, node) || !RigidOn(p, c, node)) continue;
        KRVector normal = VectorCross(b.position - a.position, c.position - a.position);
        const float len = VectorMagnitude(normal);
        // Drops triangles with almost no area, whose normal would be meaningless, and also NaN,
        // which fails the comparison.
        if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
        normal = normal * (1.0f / len);
        float d = -VectorDot(normal, a.position);
        // Turns each plane so that the seam centre is never on its positive side. For normal (0,
        // 0, 1), d = -2 and a centre at z = 5 the value is 3, so the plane flips to (0, 0, -1), d
        // = 2 and the value becomes -3.
        if (VectorDot(normal, seam.centre) + d > 0) {
          normal = normal * -1.0f;
          d = -d;
        }
        seam.planes.insert(seam.planes.end(), {normal.x, normal.y, normal.z, d});
      }
    }
  }
}

// Replaces one hand with the reference's, refitted to this model's bind pose, and then its
// animation keys. Every check comes before the first write, so a false return leaves the model
// unchanged.
bool ReplaceHandPiece(ModelAsset& m, const ModelAsset& ref, int side) {
  if (!m.HandRigComplete() || !ref.HandRigComplete()) return false;
  const int32_t a = m.handRig[kRigLeftArm + side], b = ref.handRig[kRigLeftArm + side];
  // Both arm subtrees must span the same number of nodes, since bones are matched by their offset
  // from the arm.
  if (m.handRig[kRigLeftEnd + side] - a != ref.handRig[kRigLeftEnd + side] - b) return false;
  const int32_t target = FindHandPiece(m, side), source = FindHandPiece(ref, side);
  if (target < 0 || source < 0) return false;
  const ModelPiece& from = ref.pieces[source];
  // Every bone of the reference hand must land on a bone of the model.
  for (const VertexWeight& w : from.weights) {
    // With the arm at 20 here and at 12 in the reference, reference node 15 maps to 23. Signed
    // 64-bit arithmetic lets a negative result be caught instead of wrapping.
    const int64_t mapped = int64_t{w.node} + a - b;
    if (w.node >= ref.nodes.size() || mapped < 0 || mapped >= static_cast<int64_t>(m.nodeCount)) return false;
  }

  ModelPiece rebuilt;
  rebuilt.name = m.pieces[target].name;
  rebuilt.texture = m.pieces[target].texture;
  rebuilt.triangles = from.triangles;
  rebuilt.vertices.reserve(from.vertices.size());
  rebuilt.weights.reserve(from.weights.size());
  for (const ModelVertex& rv : from.vertices) {
    float delta[12] = {};
    float sum = 0;
    for (const VertexWeight& w : from.WeightsOf(rv)) {
      const uint32_t mapped = static_cast<uint32_t>(int64_t{w.node} + a - b);
      float inverse[12], product[12];
      RigidInverse(ref.nodes[w.node].bind, inverse);
      // Takes a point out of the reference bone's bind pose and into the model's. For unrotated
      // bones at (10, 0, 0) and (12, 1, 0), the product shifts the vertex by (2, 1, 0).
      Mul34(m.nodes[mapped].bind, inverse, product);
      for (int i = 0; i < 12; ++i) delta[i] += w.weight * product[i];
      sum += w.weight;
    }
    // Weights need not add up to 1; dividing by their sum keeps the blend from scaling the vertex.
    if (sum > 0)
      for (float& d : delta) d /= sum;
    ModelVertex v = rv;
    v.position = Apply34(delta, rv.position);
    KRVector normal = Rotate33(delta, rv.normal);
    // A blend of several rotations can shorten the normal, so its length is restored; a zero
    // normal stays zero.
    const float len = VectorMagnitude(normal);
    v.normal = len != 0 ? normal * (1.0f / len) : normal;
    // Weights are packed afresh in this piece, so the start index copied from the reference would
    // point at the wrong entries.
    v.firstWeight = static_cast<uint32_t>(rebuilt.weights.size());
    for (const VertexWeight& w : from.WeightsOf(rv)) {
      VertexWeight nw = w;
      nw.node = static_cast<uint32_t>(int64_t{w.node} + a - b);
      const float* bind = m.nodes[nw.node].bind;
      // Stores the new position relative to the mapped bone, so it must follow the update of
      // v.position.
      nw.offset = RotateTransposed33(bind, v.position - KRVector{bind[3], bind[7], bind[11]});
      rebuilt.weights.push_back(nw);
    }
    if (v.weightCount) {
      v.node = static_cast<uint16_t>(rebuilt.weights[v.firstWeight].node);
      v.weight = rebuilt.weights[v.firstWeight].weight;
    }
    rebuilt.vertices.push_back(v);
  }
  m.pieces[target] = std::move(rebuilt);

  const int32_t refIdle = ref.handRig[kRigIdleAnim];
  const int32_t w = m.handRig[kRigLeftWrist + side], end = m.handRig[kRigLeftEnd + side];
  const int32_t refWrist = ref.handRig[kRigLeftWrist + side];
  // Holds the new hand in the first frame of the reference's idle pose throughout every animation
  // of the model. Only nodes from the wrist on are overwritten, so the arm keeps its own movement.
  if (refIdle >= 0 && ref.animations[refIdle].keyframeCount > 0 && a < w) {
    const ModelAnim& idle = ref.animations[refIdle];
    for (ModelAnim& anim : m.animations) {
      for (int32_t i = w; i < end; ++i) {
        const NodeTransform* key = idle.Key(static_cast<uint32_t>(i + refWrist - w), 0);
        if (!key) break;
        for (uint32_t k = 0; k < anim.keyframeCount; ++k) {
          const size_t at = size_t(i) * anim.keyframeCount + k;
          if (at < anim.keys.size()) anim.keys[at] = *key;
        }
      }
    }
  }
  return true;
}

// Compares the average position of each hand's vertices with the bind position of its wrist and
// replaces a hand that lies more than 1 unit away. The reference model itself is skipped.
void RepairPvHands(const drev::assets::VFS& vfs, const char* name, ModelAsset& m) {
  if (!name || !m.HandRigComplete() || SameModelName(name, kPvHandReferenceModel)) return;
  ModelAsset reference;
  bool referenceRead = false;
  for (int side = 0; side < 2 && m.HandRigComplete(); ++side) {
    const int32_t wrist = m.handRig[kRigLeftWrist + side], end = m.handRig[kRigLeftEnd + side];
    KRVector sum;
    size_t count = 0;
    for (const ModelPiece& p : m.pieces) {
      for (const ModelVertex& v : p.vertices) {
        for (const VertexWeight& w : p.WeightsOf(v)) {
          if (w.weight > 0 && static_cast<int32_t>(w.node) >= wrist && static_cast<int32_t>(w.node) < end) {
            sum = sum + v.position;
            ++count;
            // Counts a vertex once, however many hand bones it is weighted to.
            break;
          }
        }
      }
    }
    if (count == 0) continue;
    const KRVector mean = sum * (1.0f / static_cast<float>(count));
    if (VectorMagnitude(mean - BindTranslation(m.nodes[wrist])) <= 1.0f) continue;
    // The reference is read only when a hand needs it and serves both sides. If it cannot be read
    // or parsed, the repair ends there.
    if (!referenceRead) {
      std::vector<uint8_t> bytes = vfs.ReadFile(kPvHandReferenceModel);
      if (bytes.empty()) return;
      ModelReadReport report;
      const bool parsed = ParseModelFile(bytes.data(), bytes.size(), reference, &report);
      LogModelReadReport(kPvHandReferenceModel, report);
      if (!parsed) return;
      referenceRead = true;
    }
    // The seams hold copies of vertex positions, which the replacement has just made stale.
    if (ReplaceHandPiece(m, reference, side)) BuildHandSeams(m);
  }
}

}  // namespace drev::compat
