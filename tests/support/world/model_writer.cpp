/*
 * Turns a model description into the bytes of a model file. WriteModelFile writes the header, then
 * a chain of sections, each made of a name, the offset of the next section and data built as a
 * separate string by a helper chosen by name. Offsets are written as zero and patched once the
 * size is known. Declared counts go out as given, even when they disagree with the content, so
 * damaged files come from the same path as good ones.
 */
#include "support/world/model_writer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/assets/vfs.h"
#include "engine/world/model_reader.h"
#include "support/assets/byte_writer.h"

namespace drev::test {

namespace {

void Vec(ByteWriter& w, const KRVector& v) { w.f32(v.x).f32(v.y).f32(v.z); }
void Rot(ByteWriter& w, const KRRotation& q) { w.f32(q.x).f32(q.y).f32(q.z).f32(q.w); }
void Transform(ByteWriter& w, const NodeTransform& t) {
  Vec(w, t.position);
  Rot(w, t.rotation);
}

void Triangles(ByteWriter& w, const std::vector<ModelTriangleSpec>& triangles) {
  w.u32(static_cast<uint32_t>(triangles.size()));
  for (const ModelTriangleSpec& t : triangles)
    for (int c = 0; c < 3; ++c) w.f32(t.u[c]).f32(t.v[c]).u16(t.index[c]);
}

// The declared count is written, but the loop follows the real vertices, so the two can differ on
// purpose.
void Vertices(ByteWriter& w, const std::vector<ModelVertexSpec>& vertices, uint32_t declared) {
  w.u32(declared);
  for (const ModelVertexSpec& v : vertices) {
    w.u16(static_cast<uint16_t>(v.weights.size())).u16(0);
    for (const ModelWeightSpec& b : v.weights) {
      w.u32(b.node);
      Vec(w, b.offset);
      w.f32(b.weight);
    }
    Vec(w, v.position);
    Vec(w, v.normal);
  }
}

// An override here changes header word 2 and also how many transforms the Animation and
// ChildModels sections hold; the Nodes section still writes the real nodes.
uint32_t NodeCount(const ModelFileSpec& s) {
  return s.declaredNodeCount.value_or(static_cast<uint32_t>(s.nodes.size()));
}

std::string Pieces(const ModelFileSpec& s) {
  ByteWriter w;
  w.u32(0).u32(s.declaredPieceCount.value_or(static_cast<uint32_t>(s.pieces.size())));
  for (const ModelPieceSpec& p : s.pieces) {
    w.u16(p.texture).zeros(14).str16(p.name);
    Triangles(w, p.triangles);
    Vertices(w, p.vertices, p.declaredVertexCount.value_or(static_cast<uint32_t>(p.vertices.size())));
    // No level count is written here. The header's lodCount carries it, so pieces with two further
    // levels need lodCount 3.
    for (const ModelLodSpec& lod : p.lods) {
      Triangles(w, lod.triangles);
      Vertices(w, lod.vertices, static_cast<uint32_t>(lod.vertices.size()));
    }
  }
  return w.take();
}

std::string Nodes(const ModelFileSpec& s) {
  ByteWriter w;
  for (const ModelNodeSpec& n : s.nodes) {
    w.str16(n.name).u16(0).u8(n.flags);
    for (float f : n.bind) w.f32(f);
    w.u32(n.childCount);
  }
  w.u32(static_cast<uint32_t>(s.weightSets.size()));
  for (const ModelWeightSetSpec& set : s.weightSets) {
    w.str16(set.name).u32(static_cast<uint32_t>(set.weights.size()));
    for (float f : set.weights) w.f32(f);
  }
  return w.take();
}

std::string Animations(const ModelFileSpec& s) {
  ByteWriter w;
  const uint32_t nodes = NodeCount(s);
  w.u32(static_cast<uint32_t>(s.animations.size()));
  for (const ModelAnimSpec& a : s.animations) {
    Vec(w, a.dims);
    w.str16(a.name).u32(0);
    if (s.version >= 12) w.u32(a.interpolationTime);
    const uint32_t k = static_cast<uint32_t>(a.keyframes.size());
    w.u32(a.declaredKeyframeCount.value_or(k));
    for (const ModelKeyframeSpec& kf : a.keyframes) w.u32(kf.time).str16(kf.command);
    // Sized by the real keyframes, not the declared count. Three nodes with two keyframes give 6
    // transforms, and node 2 at keyframe 1 is entry 2 * 2 + 1 = 5. Missing keys become default
    // transforms and surplus ones are dropped.
    const size_t entries = size_t{nodes} * k;
    for (size_t i = 0; i < entries; ++i) Transform(w, i < a.keys.size() ? a.keys[i] : NodeTransform{});
  }
  return w.take();
}

std::string ChildModels(const ModelFileSpec& s) {
  ByteWriter w;
  const uint32_t nodes = NodeCount(s);
  // The count includes record 0, which has no name and takes childTransforms, so it is 1 even
  // without child models.
  w.u32(static_cast<uint32_t>(1 + s.childModels.size())).u32(0);
  for (uint32_t i = 0; i < nodes; ++i)
    Transform(w, i < s.childTransforms.size() ? s.childTransforms[i] : NodeTransform{});
  for (const std::string& name : s.childModels) {
    w.str16(name).u32(0);
    for (uint32_t i = 0; i < nodes; ++i) Transform(w, NodeTransform{});
  }
  return w.take();
}

std::string Sockets(const ModelFileSpec& s) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(s.sockets.size()));
  for (const ModelSocketSpec& socket : s.sockets) {
    w.u32(socket.parent).str16(socket.name);
    Rot(w, socket.rotation);
    Vec(w, socket.position);
  }
  return w.take();
}

