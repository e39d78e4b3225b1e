/*
 * Writes a small model file straight into a byte string, with no model structure in between: the
 * helpers append fields in file order, so the order of the calls is the format. WriteRawModelFile
 * emits a header of fixed size and then the four sections. Begin and End store offsets counted
 * from the start of the file, so everything has to go into one Bytes buffer. Damage to vertices
 * and triangles is done in Pieces; the version, section order and cut are handled in
 * WriteRawModelFile.
 */
#include "support/world/raw_model_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace drev::test {

namespace {

// Little-endian values appended to a byte string.
struct Bytes {
  std::string out;
  void U8(uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Text16(const std::string& s) {
    // The length prefix is 16 bits and no terminator follows, so "head" takes 2 + 4 = 6 bytes.
    U16(static_cast<uint32_t>(s.size()));
    out += s;
  }
  // Starts a section: its name and a next-section offset patched by End.
  size_t Begin(const std::string& name) {
    Text16(name);
    const size_t at = out.size();
    U32(0);
    return at;
  }
  void End(size_t at) {
    // The offset is absolute within the buffer and overwrites the four zero bytes that Begin
    // reserved.
    const uint32_t next = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>((next >> (8 * i)) & 0xFF);
  }
};

struct RawWeight {
  uint32_t node;
  float weight;
};

struct RawVertex {
  float x, y;
  std::vector<RawWeight> weights;
  int declared;  // the weight count written (weights written: min(declared, weights), then padding)
};

const float kNodeY[3] = {0, 10, 20};

void Vertex(Bytes& b, const RawVertex& v) {
  b.U16(static_cast<uint32_t>(v.declared));
  b.U16(0);
  for (int w = 0; w < v.declared; ++w) {
    // Entries past the real weights become node 0 at weight 0: a vertex that holds one weight but
    // declares 11 gets ten of them, and the bytes still match the count.
    const RawWeight weight = w < static_cast<int>(v.weights.size()) ? v.weights[static_cast<size_t>(w)] : RawWeight{0, 0};
    // Node numbers such as 7 or 65535 have no entry in the table; they count as height 0 instead
    // of reading past its end.
    const float nodeY = weight.node < 3 ? kNodeY[weight.node] : 0;
    b.U32(weight.node);
    b.F32(v.x);  // the vertex in the node's bind space (bind rotations are identities)
    b.F32(v.y - nodeY);
    b.F32(0);
    b.F32(weight.weight);
  }
  b.F32(v.x);
  b.F32(v.y);
  b.F32(0);
  b.F32(0);  // normal
  b.F32(0);
  b.F32(1);
}

void Triangle(Bytes& b, const int (&corners)[3], const std::vector<RawVertex>& vertices) {
  for (int c : corners) {
    // Only the lookup wraps: corner 9 of 6 vertices borrows the coordinates of vertex 3, while the
    // raw 9 is what gets written below.
    const RawVertex& v = vertices[static_cast<size_t>(c) % vertices.size()];
    b.F32(v.x / 4);
    b.F32(v.y / 20);
    b.U16(static_cast<uint32_t>(c));
  }
}

void Piece(Bytes& b, const std::string& name, const std::vector<RawVertex>& vertices,
           const std::vector<std::vector<int>>& triangles) {
  b.U16(0);  // texture
  for (int i = 0; i < 14; ++i) b.U8(0);
  b.Text16(name);
  b.U32(static_cast<uint32_t>(triangles.size()));
  for (const std::vector<int>& t : triangles) Triangle(b, {t[0], t[1], t[2]}, vertices);
  b.U32(static_cast<uint32_t>(vertices.size()));
  for (const RawVertex& v : vertices) Vertex(b, v);
}

void Pieces(Bytes& b, RawModelForm form) {
  std::vector<RawVertex> body;
  for (int i = 0; i < 6; ++i) {
    const uint32_t node = static_cast<uint32_t>(i / 2);
    body.push_back({4.0f * static_cast<float>(i % 2), 10.0f * static_cast<float>(i / 2), {{node, 1.0f}}, 1});
  }
  std::vector<std::vector<int>> triangles = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}};
  std::vector<RawVertex> cap = {{0, 0, {{0, 1.0f}}, 1}, {0, 10, {{1, 1.0f}}, 1}, {4, 0, {{0, 1.0f}}, 1}};
  switch (form) {
    case RawModelForm::kWeightsOnMissingNodes:
      body[3].weights = {{1, 0.5f}, {7, 0.5f}};
      body[3].declared = 2;
      body[5].weights = {{3, 1.0f}};
      break;
    case RawModelForm::kZeroWeightTails:
      for (RawVertex& v : body) {
        v.weights.resize(4, {65535, 0.0f});
        v.declared = 4;
      }
      break;
    case RawModelForm::kTriangleIndexOutOfRange: triangles[1] = {1, 3, 9}; break;
    case RawModelForm::kWeightCount0: body[4].declared = 0; break;
    case RawModelForm::kWeightCount11: body[4].declared = 11; break;
    default: break;
  }
  const size_t at = b.Begin("Pieces");
  b.U32(0);
  b.U32(2);
  Piece(b, "body", body, triangles);
  Piece(b, "cap", cap, {{0, 1, 2}});
  b.End(at);
}

