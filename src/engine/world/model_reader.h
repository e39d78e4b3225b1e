#pragma once
// The model file reader. A model file is a chain of named sections (Header, Pieces, Nodes,
// Animation, ChildModels, Sockets, AnimBindings); only a damaged header refuses the file,
// a damaged section is kept up to the damage and the rest of it dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// What a read found wrong: why the file was refused, or what of it was lost and which of
// its references lead nowhere. Empty for a sound file.
struct ModelReadReport {
  std::string refusal;               // set when the file was refused
  std::vector<std::string> damage;   // one entry per finding, in file order
  bool Clean() const { return refusal.empty() && damage.empty(); }
  // The refusal, or the findings joined with "; " (the first few, then how many more).
  std::string Text() const;
};

// Reads one file's bytes into an empty asset: sections, parent table, hand rig and seams,
// bounds, back-to-back ratio and load serial. False only for a missing or damaged header.
// A damaged section keeps what came before the damage; report (optional) says what was lost.
bool ParseModelFile(const uint8_t* bytes, size_t size, ModelAsset& asset, ModelReadReport* report = nullptr);

// Logs a report that is not clean, once per file name for the whole run (names compared
// ignoring ASCII case and the kind of slash): "model '<name>' refused: ..." or
// "model '<name>' read in part: ...".
void LogModelReadReport(const char* name, const ModelReadReport& report);

// Reads the file through the file system and parses it, then repairs displaced player-view
// hands and appends child-model and donor animations. False when the file cannot be read
// or its header is refused. A refusal or a partial read is logged once per file name.
bool LoadModelFile(const drev::assets::VFS& vfs, const char* name, ModelAsset& asset);

// The visibility extents of a model object (dims and scale may be null): the horizontal
// extents are made equal so that any turn about the vertical axis stays inside. Returns out.x.
float ComputeModelExtents(const ModelAsset* model, const KRVector* dims, const KRVector* scale, KRVector& out);

// Tests only: the many-weights warning, and each file's report, may be logged once more.
void ResetModelReaderWarningForTest();

// Share of triangles that have an opposite-facing partner within 3 units (0 to 1).
float ComputeBackToBackRatio(const ModelAsset& model);

}  // namespace drev::compat