std::string Bindings(const ModelFileSpec& s) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(s.bindings.size()));
  for (const ModelBindingSpec& b : s.bindings) {
    w.str16(b.animation);
    Vec(w, b.first);
    Vec(w, b.rootOffset);
  }
  return w.take();
}

std::string SectionData(const ModelFileSpec& s, const std::string& name) {
  if (name == "Pieces") return Pieces(s);
  if (name == "Nodes") return Nodes(s);
  if (name == "Animation") return Animations(s);
  if (name == "ChildModels") return ChildModels(s);
  if (name == "Sockets") return Sockets(s);
  if (name == "AnimBindings") return Bindings(s);
  // An unknown name in sectionOrder gives a section with no data that still links to the next one.
  return std::string();
}

}  // namespace

const ModelFileLayout::Section* ModelFileLayout::Find(const std::string& name) const {
  for (const Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

std::string WriteModelFile(const ModelFileSpec& s, ModelFileLayout* layout) {
  ByteWriter w;
  if (layout) layout->sections.clear();
  // Header: name, end, version, words, then the command block at 64; the header ends past
  // offset 164 so that the command text is read.
  w.str16("Header").u32(0).u32(s.version);
  uint32_t words[12] = {};
  words[2] = NodeCount(s);
  words[3] = static_cast<uint32_t>(s.pieces.size());
  words[8] = s.lodCount;
  // Version 12 writes twelve words, from offset 16 up to 64; version 11 writes eleven and the
  // padding below fills the last four bytes.
  for (uint32_t i = 0; i < s.version && i < 12; ++i) w.u32(words[i]);
  w.zeros(64 - w.size());
  if (!s.commandText.empty()) {
    // The block size counts the text plus its two-byte length field.
    w.u32(static_cast<uint32_t>(s.commandText.size() + 2)).str16(s.commandText);
  }
  // Rounds up to a multiple of 8, at least 168: a 100-character command ends at 170, so the header
  // ends at 176.
  const size_t headerEnd = std::max<size_t>(168, (w.size() + 7) & ~size_t{7});
  w.zeros(headerEnd - w.size());
  // The name "Header" takes 2 + 6 bytes, which puts the end field at offset 8.
  w.patch32(8, static_cast<uint32_t>(headerEnd));

  std::vector<std::string> order = s.sectionOrder;
  if (order.empty()) {
    order = {"Pieces", "Nodes", "Animation"};
    if (!s.childTransforms.empty() || !s.childModels.empty()) order.push_back("ChildModels");
    if (!s.sockets.empty()) order.push_back("Sockets");
    if (!s.bindings.empty()) order.push_back("AnimBindings");
  }
  for (const std::string& name : order) {
    ModelFileLayout::Section section;
    section.name = name;
    section.start = w.size();
    w.str16(name);
    const size_t next = w.size();
    w.u32(0);
    section.data = w.size();
    std::string data = SectionData(s, name);
    auto cut = s.cutSectionData.find(name);
    // A cut can only shorten the data; a larger value leaves it whole.
    if (cut != s.cutSectionData.end() && cut->second < data.size()) data.resize(cut->second);
    w.bytes(data);
    section.end = w.size();
    // Patched after any cut, so the chain stays intact. A "Pieces" section starting at 168 has
    // this field at 176 and its data at 180.
    w.patch32(next, static_cast<uint32_t>(w.size()));
    if (layout) layout->sections.push_back(section);
  }
  return w.take();
}

drev::compat::ModelAsset ParseModelSpec(const ModelFileSpec& spec) {
  const std::string bytes = WriteModelFile(spec);
  drev::compat::ModelAsset a;
  // The failure is recorded without stopping the test, and the asset is returned even when parsing
  // was refused.
  if (!drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a))
    ADD_FAILURE() << "the written model file was refused";
  return a;
}

void AddModelFile(drev::assets::VFS& vfs, const std::string& name, const ModelFileSpec& spec) {
  std::string bytes = WriteModelFile(spec);
  vfs.AddMemoryFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace drev::test