// Returns the offset of node "head"'s record.
size_t Nodes(Bytes& b) {
  const size_t at = b.Begin("Nodes");
  const char* names[3] = {"root", "spine", "head"};
  size_t head = 0;
  for (int i = 0; i < 3; ++i) {
    if (i == 2) head = b.out.size();
    b.Text16(names[i]);
    b.U16(0);
    b.U8(0);  // flags
    // Row-major 4x4 matrix: elements 0, 5, 10 and 15 are the diagonal, and element 7 is the y
    // translation.
    for (int e = 0; e < 16; ++e) b.F32(e == 7 ? kNodeY[i] : (e % 5 == 0 ? 1.0f : 0.0f));
    b.U32(i < 2 ? 1 : 0);  // a chain: each node has the next as its child
  }
  b.U32(1);
  b.Text16("Upper");
  b.U32(3);
  for (float w : {0.0f, 1.0f, 1.0f}) b.F32(w);
  b.End(at);
  return head;
}

void Animation(Bytes& b) {
  const size_t at = b.Begin("Animation");
  b.U32(1);
  for (float d : {8.0f, 24.0f, 8.0f}) b.F32(d);
  b.Text16("Idle");
  b.U32(0);
  b.U32(150);  // interpolation time
  b.U32(2);
  b.U32(0);
  b.Text16("");
  b.U32(1000);
  b.Text16("STEP");
  for (int node = 0; node < 3; ++node) {
    for (int key = 0; key < 2; ++key) {
      b.F32(0);
      // Heights here are relative to the parent, unlike kNodeY: 0 + 10 + 10 puts the head at 20.
      b.F32(node == 0 ? 0.0f : 10.0f);
      b.F32(0);
      // Key 1 turns the head a quarter about z.
      const bool turned = node == 2 && key == 1;
      b.F32(0);
      b.F32(0);
      // Quaternion z and w are the sine and cosine of half the angle, 45 degrees for a quarter
      // turn.
      b.F32(turned ? 0.70710678f : 0.0f);
      b.F32(turned ? 0.70710678f : 1.0f);
    }
  }
  b.End(at);
}

void Sockets(Bytes& b) {
  const size_t at = b.Begin("Sockets");
  b.U32(1);
  b.U32(2);
  b.Text16("Tip");
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f}) b.F32(f);
  for (float f : {0.0f, 2.0f, 0.0f}) b.F32(f);
  b.End(at);
}

}  // namespace

std::string WriteRawModelFile(RawModelForm form) {
  Bytes b;
  b.Text16("Header");
  // The name takes 2 + 6 bytes, this offset 4, the version 4 and the twelve words 48, which makes
  // 64.
  b.U32(64);  // the header ends where the first section begins
  b.U32(form == RawModelForm::kVersion13 ? 13 : 12);
  for (int w = 0; w < 12; ++w) b.U32(w == 2 ? 3 : w == 3 ? 2 : w == 8 ? 1 : 0);
  size_t head = 0;
  if (form == RawModelForm::kNodesBeforePieces) {
    head = Nodes(b);
    Pieces(b, form);
  } else {
    Pieces(b, form);
    head = Nodes(b);
  }
  Animation(b);
  Sockets(b);
  // Keeps the head record's name (6 bytes), its U16 and U8, and one byte of its matrix: 6 + 2 + 1
  // + 1 = 10. Cutting last leaves the offset stored for Nodes pointing past the end.
  if (form == RawModelForm::kCutInsideNodes) b.out.resize(head + 10);
  return b.out;
}

}  // namespace drev::test
