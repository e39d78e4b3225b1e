/*
 * Turns a model asset into packed vertex buffers once, then turns each sampled pose into skinning
 * matrices, pin matrices and visible triangle ranges. A build releases the old pieces, packs each
 * non-empty piece, uploads it if asked and stores the inverse bind matrices, which Pose later
 * multiplies into the sampled transforms. Pose does nothing before a build. Its pin steps run in a
 * fixed order, because each works on the matrices left by the one before: plain skinning, parent
 * stretch, then node placement with squash. Piece flags and ranges are left in the piece list for
 * drawing to read.
 */
#include "render/frame/model_renderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/base/log.h"
#include "engine/world/hand_rig.h"
#include "engine/world/model_asset.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shader_program.h"
#include "render/frame/model_shading.h"

namespace drev::engine {

using drev::render::GL;

namespace {

// Fills both matrix arrays at construction, so a node that no pose has reached leaves its vertices
// where the bind pose put them.
constexpr RowMat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Matches at any position and in any case, so "LeftHand" and "HANDLE" both count. The cast to
// unsigned char matters because tolower is undefined for negative values other than EOF.
bool ContainsHand(const std::string& name) {
  static const char kHand[] = "hand";
  if (name.size() < 4) return false;
  for (size_t i = 0; i + 4 <= name.size(); ++i) {
    size_t k = 0;
    while (k < 4 && std::tolower(static_cast<unsigned char>(name[i + k])) == kHand[k]) ++k;
    if (k == 4) return true;
  }
  return false;
}

// Node 70 sets bit 6 of the second word. Nodes from 128 up are dropped, so a triangle cannot be
// hidden through them.
void AddNode(NodeMask& m, uint32_t node) {
  if (node < kModelMaskNodes) m[node >> 6] |= uint64_t{1} << (node & 63);
}

// Gives -1 for a negative or out-of-range node, so callers can test the result without checking
// the node first.
int32_t ParentOf(const ModelAsset& asset, int32_t node) {
  return node >= 0 && static_cast<size_t>(node) < asset.parents.size() ? asset.parents[static_cast<size_t>(node)] : -1;
}

// Does no range check: the caller must have held the node against the asset's node list.
void BindTranslation(const ModelAsset& asset, int32_t node, float out[3]) {
  const float* b = asset.nodes[static_cast<size_t>(node)].bind;
  out[0] = b[3];
  out[1] = b[7];
  out[2] = b[11];
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

// Expects a unit quaternion, as nothing is normalised here. For example (0, 0, 0.7071, 0.7071)
// gives first rows of about 0, -1, 0 and 1, 0, 0, a quarter turn that takes +x to +y.
RowMat4 RowMatrixFromPose(const float* q, const float* t) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),     t[0],
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),     t[1],
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y), t[2],
          0,                       0,                       0,                       1};
}

// Points are column vectors, so the product applies b first and a second.
RowMat4 RowMatMultiply(const RowMat4& a, const RowMat4& b) {
  RowMat4 o{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[static_cast<size_t>(4 * r + k)] * b[static_cast<size_t>(4 * k + c)];
      o[static_cast<size_t>(4 * r + c)] = s;
    }
  return o;
}

