#pragma once
// Writer of model files (versions 11 and 12) for tests and the demo data: every section,
// plus damaged forms through the description's overrides (declared counts that differ from
// what follows, sections cut short, any section order).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/model_asset.h"
#include "engine/world/rotation_ops.h"

namespace drev::assets {
class VFS;
}

namespace drev::test {

using drev::compat::NodeTransform;

struct ModelWeightSpec {
  uint32_t node = 0;
  KRVector offset;  // the vertex in the node's bind space
  float weight = 1;
};

struct ModelVertexSpec {
  std::vector<ModelWeightSpec> weights;  // written as they stand: 0 or 11 make damaged vertices
  KRVector position;
  KRVector normal{0, 1, 0};
};

struct ModelTriangleSpec {
  uint16_t index[3] = {0, 0, 0};
  float u[3] = {0, 0, 0};
  float v[3] = {0, 0, 0};
};

// A further level of detail (read past and dropped by the reader).
struct ModelLodSpec {
  std::vector<ModelTriangleSpec> triangles;
  std::vector<ModelVertexSpec> vertices;
};

struct ModelPieceSpec {
  std::string name;
  uint16_t texture = 0;
  std::vector<ModelTriangleSpec> triangles;
  std::vector<ModelVertexSpec> vertices;
  std::vector<ModelLodSpec> lods;  // levels 1 and up; the header's LOD count says how many are read
  std::optional<uint32_t> declaredVertexCount;  // default: vertices.size()
};

struct ModelNodeSpec {
  std::string name;
  uint8_t flags = 0;
  float bind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major, translation in 3, 7, 11
  uint32_t childCount = 0;
};

struct ModelWeightSetSpec {
  std::string name;
  std::vector<float> weights;
};

struct ModelKeyframeSpec {
  uint32_t time = 0;
  std::string command;
};

struct ModelAnimSpec {
  std::string name;
  KRVector dims{16, 32, 16};
  uint32_t interpolationTime = 0;  // written by version 12 only
  std::vector<ModelKeyframeSpec> keyframes;
  std::vector<NodeTransform> keys;  // node-major (node * keyframes + keyframe); empty: identities
  std::optional<uint32_t> declaredKeyframeCount;
};

struct ModelSocketSpec {
  uint32_t parent = 0;
  std::string name;
  KRRotation rotation;
  KRVector position;
};

struct ModelBindingSpec {
  std::string animation;
  KRVector first;
  KRVector rootOffset;
};

struct ModelFileSpec {
  uint32_t version = 12;
  std::string commandText;
  uint32_t lodCount = 1;                       // header word 8
  std::optional<uint32_t> declaredNodeCount;   // header word 2; default nodes.size()
  std::optional<uint32_t> declaredPieceCount;  // the Pieces section's own count
  std::vector<ModelPieceSpec> pieces;
  std::vector<ModelNodeSpec> nodes;  // depth first: every node followed by its children's subtrees
  std::vector<ModelWeightSetSpec> weightSets;
  std::vector<ModelAnimSpec> animations;
  std::vector<NodeTransform> childTransforms;  // ChildModels record 0 (written when not empty)
  std::vector<std::string> childModels;
  std::vector<ModelSocketSpec> sockets;
  std::vector<ModelBindingSpec> bindings;
  // Sections in file order; default Pieces, Nodes, Animation, ChildModels, Sockets, AnimBindings
  // (the last three only when they have content).
  std::vector<std::string> sectionOrder;
  // Damage: the named section's data cut to this many bytes (the chain still goes on).
  std::map<std::string, size_t> cutSectionData;
};

// Where each section lies in the written bytes.
struct ModelFileLayout {
  struct Section {
    std::string name;
    size_t start = 0;  // the name's length field
    size_t data = 0;   // first data byte
    size_t end = 0;    // the next section's start
  };
  std::vector<Section> sections;
  const Section* Find(const std::string& name) const;
};

std::string WriteModelFile(const ModelFileSpec& spec, ModelFileLayout* layout = nullptr);
// Writes the file and reads it back (a failed read is a test failure).
drev::compat::ModelAsset ParseModelSpec(const ModelFileSpec& spec);
// Puts the written file into the file system's memory overrides under name.
void AddModelFile(drev::assets::VFS& vfs, const std::string& name, const ModelFileSpec& spec);

}  // namespace drev::test
