/*
 * Turns the bytes of a model file into a ModelAsset and measures the result. ParseModelFile checks
 * the header, then ReadSections follows a chain of named sections and hands the known ones to
 * their readers, which keep what they read before any damage and note the loss in a report. Counts
 * in the header words size several sections, so the header comes first; the derived data (parents,
 * hand rig, bounds, back-to-back ratio) comes last, from what was really read. LoadModelFile wraps
 * this with file access, a log line given once per file and the animations appended from
 * elsewhere. The end of the code computes the share of triangles that lie back to back, using a
 * grid of cells.
 */
#include "engine/world/model_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "app/base/log.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_globals.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/donor_models.h"
#include "engine/world/hand_rig.h"

namespace drev::compat {

using drev::assets::ByteReader;

namespace {

// Three corners of two floats and a 16-bit index: 3 * (4 + 4 + 2).
constexpr size_t kTriangleBytes = 30;
// A node number, an offset of three floats and the weight: 4 + 12 + 4.
constexpr size_t kWeightBytes = 20;
// A position of three floats and a rotation of four: 12 + 16.
constexpr size_t kKeyBytes = 28;
// The smallest vertex that can be read: the 4 bytes with the weight count, one weight, then
// position and normal, 48 bytes together.
constexpr size_t kMinVertexBytes = 4 + kWeightBytes + 24;
constexpr size_t kNodeTailBytes = 71;  // after the name: u16, flags, 4x4 bind, child count
// Vertices a file declares but does not give are zero-filled; all pieces of one file
// together get at most this many beyond what their sections could hold, so a small damaged
// file cannot claim gigabytes.
constexpr size_t kUnreadVertexBudget = kMaxModelVertices;
constexpr size_t kReportedFindings = 6;

// Parsed models are numbered from 1 up; being atomic, it gives parallel parses different numbers.
std::atomic<uint32_t> g_loadSerial{0};
// Limits the many-weights message to one per process, whatever the number of files.
std::atomic<bool> g_manyWeightsWarned{false};

// Guards g_reportedFiles, which holds the FileKey of the files whose damage was already logged.
std::mutex g_reportedMutex;
std::unordered_set<std::string> g_reportedFiles;

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format. Text beyond 511 characters is cut off.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// A name from the file, fit for a log line.
std::string Quoted(const std::string& name) {
  // The name is shortened before it is escaped, so the cut cannot fall inside an escape sequence.
  std::string shown = EscapeLogText(name.size() > 40 ? std::string_view(name).substr(0, 40) : std::string_view(name));
  if (name.size() > 40) shown += "...";
  return "'" + shown + "'";
}

// Collects what a read lost; does nothing when the caller wants no report.
class Findings {
 public:
  explicit Findings(ModelReadReport* report) : report_(report) {}
  // Lets a caller skip work that serves just the report, such as counting loose references.
  bool Wanted() const { return report_ != nullptr; }
  void Add(std::string text) {
    if (report_) report_->damage.push_back(std::move(text));
  }

