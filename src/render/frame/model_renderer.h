#pragma once
// The GPU form of one model drawn with one set of skins: per piece a static buffer of
// skinned vertices (ModelVertex) with its bone palette and material, per node the
// inverse bind matrix, and the skinning matrices of the last pose. The model cache builds
// and owns one per (model, skins) pair; the entry drawing poses it from the sampled node
// transforms (with up to two node pins) and draws it (model_shading.h). GL thread only.
//
// The CPU half of the build (vertex and palette packing, node masks, rigid node) and of
// posing (skinning matrices, pins, visible ranges) is plain code the tests reach directly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/core/model_vertex.h"
#include "render/frame/model_node_pin.h"

namespace drev::compat {
struct ModelAsset;
}

namespace drev::engine {

using drev::compat::ModelAsset;

inline constexpr int kModelMaxNodes = 96;        // nodes with bind data and skinning matrices
inline constexpr int kModelMaxPalette = 48;      // bone palette entries per piece
inline constexpr int kModelMaxInfluences = 8;    // stored influences per vertex
inline constexpr int kModelMaskNodes = 128;      // nodes recorded in triangle masks
// Vertices one piece may upload (full range plus arm-free copy): twice three vertices for
// each of the most triangles a model file may hold. Beyond it the piece is not built.
inline constexpr uint64_t kModelMaxPieceVertices = 600000;

// Bit n = node n (0..127).
using NodeMask = std::array<uint64_t, 2>;

inline bool MaskHasNode(const NodeMask& m, int node) {
  return node >= 0 && node < kModelMaskNodes && (m[node >> 6] >> (node & 63)) & 1u;
}
inline bool MasksMeet(const NodeMask& a, const NodeMask& b) { return (a[0] & b[0]) | (a[1] & b[1]); }
inline bool MaskEmpty(const NodeMask& m) { return (m[0] | m[1]) == 0; }

struct VertexRange {
  int32_t first = 0;
  int32_t count = 0;
  bool operator==(const VertexRange&) const = default;
};

struct ModelDetailRecord {
  uint32_t texture = 0;
  float scaleU = 1.0f, scaleV = 1.0f;
};

// The two texture-state switches of a skin: the stage outputs the texture alone (unlit),
// fog is disabled (noFog).
struct ModelTextureSwitches {
  uint8_t unlit = 0, noFog = 0;
};

// What Build takes per skin slot; any array may be null.
struct ModelSkinSlots {
  const uint32_t* textures = nullptr;
  int slotCount = 0;
  const int32_t* alphaRefs = nullptr;
  const uint8_t* translucent = nullptr;
  const ModelDetailRecord* details = nullptr;
  const ModelTextureSwitches* switches = nullptr;
};

// The CPU build of one piece.
struct PieceVertexData {
  std::vector<drev::render::ModelVertex> vertices;  // the full range, then the arm-free copy
  int32_t fullCount = 0;
  int32_t armFreeCount = 0;
  std::vector<NodeMask> masks;         // per triangle of the full range
  std::vector<NodeMask> armFreeMasks;  // per triangle of the arm-free range
  std::vector<uint16_t> palette;       // node per palette slot
  int32_t rigidNode = -1;
  bool hasArmFree = false;
};

// Packs piece `piece` of the asset: influences normalised and mapped to palette slots,
// node masks, the arm-free copy of the unflagged triangles (arm_mask: one byte per
// triangle, or empty), the rigid node. False (nothing filled) for a piece without
// triangles or one whose vertex count would pass kModelMaxPieceVertices.
bool BuildPieceVertices(const ModelAsset& asset, size_t piece, const std::vector<uint8_t>& arm_mask,
                        PieceVertexData& out);

// Runs of triangles whose node masks miss `hidden`, as vertex ranges offset by `base`.
void BuildVisibleRanges(const std::vector<NodeMask>& masks, const NodeMask& hidden, int32_t base,
                        std::vector<VertexRange>& out);

struct ModelPieceBatch {
  std::string name;
  uint32_t vertexArray = 0;
  uint32_t vertexBuffer = 0;
  int32_t vertexCount = 0;
  int32_t armFreeFirst = 0;
  int32_t armFreeCount = 0;
  std::vector<NodeMask> masks;
  std::vector<NodeMask> armFreeMasks;
  std::vector<VertexRange> visibleRanges;
  std::vector<VertexRange> armFreeVisibleRanges;
  bool hasArmFree = false;
  bool useArmFree = false;
  uint32_t texture = 0;  // 0 draws magenta
  ModelDetailRecord detail;
  int32_t alphaRef = -1;
  bool translucent = false;
  ModelTextureSwitches switches;
  int32_t textureIndex = 0;
  bool hidden = false;      // set by the entry drawing's piece-hide test
  bool suppressed = false;  // set by each Pose
  int32_t rigidNode = -1;
  bool handPiece = false;
  std::vector<uint16_t> palette;
};

// Row-major 4x4, translation in elements 3, 7, 11.
using RowMat4 = std::array<float, 16>;

struct ModelDrawParams;

class ModelRenderer {
 public:
  ModelRenderer();
  ~ModelRenderer();  // Release must have run on the GL thread
  ModelRenderer(const ModelRenderer&) = delete;
  ModelRenderer& operator=(const ModelRenderer&) = delete;