// Writes three separate vertices per triangle, without an index buffer, so triangle t always
// occupies vertices 3t to 3t+2. The output is cleared first, which lets a caller reuse one object
// for piece after piece, even after moving its vectors out.
bool BuildPieceVertices(const ModelAsset& asset, size_t piece_index, const std::vector<uint8_t>& arm_mask,
                        PieceVertexData& out) {
  out.vertices.clear();
  out.masks.clear();
  out.armFreeMasks.clear();
  out.palette.clear();
  out.fullCount = out.armFreeCount = 0;
  out.rigidNode = -1;
  out.hasArmFree = false;
  if (piece_index >= asset.pieces.size()) return false;
  const drev::compat::ModelPiece& piece = asset.pieces[piece_index];
  const size_t triangles = piece.triangles.size();
  if (triangles == 0) return false;

  // Triangles past the end of a short arm mask count as unflagged. With 100 triangles of which 30
  // are flagged, the total is 300 + 70 * 3 = 510 vertices; with none flagged there is no second
  // copy and it is 300.
  uint64_t unflagged = 0;
  bool any_arm = false;
  for (size_t t = 0; t < triangles; ++t) {
    if (t < arm_mask.size() && arm_mask[t])
      any_arm = true;
    else
      ++unflagged;
  }
  // Sizes from model data stay in 64 bits until checked against the cap.
  const uint64_t total = uint64_t{triangles} * 3 + (any_arm ? unflagged * 3 : 0);
  if (total > kModelMaxPieceVertices) return false;
  out.vertices.reserve(static_cast<size_t>(total));
  out.masks.reserve(triangles);

  // Keeps palette entries to nodes that have both bind data and a skinning matrix.
  const uint32_t node_limit = static_cast<uint32_t>(
      std::min<size_t>({static_cast<size_t>(asset.nodeCount), asset.nodes.size(), size_t{kModelMaxNodes}}));
  // Runs parallel to the palette: an entry is true once its node is the first stored influence of
  // some vertex. The rigid node is worked out from it.
  bool primary[kModelMaxPalette] = {};
  // Finds the node's palette slot or adds one. It gives -1 once all 48 slots are taken by other
  // nodes, and the caller must then skip that influence.
  auto slot_for = [&](uint32_t node) -> int {
    for (size_t i = 0; i < out.palette.size(); ++i)
      if (out.palette[i] == node) return static_cast<int>(i);
    if (out.palette.size() >= static_cast<size_t>(kModelMaxPalette)) return -1;
    out.palette.push_back(static_cast<uint16_t>(node));
    return static_cast<int>(out.palette.size() - 1);
  };

  for (const drev::compat::ModelTriangle& tri : piece.triangles) {
    // Gathers the nodes of all three corners from the model's own weights, including influences
    // that are not stored in the vertex, so hiding a node does not depend on palette space.
    NodeMask mask{};
    for (int c = 0; c < 3; ++c) {
      drev::render::ModelVertex v{};
      const uint16_t index = tri.index[c];
      v.tex_coord[0] = tri.u[c];
      v.tex_coord[1] = tri.v[c];
      int stored = 0;
      // A corner with a bad index keeps its texture coordinates but sits at the origin and falls
      // through to the node 0 case below.
      if (index < piece.vertices.size()) {
        const drev::compat::ModelVertex& mv = piece.vertices[index];
        v.position[0] = mv.position.x;
        v.position[1] = mv.position.y;
        v.position[2] = mv.position.z;
        v.normal[0] = mv.normal.x;
        v.normal[1] = mv.normal.y;
        v.normal[2] = mv.normal.z;
        // The sum is widened to 64 bits so that a huge first index cannot wrap round and pass the
        // test.
        if (uint64_t{mv.firstWeight} + mv.weightCount <= piece.weights.size()) {
          const auto weights = piece.WeightsOf(mv);
          float sum = 0;
          for (const auto& w : weights) {
            sum += w.weight;
            if (w.weight > 0) AddNode(mask, w.node);
          }
          // Weights 1 and 3 become 0.25 and 0.75. A sum of 0.001 or less is not used as a divisor,
          // since that would blow up tiny weights or divide by zero.
          const float norm = sum > 0.001f ? sum : 1.0f;
          for (const auto& w : weights) {
            if (stored >= kModelMaxInfluences) break;
            if (w.node >= node_limit) continue;
            const int slot = slot_for(w.node);
            if (slot < 0) continue;
            // The eight influences are split into two groups of four: number 5 goes to element 1
            // of the second group.
            uint8_t* slots = stored < 4 ? v.bone_slot0 : v.bone_slot1;
            float* dst = stored < 4 ? v.weight0 : v.weight1;
            slots[stored & 3] = static_cast<uint8_t>(slot);
            dst[stored & 3] = w.weight / norm;
            if (stored == 0 && dst[0] > 0) primary[slot] = true;
            ++stored;
          }
        }
      }
      if (stored == 0) {
        // Without a usable influence the vertex follows node 0 rather than collapsing.
        const int slot = slot_for(0);
        v.bone_slot0[0] = static_cast<uint8_t>(slot < 0 ? 0 : slot);
        v.weight0[0] = 1.0f;
        primary[slot < 0 ? 0 : slot] = true;
      }
      out.vertices.push_back(v);
    }
    out.masks.push_back(mask);
  }
  out.fullCount = static_cast<int32_t>(out.vertices.size());

  if (any_arm) {
    out.hasArmFree = true;
    // Copies the packed vertices instead of packing them again, so both ranges share one palette.
    // In the example of 100 triangles with 30 flagged, the copy is 210 vertices starting at vertex
    // 300.
    for (size_t t = 0; t < triangles; ++t) {
      if (t < arm_mask.size() && arm_mask[t]) continue;
      for (int c = 0; c < 3; ++c) out.vertices.push_back(out.vertices[3 * t + static_cast<size_t>(c)]);
      out.armFreeMasks.push_back(out.masks[t]);
    }
    out.armFreeCount = static_cast<int32_t>(out.vertices.size()) - out.fullCount;
  }
  if (out.palette.empty()) out.palette.push_back(0);

  // Rigid node: with one primary node that node; with a node and its child the child.
  std::vector<int32_t> primaries;
  for (size_t i = 0; i < out.palette.size(); ++i)
    if (primary[i]) primaries.push_back(out.palette[i]);
  if (primaries.size() == 1 || primaries.size() == 2) {
    // With primaries 5 and 6, where 5 is the parent of 6, node 6 covers both, while 5 fails
    // because 6 is neither itself nor its parent. Two unrelated nodes, or three and more, leave
    // -1.
    for (int32_t n : primaries) {
      bool covers = true;
      for (int32_t p : primaries) covers = covers && (p == n || p == ParentOf(asset, n));
      if (covers) out.rigidNode = n;
    }
  }
  return true;
}