 private:
  // Not owned, and null when no report is wanted.
  ModelReadReport* report_;
};

// What the section readers of one file share. The budget is drawn down by all pieces together, and
// sawNodes tells a file without a Nodes section from one whose section gave no nodes.
struct ParseState {
  Findings findings;
  size_t unreadVertexBudget = kUnreadVertexBudget;
  bool sawNodes = false;
};

// Whether n more bytes lie before the reader's end. Unlike ByteReader::need it leaves the
// reader usable, so a section can stop at the damage without failing what follows.
bool Has(const ByteReader& r, uint64_t n) { return r.ok() && n <= r.remaining(); }
// Divides instead of multiplying, so a huge count cannot overflow its way past the test. With 100
// bytes left and 30 per triangle, 3 triangles pass and 4 do not.
bool HasItems(const ByteReader& r, uint64_t count, size_t itemSize) {
  return r.ok() && count <= r.remaining() / itemSize;
}

// Copies the bytes, so the name outlives the file buffer. Callers check the length beforehand.
std::string Text(ByteReader& r, size_t n) {
  std::span<const uint8_t> s = r.view(n);
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

KRVector Vec(ByteReader& r) {
  KRVector v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}

// Stored as x, y, z, w, with w last.
KRRotation Rot(ByteReader& r) {
  KRRotation q;
  q.x = r.f32();
  q.y = r.f32();
  q.z = r.f32();
  q.w = r.f32();
  return q;
}

// Position before rotation, 28 bytes as in kKeyBytes. Sockets store the two the other way round,
// so ReadSockets cannot use this.
NodeTransform Key(ByteReader& r) {
  NodeTransform t;
  t.position = Vec(r);
  t.rotation = Rot(r);
  return t;
}

// One section's data: the reader ends at the section's end, positioned at its start.
struct SectionData {
  // The offsets count from the start of the file, not of the section, so a reader's position can
  // be compared with end or handed to a reader over the whole file.
  const uint8_t* file;
  size_t fileSize;
  size_t start;
  size_t end;
  ByteReader Reader() const {
    // A section whose end lies before its start gets a reader that ends at start, which makes it
    // empty instead of running backwards.
    ByteReader r(file, std::max(start, end));
    r.seek(start);
    return r;
  }
};

// Skips one further level of detail; false where skipping stops.
bool SkipLevel(ByteReader& r) {
  // Triangles have a fixed size and are skipped as a block, but a vertex's size depends on its
  // weight count, so the vertices must be walked one at a time. On false the reader stays where it
  // stopped and ReadPieces goes on from there.
  if (!Has(r, 4)) return false;
  uint32_t t = r.u32();
  if (t > kMaxModelTriangles || !HasItems(r, t, kTriangleBytes)) return false;
  r.skip(size_t{t} * kTriangleBytes);
  if (!Has(r, 4)) return false;
  uint32_t v = r.u32();
  if (v > kMaxModelVertices) return false;
  for (uint32_t i = 0; i < v; ++i) {
    if (!Has(r, 4)) return false;
    uint16_t k = r.u16();
    r.skip(2);
    if (k > kMaxVertexWeights || !Has(r, size_t{k} * kWeightBytes + 24)) return false;
    r.skip(size_t{k} * kWeightBytes + 24);
  }
  return true;
}

// Why a piece could not be read, or an empty string.
std::string PieceTriangles(ByteReader& r, ModelPiece& piece) {
  // The count is held against the limit and the bytes left before the array is sized, so a damaged
  // count cannot claim memory the file does not back.
  if (!Has(r, 4)) return "its triangle count is cut off";
  uint32_t t = r.u32();
  if (t > kMaxModelTriangles) return Format("it declares %u triangles", t);
  if (!HasItems(r, t, kTriangleBytes)) return Format("its %u triangles are cut off", t);
  piece.triangles.resize(t);
  for (ModelTriangle& tri : piece.triangles) {
    for (int c = 0; c < 3; ++c) {
      tri.u[c] = r.f32();
      tri.v[c] = r.f32();
      tri.index[c] = r.u16();
    }
  }
  return {};
}

// Level 0's vertices: the array holds every vertex the piece declares (zero-filled, within
// the file's budget); the loop stops, keeping the piece, at a weight count outside 1 to 10
// or a vertex that does not fit.
void PieceVertices(ByteReader& r, uint32_t v, ModelPiece& piece, ParseState& st) {
  // The most vertices the rest of the section could hold at 48 bytes each. The array may exceed
  // this by the file's remaining budget: with 4800 bytes left, 1000 vertices declared and a budget
  // of 500, it gets 100 + 500 = 600 entries.
  const size_t readable = std::min<size_t>(v, r.remaining() / kMinVertexBytes);
  const size_t sized = std::min<size_t>(v, readable + st.unreadVertexBudget);
  piece.vertices.resize(sized);
  size_t read = 0;
  std::string stop;
  for (; read < sized; ++read) {
    if (!Has(r, 4)) {
      stop = "is cut off";
      break;
    }
    const size_t start = r.position();
    uint16_t k = r.u16();
    r.skip(2);
    if (k < 1 || k > kMaxVertexWeights) {
      stop = Format("has %u weights", static_cast<unsigned>(k));
      // Goes back to the start of the vertex, so whatever is read next begins there and not in the
      // middle of a record.
      r.seek(start);
      break;
    }
    // What follows the 4 bytes already taken: the weights, then 24 bytes of position and normal.
    if (!Has(r, size_t{k} * kWeightBytes + 24)) {
      stop = "is cut off";
      r.seek(start);
      break;
    }
    // The exchange returns the old value, so just the first caller to set the flag logs, even with
    // several threads parsing.
    if (k > 8 && !g_manyWeightsWarned.exchange(true)) {
      LogMessage(1, "F562: vertex has %u bone influences (>8 GPU skin cap; top-8 renormalized)",
                 static_cast<unsigned>(k));
    }
    ModelVertex& vert = piece.vertices[read];
    // The weights of all vertices of a piece lie in one array; a vertex keeps where its run starts
    // and how long it is.
    vert.firstWeight = static_cast<uint32_t>(piece.weights.size());
    vert.weightCount = static_cast<uint8_t>(k);
    for (uint16_t w = 0; w < k; ++w) {
      VertexWeight vw;
      vw.node = r.u32();
      vw.offset = Vec(r);
      vw.weight = r.f32();
      piece.weights.push_back(vw);
    }
    // The first weight doubles as the vertex's own node and weight, which the bounds code in
    // model_queries.cpp relies on. The entry exists because a count of 0 was refused above.
    vert.node = static_cast<uint16_t>(piece.weights[vert.firstWeight].node);
    vert.weight = piece.weights[vert.firstWeight].weight;
    vert.position = Vec(r);
    vert.normal = Vec(r);
  }
  // Charges just the entries that stay zero-filled, so vertices really read cost nothing. In the
  // example above, 100 vertices read leave 500 to charge and the budget at 0.
  st.unreadVertexBudget -= std::min(st.unreadVertexBudget, sized - read);
  if (read == v || !st.findings.Wanted()) return;
  std::string text = Format("Pieces: piece %s reads %zu of %u vertices", Quoted(piece.name).c_str(), read, v);
  if (!stop.empty()) text += Format(" (vertex %zu %s)", read, stop.c_str());
  if (sized < v) text += Format(", keeps %zu", sized);
  st.findings.Add(std::move(text));
}

// Pieces follow one another without sizes or offsets, so the start of the next is known only after
// reading the current one. A piece that cannot be read therefore ends the section, while pieces
// already added stay.
void ReadPieces(const SectionData& d, ModelAsset& a, ParseState& st) {
  ByteReader r = d.Reader();
  if (!Has(r, 8)) {
    st.findings.Add("Pieces: the piece count is cut off");
    return;
  }
  r.skip(4);
  uint32_t declared = r.u32();
  // A count from 1 to 999 is taken from the section; 0 or 1000 and more falls back to the count in
  // the header.
  uint32_t count = declared >= 1 && declared <= 999 ? declared : a.headerWords[3];
  // At least one level is assumed, because level 0 is what PieceTriangles and PieceVertices read.
  const uint32_t levels = std::max<uint32_t>(1, a.headerWords[8]);
  for (uint32_t p = 0; p < count; ++p) {
    auto dropped = [&](const std::string& why) {
      st.findings.Add(Format("Pieces: %u of %u pieces read (piece %u: %s)", p, count, p + 1, why.c_str()));
    };
    if (!Has(r, 18)) return dropped("its header is cut off");
    ModelPiece piece;
    piece.texture = r.u16();
    r.skip(14);
    uint16_t nameLen = r.u16();
    if (nameLen == 0 || nameLen > 256) return dropped(Format("a name of %u bytes", static_cast<unsigned>(nameLen)));
    if (!Has(r, nameLen)) return dropped("its name is cut off");
    piece.name = Text(r, nameLen);
    if (std::string why = PieceTriangles(r, piece); !why.empty()) return dropped(why);
    if (!Has(r, 4)) return dropped("its vertex count is cut off");
    uint32_t v = r.u32();
    if (v > kMaxModelVertices) return dropped(Format("it declares %u vertices", v));
    PieceVertices(r, v, piece, st);
    // Just level 0 is kept, but the further levels must be stepped over to reach the next piece.
    for (uint32_t l = 1; l < levels; ++l) {
      if (!SkipLevel(r)) {
        st.findings.Add(Format("Pieces: piece %s level of detail %u is damaged; the next piece is read from there",
                               Quoted(piece.name).c_str(), l));
        break;
      }
    }
    a.pieces.push_back(std::move(piece));
  }
}

void ReadNodes(const SectionData& d, ModelAsset& a, ParseState& st) {
  st.sawNodes = true;
  ByteReader r = d.Reader();
  const uint32_t n = a.headerWords[2];
  // The node count comes from the header and may be wrong, so the reservation is limited to what
  // the section could hold at 74 bytes per node, with a one-letter name.
  a.nodes.reserve(std::min<size_t>(n, r.remaining() / (2 + 1 + kNodeTailBytes)));
  const size_t before = a.nodes.size();
  std::string stop;
  // Counts the nodes of the whole asset, so a second Nodes section would continue the list up to n
  // and not start it again. The findings subtract before to name what this section gave.
  while (a.nodes.size() < n) {
    if (!Has(r, 2)) {
      stop = "cut off";
      break;
    }
    uint16_t len = r.u16();
    if (len == 0 || len > 256) {
      stop = Format("a name of %u bytes", static_cast<unsigned>(len));
      break;
    }
    // The name and the fixed part behind it are checked together, so a node is either read whole
    // or not added.
    if (!Has(r, size_t{len} + kNodeTailBytes)) {
      stop = "cut off";
      break;
    }
    ModelNode node;
    node.name = Text(r, len);
    node.index = static_cast<uint32_t>(a.nodes.size());
    r.skip(2);
    node.flags = r.u8();
    for (float& m : node.bind) m = r.f32();
    node.childCount = r.u32();
    a.nodes.push_back(std::move(node));
  }
  // The weight sets start right after the last node, so with nodes missing their place is unknown
  // and they are left out.
  if (a.nodes.size() != n) {
    st.findings.Add(Format("Nodes: %zu of %u nodes read (node %zu: %s); no weight sets", a.nodes.size() - before, n,
                           a.nodes.size() + 1, stop.c_str()));
    return;
  }
  // A section that ends after its nodes simply has no weight sets, which is not reported as
  // damage.
  if (!Has(r, 4)) return;
  uint32_t sets = std::min<uint32_t>(r.u32(), 4096);
  for (uint32_t s = 0; s < sets; ++s) {
    auto stopped = [&](const char* why) {
      st.findings.Add(Format("Nodes: %u of %u weight sets read (set %u: %s)", s, sets, s + 1, why));
    };
    if (!Has(r, 2)) return stopped("cut off");
    uint16_t len = r.u16();
    if (len == 0 || len > 64) return stopped("a bad name length");
    if (!Has(r, size_t{len} + 4)) return stopped("cut off");
    ModelWeightSet set;
    set.name = Text(r, len);
    uint32_t count = r.u32();
    // A set holds one weight per node; any other count would misplace the values, so reading stops
    // at that set.
    if (count != n) return stopped("a weight count other than the node count");
    if (!HasItems(r, count, 4)) return stopped("cut off");
    set.weights.resize(count);
    for (float& w : set.weights) w = r.f32();
    a.weightSets.push_back(std::move(set));
  }
}

// Uses two readers: r is bound to the section, and a second one over the whole file takes over for
// the keyframes, whose data may run past the section end. They are brought together again after
// the keys of each animation.
void ReadAnimations(const SectionData& d, ModelAsset& a, ParseState& st) {
  ByteReader r = d.Reader();
  if (!Has(r, 4)) {
    st.findings.Add("Animation: the animation count is cut off");
    return;
  }
  const uint32_t declared = r.u32();
  const uint32_t count = std::min(declared, kMaxModelAnimations);
  if (declared > count)
    st.findings.Add(Format("Animation: %u animations declared, the first %u read", declared, count));
  const uint32_t n = a.headerWords[2];
  ByteReader file(d.file, d.fileSize);
  for (uint32_t i = 0; i < count; ++i) {
    auto stopped = [&](const std::string& why) {
      st.findings.Add(Format("Animation: %u of %u animations read (animation %u: %s)", i, count, i + 1, why.c_str()));
    };
    if (!Has(r, 12)) return stopped("cut off");
    ModelAnim anim;
    anim.dims = Vec(r);
    if (!Has(r, 2)) return stopped("cut off");
    uint16_t len = r.u16();
    if (len == 0 || len > 256) return stopped(Format("a name of %u bytes", static_cast<unsigned>(len)));
    if (!Has(r, len)) return stopped("cut off");
    anim.name = Text(r, len);
    // The interpolation time, the keyframe count and the keyframes are bounded by the
    // file, not the section; only the node keys must lie within the section.
    file.seek(r.position());
    // Version 11 has 4 skipped bytes and the keyframe count; version 12 puts the interpolation
    // time between them, hence 12 bytes.
    if (!Has(file, a.version == 11 ? 8 : 12)) return stopped(Quoted(anim.name) + " cut off");
    file.skip(4);
    anim.interpolationTime = a.version == 11 ? 0 : file.u32();
    uint32_t k = file.u32();
    // An animation without keyframes has no node keys either, so the next record starts at once.
    // It is still added, which keeps the later animations at their indices.
    if (k == 0) {
      a.animations.push_back(std::move(anim));
      if (!r.seek(file.position())) {  // the next record would start past the section
        if (i + 1 < count) stopped("past the section end");
        return;
      }
      continue;
    }
    // With such a count the place of the next record cannot be trusted, so the section ends here,
    // but the name and dimensions are kept.
    if (k > kMaxModelKeyframes) {
      st.findings.Add(Format("Animation: %s declares %u keyframes; kept without them, the section ends there",
                             Quoted(anim.name).c_str(), k));
      a.animations.push_back(std::move(anim));
      return;
    }
    // A keyframe takes at least 6 bytes, its time and the length of its command, which bounds the
    // reservation by the file and not by the declared count.
    anim.keyframes.reserve(std::min<size_t>(k, file.remaining() / 6));
    std::string incomplete;
    bool commandLost = false;
    for (uint32_t j = 0; j < k; ++j) {
      if (!Has(file, 6)) {
        incomplete = "cut off";
        break;
      }
      ModelKeyframe kf;
      kf.time = file.u32();
      uint16_t cmd = file.u16();
      if (cmd > 256) {
        incomplete = Format("a command of %u bytes", static_cast<unsigned>(cmd));
        break;
      }
      // A command that runs past the file is dropped, but the keyframe with its time is kept.
      if (Has(file, cmd))
        kf.command = Text(file, cmd);
      else
        commandLost = true;
      anim.keyframes.push_back(std::move(kf));
    }
    // From what was read, so an incomplete list is not announced with the declared count.
    anim.keyframeCount = static_cast<uint32_t>(anim.keyframes.size());
    if (commandLost)
      st.findings.Add(Format("Animation: %s has a keyframe command past the end of the file", Quoted(anim.name).c_str()));
    if (!incomplete.empty()) {
      st.findings.Add(Format("Animation: %s keeps %u of %u keyframes (keyframe %u: %s) and no node keys; the section "
                             "ends there",
                             Quoted(anim.name).c_str(), anim.keyframeCount, k, anim.keyframeCount + 1,
                             incomplete.c_str()));
      a.animations.push_back(std::move(anim));
      return;
    }
    // The list is not empty here: k is at least 1 and a list cut short has returned above.
    anim.length = anim.keyframes.back().time;
    const size_t keysAt = file.position();
    // One key for each node in each keyframe: 50 nodes and 20 keyframes give 1000 keys or 28000
    // bytes. The product is taken in 64 bits so that it cannot wrap.
    const uint64_t entries = uint64_t{n} * k;
    // The first test must precede the subtraction, which would wrap when the keyframes ran past
    // the section end.
    const bool keysFit = keysAt <= d.end && entries <= (d.end - keysAt) / kKeyBytes;
    if (n != 0 && keysFit) {
      r.seek(keysAt);
      anim.keys.resize(entries);
      for (NodeTransform& t : anim.keys) t = Key(r);
    }
    if (!keysFit)
      st.findings.Add(Format("Animation: %s node keys run past the section end; the section ends there",
                             Quoted(anim.name).c_str()));
    a.animations.push_back(std::move(anim));
    // The position moves past the keys whether they were read or not.
    if (!keysFit || !r.seek(keysAt + entries * kKeyBytes)) return;
  }
}

// Just the first record's transforms are kept, one per node. Later records are walked for their
// names, and their transforms are stepped over to reach the next record.
void ReadChildModels(const SectionData& d, ModelAsset& a, ParseState& st) {
  ByteReader r = d.Reader();
  if (!Has(r, 4)) {
    st.findings.Add("ChildModels: the record count is cut off");
    return;
  }
  uint32_t count = r.u32();
  if (count < 1 || count > 16) {
    st.findings.Add(Format("ChildModels: %u records (1 to 16 expected); the section is ignored", count));
    return;
  }
  const uint32_t n = a.headerWords[2];
  auto stopped = [&](uint32_t c) { st.findings.Add(Format("ChildModels: %u of %u records read (record %u cut off)", c, count, c + 1)); };
  if (!Has(r, 4)) return stopped(0);
  r.skip(4);
  // Tested before the resize below, so a header count larger than the section's data allocates
  // nothing.
  if (!HasItems(r, n, kKeyBytes)) return stopped(0);
  a.childModelTransforms.resize(n);
  for (NodeTransform& t : a.childModelTransforms) t = Key(r);
  for (uint32_t c = 1; c < count; ++c) {
    if (!Has(r, 2)) return stopped(c);
    uint16_t len = r.u16();
    if (len > 256 || !Has(r, len)) return stopped(c);
    std::string name = Text(r, len);
    if (!Has(r, 4)) return stopped(c);
    r.skip(4);
    if (!HasItems(r, n, kKeyBytes)) return stopped(c);
    r.skip(size_t{n} * kKeyBytes);
    // Empty names are left out, so a place in childModelNames need not match the record number.
    if (!name.empty()) a.childModelNames.push_back(std::move(name));
  }
}

void ReadSockets(const SectionData& d, ModelAsset& a, ParseState& st) {
  ByteReader r = d.Reader();
  if (!Has(r, 4)) return;
  r.skip(4);
  const size_t before = a.sockets.size();
  // The section has no usable count here, so reading goes on while more than 6 bytes remain: 4 for
  // the parent, 2 for the name length and at least one for the name.
  while (a.sockets.size() < kMaxModelSockets && r.position() + 6 < d.end) {
    ModelSocket s;
    s.parent = r.u32();
    uint16_t len = r.u16();
    if (s.parent > 1000 || len == 0 || len > 64 || !Has(r, len)) {
      const char* why = s.parent > 1000 ? "a parent above 1000" : len == 0 || len > 64 ? "a bad name length" : "cut off";
      st.findings.Add(Format("Sockets: %zu sockets read (socket %zu: %s)", a.sockets.size() - before,
                             a.sockets.size() - before + 1, why));
      return;
    }
    s.name = Text(r, len);
    // A socket cut off after its name is still added, with the missing rotation or position at its
    // default, so it can be found by name.
    if (Has(r, 16)) {
      s.rotation = Rot(r);
      if (Has(r, 12))
        s.position = Vec(r);
      else
        st.findings.Add(Format("Sockets: %s is cut off before its position", Quoted(s.name).c_str()));
    } else {
      st.findings.Add(Format("Sockets: %s is cut off before its rotation", Quoted(s.name).c_str()));
    }
    a.sockets.push_back(std::move(s));
  }
  if (a.sockets.size() >= kMaxModelSockets && r.position() + 6 < d.end)
    st.findings.Add(Format("Sockets: more than %u sockets; the rest are ignored", kMaxModelSockets));
}

// Adds two vectors to animations already in the asset, so it has an effect only if the Animation
// section came earlier in the chain.
void ReadAnimBindings(const SectionData& d, ModelAsset& a, ParseState& st) {
  ByteReader r = d.Reader();
  if (!Has(r, 4)) {
    st.findings.Add("AnimBindings: the record count is cut off");
    return;
  }
  const uint32_t declared = r.u32();
  const uint32_t count = std::min<uint32_t>(declared, 256);
  if (declared > count) st.findings.Add(Format("AnimBindings: %u records declared, the first %u read", declared, count));
  for (uint32_t i = 0; i < count; ++i) {
    auto stopped = [&](const char* why) {
      st.findings.Add(Format("AnimBindings: %u of %u records read (record %u: %s)", i, count, i + 1, why));
    };
    if (!Has(r, 2)) return stopped("cut off");
    uint16_t len = r.u16();
    if (len == 0 || len > 64) return stopped("a bad name length");
    if (!Has(r, size_t{len} + 24)) return stopped("cut off");
    std::string name = Text(r, len);
    KRVector first = Vec(r);
    KRVector root = Vec(r);
    // The name must match exactly, and just the first animation with it gets the vectors. A record
    // that matches none is passed over without a finding.
    for (ModelAnim& anim : a.animations) {
      if (anim.name == name) {
        anim.bindingVector = first;
        anim.rootOffset = root;
        anim.bindingPresent = 1;
        break;
      }
    }
  }
}

// References the file makes to what it does not hold. They stay in the asset (a weight on
// a missing node, a triangle naming a vertex beyond its piece); every consumer checks them.
// Weights of 0 on missing nodes (padding some writers use) carry nothing and are not news.
void ReportLooseReferences(const ModelAsset& a, ParseState& st) {
  // Runs after all sections, since weights in Pieces can be checked only once the nodes that
  // follow have been read.
  if (!st.findings.Wanted()) return;
  if (!st.sawNodes && a.headerWords[2] != 0)
    st.findings.Add(Format("Nodes: none read (%u expected)", a.headerWords[2]));
  size_t weights = 0, triangles = 0;
  for (const ModelPiece& p : a.pieces) {
    // The comparison yields 0 or 1, which is added to the count.
    for (const VertexWeight& w : p.weights) weights += w.node >= a.nodes.size() && w.weight != 0;
    for (const ModelTriangle& t : p.triangles)
      triangles += t.index[0] >= p.vertices.size() || t.index[1] >= p.vertices.size() || t.index[2] >= p.vertices.size();
  }
  if (weights)
    st.findings.Add(Format("Pieces: vertex weights on nodes that were not read: %zu (%zu nodes read)", weights,
                           a.nodes.size()));
  if (triangles) st.findings.Add(Format("Pieces: triangles naming vertices beyond their piece: %zu", triangles));
}

// The first vertex seeds both corners, so no starting value gets into the box. Positions are those
// stored in the file, unposed, and without vertices hasBounds stays 0.
void ComputeBounds(ModelAsset& a) {
  a.hasBounds = 0;
  for (const ModelPiece& p : a.pieces) {
    for (const ModelVertex& v : p.vertices) {
      if (!a.hasBounds) {
        a.boundsMin = a.boundsMax = v.position;
        a.hasBounds = 1;
        continue;
      }
      a.boundsMin = {std::min(a.boundsMin.x, v.position.x), std::min(a.boundsMin.y, v.position.y),
                     std::min(a.boundsMin.z, v.position.z)};
      a.boundsMax = {std::max(a.boundsMax.x, v.position.x), std::max(a.boundsMax.y, v.position.y),
                     std::max(a.boundsMax.z, v.position.z)};
    }
  }
}

// Searches from offset 64 for the section's name with its 16-bit length in front, low byte first,
// so blocks between the header and the first section need not be understood. Without a match it
// gives 64, and ReadSections then tries to read a section there.
size_t FindPiecesTag(const uint8_t* bytes, size_t size) {
  static const uint8_t kTag[8] = {6, 0, 'P', 'i', 'e', 'c', 'e', 's'};
  std::string_view hay(reinterpret_cast<const char*>(bytes), size);
  size_t at = hay.find(std::string_view(reinterpret_cast<const char*>(kTag), 8), 64);
  return at == std::string_view::npos ? 64 : at;
}

bool Refuse(ModelReadReport* report, std::string why) {
  if (report) report->refusal = std::move(why);
  return false;
}

// The section chain from the first "Pieces" on; each known section is read by name.
void ReadSections(const uint8_t* bytes, size_t size, ModelAsset& a, ParseState& st) {
  const size_t first = FindPiecesTag(bytes, size);
  for (size_t u = first;;) {
    // A new reader for each section, so a failed read in one does not carry over to the next.
    ByteReader s(bytes, size);
    s.seek(u);
    if (!Has(s, 2)) {
      if (u < size) st.findings.Add(Format("the section chain breaks at offset %zu (cut off)", u));
      break;
    }
    uint16_t len = s.u16();
    if (len < 1 || len > 256 || !Has(s, size_t{len} + 4)) {
      // At offset 64 a bad first section most often means that no tag was found, so this gets its
      // own message instead of a broken chain.
      if (u == first && first == 64)
        st.findings.Add("no Pieces section; nothing after the header is read");
      else
        st.findings.Add(Format("the section chain breaks at offset %zu (%s)", u,
                               len < 1 || len > 256 ? "a bad name length" : "cut off"));
      break;
    }
    std::string name = Text(s, len);
    uint32_t next = s.u32();
    // The next-section offset counts from the start of the file and also ends this section. If it
    // is at or past the file size, the section gets the rest of the file.
    SectionData d{bytes, size, s.position(), next < size ? next : size};
    // Findings about the extent are limited to sections that are read; the others are stepped over
    // by their offset.
    const bool known = name == "Pieces" || name == "Nodes" || name == "Animation" || name == "ChildModels" ||
                       name == "Sockets" || name == "AnimBindings";
    if (known && next > size)
      st.findings.Add(Format("section %s runs past the end of the file (to %u of %zu bytes)", Quoted(name).c_str(),
                             next, size));
    if (known && d.end < d.start && d.start < size)
      st.findings.Add(Format("section %s is read as empty (its next-section offset %u lies before it)",
                             Quoted(name).c_str(), next));
    if (name == "Pieces") {
      ReadPieces(d, a, st);
    } else if (name == "Nodes") {
      ReadNodes(d, a, st);
    } else if (name == "Animation") {
      ReadAnimations(d, a, st);
    } else if (name == "ChildModels") {
      ReadChildModels(d, a, st);
    } else if (name == "Sockets") {
      ReadSockets(d, a, st);
    } else if (name == "AnimBindings") {
      ReadAnimBindings(d, a, st);
    }
    // An offset of 0, one that does not lead forward or one past the file ends the walk. As u must
    // grow with each step, a chain that points back to itself cannot loop.
    if (next == 0 || next <= u || next >= size) break;
    u = next;
  }
}

// Spellings of one path share a key: Models\Knight.abc and models/knight.ABC both give
// models/knight.abc. Letters outside ASCII are left as they are.
std::string FileKey(const char* name) {
  std::string key = name ? name : "";
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

std::string ModelReadReport::Text() const {
  // A refused file has just the one reason. Otherwise the first findings are joined and the rest
  // counted: 9 findings give six texts and "; and 3 more".
  if (!refusal.empty()) return refusal;
  std::string text;
  for (size_t i = 0; i < damage.size() && i < kReportedFindings; ++i) {
    if (i) text += "; ";
    text += damage[i];
  }
  if (damage.size() > kReportedFindings) text += Format("; and %zu more", damage.size() - kReportedFindings);
  return text;
}

void LogModelReadReport(const char* name, const ModelReadReport& report) {
  // Returns before the name is recorded, so a file that read well once can still be reported if it
  // is damaged later.
  if (report.Clean()) return;
  {
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    // The insert fails when the file was reported before. The lock covers the set alone and is
    // released before the message is written.
    if (!g_reportedFiles.insert(FileKey(name)).second) return;
  }
  const std::string shown = EscapeLogText(name ? name : "");
  LogMessage(1, "model '%s' %s: %s", shown.c_str(), report.refusal.empty() ? "read in part" : "refused",
             report.Text().c_str());
}

bool ParseModelFile(const uint8_t* bytes, size_t size, ModelAsset& a, ModelReadReport* report) {
  // Returns false only when the header cannot be used; damage in the sections still gives true
  // with findings in the report. On false the asset may already hold header values, so callers
  // must discard it.
  if (!bytes || size < 64) return Refuse(report, Format("the file is %zu bytes, shorter than a header", bytes ? size : 0));
  ByteReader h(bytes, size);
  if (h.u16() != 6 || Text(h, 6) != "Header") return Refuse(report, "it does not begin with a Header section");
  a.headerEnd = h.u32();
  a.version = h.u32();
  // The version is also the number of header words that follow, so 11 words are read for version
  // 11 and 12 for version 12. Both cover the highest word taken below, number 9.
  if (a.version != 11 && a.version != 12) return Refuse(report, Format("version %u (11 or 12 expected)", a.version));
  if (!HasItems(h, a.version, 4)) return Refuse(report, "its header words are cut off");
  for (uint32_t i = 0; i < a.version; ++i) a.headerWords[i] = h.u32();
  a.pieceCount = a.headerWords[3];
  a.headerWord5 = a.headerWords[5];
  a.headerWord6 = a.headerWords[6];
  a.lodCount = a.headerWords[8];
  a.headerWord9 = a.headerWords[9];
  // An optional text block at offset 64: a 32-bit size, a 16-bit text length, then the text at
  // offset 70. If the values do not fit together, the text is left out and the file is still read.
  if (a.headerEnd > 164 && size > 70) {
    h.seek(64);
    uint32_t block = h.u32();
    if (block >= 3 && block <= 4095 && block + 68 <= size) {
      uint16_t m = h.u16();
      if (m >= 1 && m < block && m + 70u <= size) a.commandText = Text(h, m);
    }
  }

  ParseState st{Findings(report)};
  ReadSections(bytes, size, a, st);
  // Only nodes that were read exist: every consumer bounds its node indices by nodeCount.
  a.nodeCount = static_cast<uint32_t>(a.nodes.size());
  ReportLooseReferences(a, st);
  // The derived data is computed after the sections, from the nodes and pieces that were really
  // read.
  a.parents = ComputeNodeParents(a);
  BuildHandRig(a);
  BuildHandSeams(a);
  ComputeBounds(a);
  a.backToBackRatio = ComputeBackToBackRatio(a);
  // Changes with every parse, so two loads of the same file can be told apart.
  a.loadSerial = g_loadSerial.fetch_add(1) + 1;
  return true;
}

// Loads, logs and completes a model. The asset is complete only on true, since the repair and the
// added animations come after the parse.
bool LoadModelFile(const drev::assets::VFS& vfs, const char* name, ModelAsset& asset) {
  if (!name) return false;
  std::vector<uint8_t> bytes = vfs.ReadFile(name);
  ModelReadReport report;
  if (bytes.empty()) {
    // An empty result can mean a missing or an empty file, so the file system is asked again to
    // give the right reason.
    report.refusal = vfs.Exists(name) ? "the file is empty" : "no such file";
    LogModelReadReport(name, report);
    return false;
  }
  const bool parsed = ParseModelFile(bytes.data(), bytes.size(), asset, &report);
  // Logged before the result is tested, so that refused files are reported as well as those read
  // in part.
  LogModelReadReport(name, report);
  if (!parsed) return false;
  RepairPvHands(vfs, name, asset);
  // Marks where the file's own animations end. It must be taken before the three calls below
  // append theirs, because retargeting starts at this index and must leave the model's own
  // animations alone.
  const size_t firstShared = asset.animations.size();
  AppendChildModelAnims(vfs, name, asset);
  AddDeathDonorAnims(vfs, name, asset);
  AddSwimDonorAnims(vfs, name, asset);
  if (RetargetSharedEnabled() && asset.animations.size() > firstShared) RetargetSharedAnims(asset, firstShared);
  return true;
}

// Clears both once-only marks, so a test can expect the same messages again.
void ResetModelReaderWarningForTest() {
  g_manyWeightsWarned = false;
  std::lock_guard<std::mutex> lock(g_reportedMutex);
  g_reportedFiles.clear();
}

// Gives half extents around the object's origin: the absolute dims, enlarged where the scaled
// bounds reach further. The farther side of each axis counts, and x and z share the larger value.
// Bounds of -10 to 30 in x and -5 to 5 in z at scale 2 give 60 for both. Null dims count as 0 and
// a null scale as 1; the return value repeats out.x.
float ComputeModelExtents(const ModelAsset* model, const KRVector* dims, const KRVector* scale, KRVector& out) {
  out = dims ? KRVector{std::fabs(dims->x), std::fabs(dims->y), std::fabs(dims->z)} : KRVector{};
  if (model && model->hasBounds) {
    KRVector s = scale ? KRVector{std::fabs(scale->x), std::fabs(scale->y), std::fabs(scale->z)} : KRVector{1, 1, 1};
    float ex = std::max(std::fabs(model->boundsMin.x), std::fabs(model->boundsMax.x)) * s.x;
    float ey = std::max(std::fabs(model->boundsMin.y), std::fabs(model->boundsMax.y)) * s.y;
    float ez = std::max(std::fabs(model->boundsMin.z), std::fabs(model->boundsMax.z)) * s.z;
    float horizontal = std::max(ex, ez);
    out.x = std::max(out.x, horizontal);
    out.y = std::max(out.y, ey);
    out.z = std::max(out.z, horizontal);
  }
  return out.x;
}

// ---- Back-to-back faces ----

namespace {

// Equality finds the triangles of one cell, and the order brings them next to each other when
// sorted.
struct Cell {
  int32_t x, y, z;
  bool operator==(const Cell&) const = default;
  bool operator<(const Cell& o) const {
    if (x != o.x) return x < o.x;
    if (y != o.y) return y < o.y;
    return z < o.z;
  }
};

// Cells are 3 units wide, the greatest distance at which two faces are paired, so a partner is in
// the same cell or one next to it. The clamp keeps the conversion within int32_t and leaves room
// for the steps of 1 to the neighbours.
int32_t CellOf(float c) {
  float f = std::floor(c / 3.0f);
  return static_cast<int32_t>(std::clamp(f, -1.0e9f, 1.0e9f));
}

// Open-addressed index from a cell to its run of triangles in the cell-sorted order.
class CellIndex {
 public:
  // At least twice as many slots as cells, so an empty slot remains and the searches end. The size
  // is a power of two because the mask with size - 1 depends on it: 100 cells get 256 slots.
  explicit CellIndex(size_t cells) {
    size_t cap = 16;
    while (cap < cells * 2) cap <<= 1;
    slots_.assign(cap, Slot{});
  }
  // Does not look for the cell first, so each cell may be inserted once; the caller passes one run
  // per distinct cell.
  void Insert(const Cell& c, uint32_t begin, uint32_t end) {
    for (size_t i = Hash(c);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].end == 0) {
        slots_[i] = {c, begin, end};
        return;
      }
    }
  }
  // Nothing is removed from the table, so the first empty slot proves the cell is absent. In that
  // case begin and end keep their values.
  bool Find(const Cell& c, uint32_t& begin, uint32_t& end) const {
    for (size_t i = Hash(c);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].end == 0) return false;
      if (slots_[i].cell == c) {
        begin = slots_[i].begin;
        end = slots_[i].end;
        return true;
      }
    }
  }