  // Uploads every piece. False when the model program has no GL program.
  bool Build(const ModelAsset& asset, const ModelSkinSlots& skins);
  // Sprite frames of one skin slot (drawn at 20 frames a second when there are 2 or more).
  void SetSkinFrames(int slot, const std::vector<uint32_t>& frames);
  // Skinning matrices from the sampled pose (positions: 3 floats per node; rotations:
  // x, y, z, w per node), with up to two pins and the hidden-node mask (either null).
  void Pose(const ModelAsset& asset, const float* positions, const float* rotations, int node_count,
            const ModelNodePin* pins, const NodeMask* hidden);
  void Draw(const ModelDrawParams& params);
  void Release();

  bool Built() const { return built_; }
  std::vector<ModelPieceBatch>& Pieces() { return pieces_; }
  const std::vector<ModelPieceBatch>& Pieces() const { return pieces_; }
  const RowMat4& SkinningMatrix(int node) const { return skinning_[static_cast<size_t>(node)]; }
  const RowMat4& InverseBind(int node) const { return inverse_bind_[static_cast<size_t>(node)]; }
  const ModelNodePin& Pin(int i) const { return pins_[static_cast<size_t>(i)]; }
  const RowMat4& CollapseMatrix(int i) const { return collapse_[static_cast<size_t>(i)]; }
  bool PinCorrectionApplied() const { return pin_correction_; }
  bool CullBackFaces() const { return cull_back_faces_; }
  bool HasTextureSwitches() const { return has_texture_switches_; }
  int NodeCount() const { return node_count_; }
  // Bytes of vertex data held on the GPU.
  uint64_t GpuBytes() const { return gpu_bytes_; }
  const std::vector<uint32_t>* SkinFrames(int slot) const;
  // Whether its depth in a shadow pass changes with the model clock alone: an alpha-tested
  // piece whose skin has frames (they change 20 times a second).
  bool DepthFollowsClock() const;

  // The entry drawing's cache (it alone reads and writes these).
  uint32_t posedObject = 0;
  uint64_t poseHash = 0;
  uint8_t poseValid = 0;
  int32_t pieceHideKey = -1;
  bool alphaTestAtHalf = false;

  // Posing without a GL context (tests and benchmarks): the CPU part of Build.
  void BuildCpuOnly(const ModelAsset& asset, const ModelSkinSlots& skins);

 private:
  void BuildPieces(const ModelAsset& asset, const ModelSkinSlots& skins, bool upload);
  void StretchBone(int bone, const float p[3], const float c[3], const float g[3]);

  bool has_texture_switches_ = false;
  std::vector<ModelPieceBatch> pieces_;
  std::array<RowMat4, kModelMaxNodes> inverse_bind_{};
  std::array<RowMat4, kModelMaxNodes> skinning_{};
  std::array<ModelNodePin, 2> pins_{};
  std::array<RowMat4, 2> collapse_{};
  NodeMask hidden_{};
  NodeMask previous_hidden_{};
  bool pin_correction_ = false;
  bool cull_back_faces_ = false;
  int node_count_ = 0;
  std::vector<std::vector<uint32_t>> skin_frames_;
  bool built_ = false;
  uint64_t gpu_bytes_ = 0;
};

// Row-major rotation matrix of a quaternion (x, y, z, w) with a translation.
RowMat4 RowMatrixFromPose(const float* rotation, const float* position);
// a x b, row-major.
RowMat4 RowMatMultiply(const RowMat4& a, const RowMat4& b);

}  // namespace drev::engine