void BuildVisibleRanges(const std::vector<NodeMask>& masks, const NodeMask& hidden, int32_t base,
                        std::vector<VertexRange>& out) {
  out.clear();
  int32_t start = -1;
  const int32_t n = static_cast<int32_t>(masks.size());
  // Runs one step past the last triangle so that a run reaching the end is closed too. For
  // visible, visible, hidden, visible and base 300 the result is {300, 6} and {309, 3}.
  for (int32_t t = 0; t <= n; ++t) {
    const bool visible = t < n && !MasksMeet(masks[static_cast<size_t>(t)], hidden);
    if (visible && start < 0) start = t;
    if (!visible && start >= 0) {
      out.push_back({base + start * 3, (t - start) * 3});
      start = -1;
    }
  }
}

ModelRenderer::ModelRenderer() {
  skinning_.fill(kIdentity);
  inverse_bind_.fill(kIdentity);
}

// A model without drawable pieces can still be built, hence both tests. A renderer built on the
// CPU alone holds no GL objects, so its release makes no GL calls.
ModelRenderer::~ModelRenderer() {
  if (built_ || !pieces_.empty()) Release();
}

void ModelRenderer::BuildCpuOnly(const ModelAsset& asset, const ModelSkinSlots& skins) {
  Release();
  BuildPieces(asset, skins, false);
  built_ = true;
}

// The old pieces go before the shader check, so a failed build leaves the renderer empty and
// unbuilt. A piece that is too large is only logged and left out; the build still succeeds.
bool ModelRenderer::Build(const ModelAsset& asset, const ModelSkinSlots& skins) {
  drev::render::AssertRenderThread("ModelRenderer::Build");
  Release();
  drev::render::ShaderProgram& program = GetModelProgram();
  if (!program.Valid()) {
    LogMessage(2, "ModelRenderer shader compile failed: %s", program.LastError().c_str());
    return false;
  }
  BuildPieces(asset, skins, true);
  built_ = true;
  return true;
}

