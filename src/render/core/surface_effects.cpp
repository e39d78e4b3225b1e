/*
 * Turns the effect name and parameter text of a surface into a mirror marker or a pan rate, and
 * turns a pan rate and a time into a texture offset. The text parsing works on views without
 * changing the input, and unreadable text falls back to defaults instead of reporting an error.
 */
#include "render/core/surface_effects.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/assets/vfs_path.h"

namespace drev::render {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows the view only, so the result lives as long as the caller's text; all blanks give an
// empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Length of the longest prefix of s that is a decimal number (sign, digits, point,
// exponent); 0 when there is none.
size_t NumberPrefix(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // A lone sign or point is no number, but ".5" and "5." are.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++exp_digits;
    // The exponent is taken only when it has digits: "2e" has length 1, "2e-3" length 4.
    if (exp_digits > 0) i = j;
  }
  return i;
}

}  // namespace

// Returns how many values were written; the rest of out is untouched, so callers set defaults
// first.
int ParseFloatList(std::string_view text, float* out, int n) {
  int count = 0;
  size_t pos = 0;
  while (count < n) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = pos;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(pos, end - pos);
    const size_t len = NumberPrefix(word);
    if (len == 0) break;
    // strtof needs a terminated string, which a view does not promise, hence the copy.
    out[count++] = std::strtof(std::string(word.substr(0, len)).c_str(), nullptr);
    pos = end;
  }
  return count;
}

uint16_t ParseMirrorEffect(std::string_view name, std::string_view parameter) {
  if (!drev::assets::EqualsNoCase(name, "mirror")) return kNotMirror;
  size_t pos = 0;
  while (pos < parameter.size() && IsBlank(parameter[pos])) ++pos;
  size_t end = pos;
  while (end < parameter.size() && !IsBlank(parameter[end])) ++end;
  // An empty parameter gives an empty word and so the plain mirror marker.
  return drev::assets::EqualsNoCase(parameter.substr(pos, end - pos), "overlay") ? kMirrorOverlay : kMirror;
}

SurfaceEffect ParseSurfaceEffect(std::string_view name, std::string_view parameter) {
  SurfaceEffect e;
  e.mirror = ParseMirrorEffect(name, parameter);
  if (e.mirror != kNotMirror) return e;
  if (!drev::assets::EqualsNoCase(Trim(name), "pan")) return e;
  float v[2] = {0, 0};
  // One number is enough: "0.5" pans u alone, with v left at 0.
  if (ParseFloatList(parameter, v, 2) > 0) {
    e.pan_u = v[0];
    e.pan_v = v[1];
    e.has_pan = v[0] != 0.0f || v[1] != 0.0f;
  }
  return e;
}

float TexturePanOffset(float rate, double time) {
  if (rate == 0.0f) return 0.0f;
  // fmod keeps the sign of its input: rate -0.25 at time 1 gives -0.25, moved up to 0.75.
  double c = std::fmod(static_cast<double>(rate) * time, 1.0);
  if (c < 0) c += 1.0;
  // A tiny negative remainder lands on 1 once moved up or narrowed to float: that is 0.
  const float f = static_cast<float>(c);
  return f < 1.0f ? f : 0.0f;
}

}  // namespace drev::render
