/*
 * Decides when two recorded values count as the same. ReplayObjectRecord::Equals and
 * ReplayViewGroupEquals hand an EqualVisitor to the walks in replay_fields, which pass it the
 * previous and current value of a field together. The visitor folds the answers into eq, which
 * starts true and stays false after the first mismatch.
 */
#include "tools/replay_frame.h"

#include <algorithm>
#include <cstring>

#include "tools/replay_fields.h"

namespace drev::engine {

namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
  // Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to one with the same bits. T must
  // have no padding bytes, as with the float-only structs passed here.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool TableIsZero(const std::vector<uint8_t>& t) {
  return std::all_of(t.begin(), t.end(), [](uint8_t b) { return b == 0; });
}

// Walks two values side by side. Integers, flags and texts compare exactly, lone
// floats and float lists by value, vectors, rotations and colours bit for bit.
struct EqualVisitor {
  bool eq = true;

  void u8(uint8_t a, uint8_t b) { eq = eq && a == b; }
  void b(bool a, bool c) { eq = eq && a == c; }
  void u32(uint32_t a, uint32_t b) { eq = eq && a == b; }
  void i32(int32_t a, int32_t b) { eq = eq && a == b; }
  void u64(uint64_t a, uint64_t b) { eq = eq && a == b; }
  // By value, 0.0 equals -0.0, and a field holding NaN is unequal even to itself.
  void f32(float a, float b) { eq = eq && a == b; }
  void f32bits(float a, float b) { eq = eq && SameBits(a, b); }
  void vec(const ReplayVector& a, const ReplayVector& b) { eq = eq && SameBits(a, b); }
  void rot(const ReplayRotation& a, const ReplayRotation& b) { eq = eq && SameBits(a, b); }
  void color(const ReplayColor& a, const ReplayColor& b) { eq = eq && SameBits(a, b); }
  void str(const std::string& a, const std::string& b) { eq = eq && a == b; }
  void floats(const std::vector<float>& a, const std::vector<float>& b) {
    eq = eq && !FloatListsDiffer(a, b);
  }
  void blob(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { eq = eq && a == b; }
  // An empty table stands for all zeros.
  void table(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (!eq) return;
    if (a.empty() || b.empty()) {
      // With both sides empty, all_of runs over nothing and gives true, so two empty tables match.
      eq = TableIsZero(a.empty() ? b : a);
    } else {
      eq = a == b;
    }
  }
  // Flag pairs: (a0, b0, a1, b1, ...).
  template <class... B>
  void flags(B... bits) {
    const bool v[] = {static_cast<bool>(bits)...};
    // Steps by pairs: flags(1, 1, 0, 1) finds the first pair equal and the second not, so eq ends
    // false.
    for (size_t i = 0; i + 1 < sizeof...(B); i += 2) eq = eq && v[i] == v[i + 1];
  }
  template <class F, class T>
  void list(size_t, F&& each, const std::vector<T>& a, const std::vector<T>& b) {
    if (!eq) return;
    // Must come before the loop, which indexes b by the length of a.
    if (a.size() != b.size()) {
      eq = false;
      return;
    }
    for (size_t i = 0; i < a.size() && eq; ++i) each(a[i], b[i]);
  }
};

}  // namespace

bool ReplayObjectRecord::Equals(const ReplayObjectRecord& previous, const ReplayObjectRecord& current) {
  EqualVisitor v;
  replay_fields::VisitRecordHead(v, previous, current);
  if (!v.eq || previous.modelName != current.modelName || previous.skinNames != current.skinNames) {
    return false;
  }
  replay_fields::VisitRecordBody(v, previous, current);
  v.b(previous.hasPolyGrid, current.hasPolyGrid);
  // hasPolyGrid was compared just above, so testing the previous record speaks for both. When
  // neither has a grid, leftover grid fields are ignored.
  if (v.eq && previous.hasPolyGrid) replay_fields::VisitPolyGrid(v, previous, current);
  return v.eq;
}

bool ReplayViewGroupEquals(int bit, const ReplayViewState& a, const ReplayViewState& b) {
  EqualVisitor v;
  replay_fields::VisitViewGroup(v, bit, a, b);
  return v.eq;
}

void AssignViewState(ReplayFrame& to, const ReplayFrame& from) {
  if (&to != &from) to.view = from.view;
}

bool FloatListsDiffer(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return true;
  }
  return false;
}

}  // namespace drev::engine