// Appends to the piece list, so Release must have emptied it first.
void ModelRenderer::BuildPieces(const ModelAsset& asset, const ModelSkinSlots& skins, bool upload) {
  bool any_alpha = false;
  if (skins.alphaRefs)
    for (int i = 0; i < skins.slotCount; ++i) any_alpha = any_alpha || skins.alphaRefs[i] > 0;
  // All three conditions are needed: at least one skin slot, an alpha reference above 0 in some
  // slot, and a back-to-back ratio of 0.2 or more.
  cull_back_faces_ = skins.slotCount > 0 && any_alpha && asset.backToBackRatio >= 0.2f;
  skinning_.fill(kIdentity);
  has_texture_switches_ = false;

  PieceVertexData data;
  for (size_t pi = 0; pi < asset.pieces.size(); ++pi) {
    const drev::compat::ModelPiece& src = asset.pieces[pi];
    // Skipping empty pieces here means a failure below can only be the size limit, as the message
    // says. Since pieces can be left out, an index into the batches need not match the asset's
    // piece index.
    if (src.triangles.empty()) continue;
    const std::vector<uint8_t> arm = drev::compat::BuildPvArmTriangleMask(asset, pi);
    if (!BuildPieceVertices(asset, pi, arm, data)) {
      LogMessage(1, "ModelRenderer: piece '%s' is larger than %llu vertices - not drawn", src.name.c_str(),
                 static_cast<unsigned long long>(kModelMaxPieceVertices));
      continue;
    }
    ModelPieceBatch b;
    b.name = src.name;
    b.vertexCount = data.fullCount;
    b.armFreeFirst = data.fullCount;
    b.armFreeCount = data.armFreeCount;
    b.masks = std::move(data.masks);
    b.armFreeMasks = std::move(data.armFreeMasks);
    b.hasArmFree = data.hasArmFree;
    b.rigidNode = data.rigidNode;
    b.handPiece = ContainsHand(src.name);
    b.palette = std::move(data.palette);
    b.textureIndex = src.texture;
    const int t = src.texture;
    // A texture index beyond the given slots keeps the batch defaults: texture 0, no alpha
    // reference and no switches.
    if (t < skins.slotCount) {
      b.texture = skins.textures ? skins.textures[t] : 0;
      if (skins.details) b.detail = skins.details[t];
      b.alphaRef = skins.alphaRefs ? skins.alphaRefs[t] : -1;
      b.translucent = skins.translucent && skins.translucent[t];
      if (skins.switches) b.switches = skins.switches[t];
      if (b.switches.unlit || b.switches.noFog) has_texture_switches_ = true;
    }
    if (upload) {
      const auto& gl = GL();
      const uint64_t bytes = uint64_t{data.vertices.size()} * sizeof(drev::render::ModelVertex);
      gl.CreateBuffers(1, &b.vertexBuffer);
      // The data is uploaded once as static because posing changes only matrices and ranges, not
      // vertices.
      gl.NamedBufferData(b.vertexBuffer, static_cast<GLsizeiptr>(bytes), data.vertices.data(), GL_STATIC_DRAW);
      b.vertexArray = drev::render::CreateModelVertexArray(b.vertexBuffer);
      gpu_bytes_ += bytes;
    }
    pieces_.push_back(std::move(b));
  }

  node_count_ = static_cast<int32_t>(std::min<size_t>(asset.nodeCount, asset.nodes.size()));
  // The model may have more nodes than the matrix arrays hold, so the fill stops at 96 while the
  // node count keeps the larger number.
  const int bound = std::min(node_count_, kModelMaxNodes);
  for (int i = 0; i < bound; ++i) {
    const float* m = asset.nodes[static_cast<size_t>(i)].bind;
    RowMat4& inv = inverse_bind_[static_cast<size_t>(i)];
    // [R^T | -R^T t]
    for (int r = 0; r < 3; ++r) {
      // The transpose stands in for the inverse, which holds only for a bind rotation without
      // scale. With no rotation and a translation of (0, 0, 10), the last column becomes (0, 0,
      // -10).
      for (int c = 0; c < 3; ++c) inv[static_cast<size_t>(4 * r + c)] = m[4 * c + r];
      inv[static_cast<size_t>(4 * r + 3)] = -(m[r] * m[3] + m[4 + r] * m[7] + m[8 + r] * m[11]);
    }
    inv[12] = inv[13] = inv[14] = 0;
    inv[15] = 1;
  }
}