 private:
  struct Slot {
    Cell cell{0, 0, 0};
    uint32_t begin = 0, end = 0;  // end 0: empty (runs are never empty)
  };
  // The shift brings high bits down into the low ones, which are all the mask keeps.
  size_t Hash(const Cell& c) const {
    uint64_t h = static_cast<uint32_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(c.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint32_t>(c.z) * 0x165667B19E3779F9ull;
    return static_cast<size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
  }
  std::vector<Slot> slots_;
};

}  // namespace

// Gives the share, 0 to 1, of usable triangles that have an opposite partner close by. Triangles
// are grouped by cell and paired greedily, each with the first match found, so the result is a
// quick estimate and not the best possible pairing.
float ComputeBackToBackRatio(const ModelAsset& model) {
  struct Face {
    KRVector centre, normal;
    Cell cell;
  };
  std::vector<Face> faces;
  size_t total = 0;
  for (const ModelPiece& p : model.pieces) total += p.triangles.size();
  faces.reserve(total);
  for (const ModelPiece& p : model.pieces) {
    for (const ModelTriangle& t : p.triangles) {
      // Triangles may name vertices the piece does not hold, as the reader keeps such references,
      // so they are passed over here.
      if (t.index[0] >= p.vertices.size() || t.index[1] >= p.vertices.size() || t.index[2] >= p.vertices.size())
        continue;
      const KRVector& a = p.vertices[t.index[0]].position;
      const KRVector& b = p.vertices[t.index[1]].position;
      const KRVector& c = p.vertices[t.index[2]].position;
      KRVector n = VectorCross(b - a, c - a);
      float len = VectorMagnitude(n);
      // Written as a negated comparison so that NaN is refused as well. Triangles without area
      // have no direction and would otherwise be divided by almost 0.
      if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
      KRVector centre = (a + b + c) * (1.0f / 3.0f);
      faces.push_back({centre, n * (1.0f / len), {CellOf(centre.x), CellOf(centre.y), CellOf(centre.z)}});
    }
  }
  if (faces.empty()) return 0;

  // Triangles sorted by cell (stable: triangle order within a cell) and indexed by cell;
  // the search then walks each cell's run in memory order.
  const uint32_t count = static_cast<uint32_t>(faces.size());
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return faces[a].cell < faces[b].cell; });
  std::vector<Face> sorted(count);
  // The inverse of order: it maps a triangle to its sorted position. With order 2, 0, 1 the
  // triangle 2 is at 0, triangle 0 at 1 and triangle 1 at 2.
  std::vector<uint32_t> at(count);
  for (uint32_t k = 0; k < count; ++k) {
    sorted[k] = faces[order[k]];
    at[order[k]] = k;
  }
  // Runs of one cell each; run[k] is the run of sorted position k.
  std::vector<uint32_t> runStart, run(count);
  // For cells A, A, B the runs start at 0 and 2, and run becomes 0, 0, 1.
  for (uint32_t k = 0; k < count; ++k) {
    if (k == 0 || !(sorted[k].cell == sorted[k - 1].cell)) runStart.push_back(k);
    run[k] = static_cast<uint32_t>(runStart.size() - 1);
  }
  // An end mark, so the last run also finds its end at runStart[r + 1].
  runStart.push_back(count);
  const size_t runs = runStart.size() - 1;
  CellIndex index(runs);
  for (size_t r = 0; r < runs; ++r) index.Insert(sorted[runStart[r]].cell, runStart[r], runStart[r + 1]);

  // The 27 neighbour runs of a cell are looked up once, when its first triangle searches.
  struct Range {
    uint32_t begin = 0, end = 0;
  };
  // Holds positions in neighbours and not pointers, because that vector can move when it grows.
  // For the same reason the pointer the lambda returns is good just until the next call.
  std::vector<uint32_t> neighboursAt(runs, UINT32_MAX);
  std::vector<Range> neighbours;
  auto neighbourRanges = [&](uint32_t r) {
    if (neighboursAt[r] == UINT32_MAX) {
      neighboursAt[r] = static_cast<uint32_t>(neighbours.size());
      const Cell& c = sorted[runStart[r]].cell;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            Range range;
            // A neighbour cell without triangles leaves the range at 0 to 0, which the search
            // skips, so each run has exactly 27 entries.
            index.Find({c.x + dx, c.y + dy, c.z + dz}, range.begin, range.end);
            neighbours.push_back(range);
          }
    }
    return &neighbours[neighboursAt[r]];
  };

  // Each triangle looks at a bounded number of neighbours: a mesh that piles thousands of
  // triangles into one cell (a damaged or hostile file) must not make the load quadratic.
  constexpr uint32_t kNeighbourBudget = 256;
  std::vector<uint8_t> paired(count, 0);  // by sorted position
  size_t pairedCount = 0;
  // Goes through the triangles in the order of the file and uses at to find them in the sorted
  // array.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t self = at[i];
    if (paired[self]) continue;
    const Face& f = sorted[self];
    const Range* ranges = neighbourRanges(run[self]);
    uint32_t budget = kNeighbourBudget;
    bool found = false;
    for (int n = 0; n < 27 && !found && budget > 0; ++n) {
      const uint32_t begin = ranges[n].begin;
      // Cuts the run to what is left of the budget. In a run of 300 the first 256 are looked at
      // and the search ends there; the triangle itself and those already paired use up budget too.
      const uint32_t end = std::min(ranges[n].end, begin + budget);
      if (end <= begin) continue;
      budget -= end - begin;
      for (uint32_t k = begin; k < end; ++k) {
        if (k == self || paired[k]) continue;
        const Face& g = sorted[k];
        KRVector d = g.centre - f.centre;
        // 9 is the square of 3 units between the centres. A dot product of at most -0.95 means the
        // normals point apart by about 162 degrees or more.
        if (VectorDot(d, d) > 9.0f || VectorDot(f.normal, g.normal) > -0.95f) continue;
        // Both are marked, so a triangle belongs to one pair at most and the ratio cannot exceed
        // 1.
        paired[self] = paired[k] = 1;
        pairedCount += 2;
        found = true;
        break;
      }
    }
  }
  // Divides by the usable triangles and not by all in the model: 20 pairs among 100 faces give
  // 0.4.
  return static_cast<float>(pairedCount) / static_cast<float>(faces.size());
}

}  // namespace drev::compat
