#pragma once
// The model file reader. A model file is a chain of named sections (Header, Pieces, Nodes,
// Animation, ChildModels, Sockets, AnimBindings); only a damaged header refuses the file,
// a damaged section is kept up to the damage and the rest of it dropped.
#include <cstddef>
#include <cstdint>

#include "engine/world/model_asset.h"

namespace drev::assets {
class VFS;
}

namespace drev::compat {

// Hard limits of the format.
constexpr uint32_t kMaxModelTriangles = 100000;
constexpr uint32_t kMaxModelVertices = 100000;
constexpr uint32_t kMaxModelAnimations = 1024;
constexpr uint32_t kMaxModelKeyframes = 10000;
constexpr uint32_t kMaxModelSockets = 32;
constexpr uint32_t kMaxVertexWeights = 10;

// Reads one file's bytes into an empty asset: sections, parent table, hand rig and seams,
// bounds, back-to-back ratio and load serial. False only for a missing or damaged header.
bool ParseModelFile(const uint8_t* bytes, size_t size, ModelAsset& asset);

// Reads the file through the file system and parses it, then repairs displaced player-view
// hands and appends child-model and donor animations. False when the file cannot be read
// or its header is refused; logs nothing itself.
bool LoadModelFile(const drev::assets::VFS& vfs, const char* name, ModelAsset& asset);

// The visibility extents of a model object (dims and scale may be null): the horizontal
// extents are made equal so that any turn about the vertical axis stays inside. Returns out.x.
float ComputeModelExtents(const ModelAsset* model, const KRVector* dims, const KRVector* scale, KRVector& out);

// Tests only: the many-weights warning may be logged once more.
void ResetModelReaderWarningForTest();

// Share of triangles that have an opposite-facing partner within 3 units (0 to 1).
float ComputeBackToBackRatio(const ModelAsset& model);

}  // namespace drev::compat