// Setting slot 3 first creates empty lists for slots 0 to 2. Growing the outer list can invalidate
// pointers handed out earlier by SkinFrames.
void ModelRenderer::SetSkinFrames(int slot, const std::vector<uint32_t>& frames) {
  if (slot < 0) return;
  if (skin_frames_.size() <= static_cast<size_t>(slot)) skin_frames_.resize(static_cast<size_t>(slot) + 1);
  skin_frames_[static_cast<size_t>(slot)] = frames;
}

bool ModelRenderer::DepthFollowsClock() const {
  for (const ModelPieceBatch& b : pieces_) {
    if (b.alphaRef < 1) continue;
    const std::vector<uint32_t>* frames = SkinFrames(b.textureIndex);
    if (frames && frames->size() >= 2) return true;
  }
  return false;
}

// Null means the slot lies past the list; a slot that was skipped over gives an empty list
// instead, so callers must test the size as well.
const std::vector<uint32_t>* ModelRenderer::SkinFrames(int slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= skin_frames_.size()) return nullptr;
  return &skin_frames_[static_cast<size_t>(slot)];
}

// Row r of bone M: k = (g_r - M_r . (c, 1)) / |d|^2, M_r.xyz += k d, M_r.w -= k (d . p), so
// that p stays where it was and c lands on g.
void ModelRenderer::StretchBone(int bone, const float p[3], const float c[3], const float g[3]) {
  RowMat4& m = skinning_[static_cast<size_t>(bone)];
  const float d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
  // This is the divisor below, so p and c must differ; both calls in Pose turn away points closer
  // than 0.0001.
  const float dd = Dot3(d, d);
  const float dp = Dot3(d, p);
  for (int r = 0; r < 3; ++r) {
    float* row = &m[static_cast<size_t>(4 * r)];
    // With an identity matrix, p at the origin, c = (10, 0, 0) and g = (12, 0, 0), the first row
    // gets k = 2 / 100 = 0.02 and its first element becomes 1.2. The point (5, 0, 0) then lands on
    // (6, 0, 0), and offsets across the line are unchanged.
    const float k = (g[r] - (Dot3(row, c) + row[3])) / dd;
    for (int j = 0; j < 3; ++j) row[j] += k * d[j];
    row[3] -= k * dp;
  }
}

void ModelRenderer::Pose(const ModelAsset& asset, const float* positions, const float* rotations, int node_count,
                         const ModelNodePin* pins, const NodeMask* hidden) {
  // An early return leaves the previous matrices, pins, ranges and flags as they were.
  if (!built_ || node_count <= 0 || !positions || !rotations) return;

  const NodeMask mask = hidden ? *hidden : NodeMask{};
  hidden_ = mask;
  // Ranges are rebuilt only when the mask changes. Empty lists arise both when nothing is hidden
  // and when all of a piece is, so a reader must look at the mask too.
  if (mask != previous_hidden_) {
    previous_hidden_ = mask;
    for (ModelPieceBatch& b : pieces_) {
      if (MaskEmpty(mask)) {
        b.visibleRanges.clear();
        b.armFreeVisibleRanges.clear();
      } else {
        BuildVisibleRanges(b.masks, mask, 0, b.visibleRanges);
        BuildVisibleRanges(b.armFreeMasks, mask, b.armFreeFirst, b.armFreeVisibleRanges);
      }
    }
  }

  for (int i = 0; i < 2; ++i) {
    ModelNodePin& pin = pins_[static_cast<size_t>(i)];
    pin = pins ? pins[i] : ModelNodePin{};
    // A pin with an unusable target is reset as a whole, which also sets its node to -1. The later
    // steps rely on this when they index positions by target without another check.
    if (pin.target < 0 || pin.target >= node_count) pin = ModelNodePin{};
    RowMat4& collapse = collapse_[static_cast<size_t>(i)];
    // The zero rotation part sends any point to the translation, which is the target's posed
    // position; the 1 in the corner keeps w at 1.
    collapse.fill(0);
    collapse[15] = 1;
    if (pin.node >= 0) {
      const float* t = positions + 3 * pin.target;
      collapse[3] = t[0];
      collapse[7] = t[1];
      collapse[11] = t[2];
    }
  }

  // The inverse bind takes a vertex into its node's space and the pose takes it out again. The
  // matrices are computed afresh on each call, so pin corrections do not build up from frame to
  // frame.
  const int bound = std::min(node_count, kModelMaxNodes);
  for (int i = 0; i < bound; ++i)
    skinning_[static_cast<size_t>(i)] =
        RowMatMultiply(RowMatrixFromPose(rotations + 4 * i, positions + 3 * i), inverse_bind_[static_cast<size_t>(i)]);

  pin_correction_ = false;
  const int asset_nodes = static_cast<int>(std::min<size_t>(asset.nodeCount, asset.nodes.size()));

  for (const ModelNodePin& pin : pins_) {
    if (!pin.stretchParent || pin.node < 0) continue;
    const int32_t n = pin.node;
    const int32_t p = ParentOf(asset, n);
    // The parent indexes the pose, the matrix array and the asset's nodes, which may differ in
    // length, so it is held against all three limits.
    if (p < 0 || p >= node_count || p >= kModelMaxNodes || p >= asset_nodes || n >= asset_nodes) continue;
    float pp[3], c[3];
    BindTranslation(asset, p, pp);
    BindTranslation(asset, n, c);
    // Where a valid seam joins these two nodes, its centre replaces the wrist joint as the point
    // to be moved. If several match, the last one wins.
    for (const drev::compat::HandSeam& h : asset.handSeams)
      if (h.valid && h.armNode == p && h.wristNode == n) {
        c[0] = h.centre.x;
        c[1] = h.centre.y;
        c[2] = h.centre.z;
      }
    const float d[3] = {c[0] - pp[0], c[1] - pp[1], c[2] - pp[2]};
    if (Dot3(d, d) < 1e-8f) continue;
    const float* t = positions + 3 * pin.target;
    const float g[3] = {t[0] + pin.offset[0], t[1] + pin.offset[1], t[2] + pin.offset[2]};
    StretchBone(p, pp, c, g);
    pin_correction_ = true;
  }

  // Placement takes effect only through a valid seam whose arm node is the pinned node and whose
  // wrist node is the target.
  for (const ModelNodePin& pin : pins_) {
    const int32_t n = pin.node;
    if (!pin.placeNode || n < 0 || n >= kModelMaxNodes || n >= node_count) continue;
    for (const drev::compat::HandSeam& rec : asset.handSeams) {
      if (!rec.valid || rec.armNode != n || rec.wristNode != pin.target) continue;
      RowMat4& m = skinning_[static_cast<size_t>(n)];
      const float h[3] = {rec.centre.x, rec.centre.y, rec.centre.z};
      float w[3];
      // The goal is where the node's current matrix, including a stretch made above, puts the seam
      // centre, plus the offset.
      for (int r = 0; r < 3; ++r)
        w[r] = Dot3(&m[static_cast<size_t>(4 * r)], h) + m[static_cast<size_t>(4 * r + 3)] + pin.offset[r];
      // Without an offset the seam centre already lies on the goal and a stretch would change
      // nothing, so it is skipped and not reported as a correction.
      const bool offset = pin.offset[0] != 0 || pin.offset[1] != 0 || pin.offset[2] != 0;
      if (offset && pin.target < asset_nodes) {
        float b[3];
        BindTranslation(asset, pin.target, b);
        const float hb[3] = {h[0] - b[0], h[1] - b[1], h[2] - b[2]};
        if (Dot3(hb, hb) >= 1e-8f) {
          StretchBone(n, b, h, w);
          pin_correction_ = true;
        }
      }
      // Squash across the line from the target's joint to the placed hand point.
      const float* q = positions + 3 * pin.target;
      const float d[3] = {w[0] - q[0], w[1] - q[1], w[2] - q[2]};
      const float dd = Dot3(d, d);
      const float s = pin.squash;
      if (dd >= 1e-8f && std::isfinite(dd) && Finite3(q) && std::isfinite(s) && s > 0 && s < 1) {
        float a[3][3];
        // Keeps lengths along d and scales those across it by s. For d = (0, 0, 2) and s = 0.5 the
        // matrix is diagonal with 0.5, 0.5, 1. The goal point w stays put, since it lies on that
        // line.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) a[r][c] = (r == c ? s : 0) + (1 - s) * d[r] * d[c] / dd;
        // The result goes into a copy because each output row reads all three rows of the
        // unsquashed matrix.
        RowMat4 o = m;
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) {
            float v = 0;
            for (int k = 0; k < 3; ++k) v += a[r][k] * m[static_cast<size_t>(4 * k + c)];
            o[static_cast<size_t>(4 * r + c)] = v;
          }
          // The squash is applied about q, so the target's joint stays fixed.
          float t = q[r];
          for (int k = 0; k < 3; ++k) t += a[r][k] * (m[static_cast<size_t>(4 * k + 3)] - q[k]);
          o[static_cast<size_t>(4 * r + 3)] = t;
        }
        m = o;
        pin_correction_ = true;
      }
    }
  }

  for (ModelPieceBatch& b : pieces_) {
    bool suppressed = false, arm_free = false;
    for (const ModelNodePin& pin : pins_) {
      // Skipping unused pins also stops a node of -1 from matching pieces that have no rigid node.
      if (pin.node < 0) continue;
      if (pin.stretchParent && pin.node == b.rigidNode) suppressed = true;
      if (pin.stretchParent || pin.placeNode) arm_free = true;
    }
    b.suppressed = suppressed;
    b.useArmFree = b.hasArmFree && arm_free;
  }
}

void ModelRenderer::Release() {
  pins_.fill(ModelNodePin{});
  if (!pieces_.empty()) {
    // The thread check is made only when there are GL objects to delete, so CPU-only renderers can
    // be released on another thread.
    bool any_gl = false;
    for (const ModelPieceBatch& b : pieces_) any_gl = any_gl || b.vertexArray || b.vertexBuffer;
    if (any_gl) {
      drev::render::AssertRenderThread("ModelRenderer::Release");
      const auto& gl = GL();
      for (ModelPieceBatch& b : pieces_) {
        if (b.vertexBuffer) gl.DeleteBuffers(1, &b.vertexBuffer);
        if (b.vertexArray) gl.DeleteVertexArrays(1, &b.vertexArray);
      }
    }
  }
  pieces_.clear();
  pin_correction_ = false;
  built_ = false;
  gpu_bytes_ = 0;
  // Clearing the previous mask is needed for the next build: otherwise a Pose with the same mask
  // would see no change and leave the new pieces without ranges.
  hidden_ = previous_hidden_ = NodeMask{};
}

}  // namespace drev::engine
