/*
 * Stores creation properties as a type tag plus raw bytes and reads them back. The adders append
 * one encoded value to the record; the accessors test the byte count, and mostly the tag, before
 * decoding, and give zero, false or an empty text otherwise. Numbers are copied in host byte
 * order, while a text carries a two-byte little-endian length in front. The parser writes that
 * same text encoding into values it reuses, so parsed properties are read as strings and GetReal
 * or GetVector refuse them.
 */
#include "engine/server/property_record.h"

#include "engine/server/interface/kr_math.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace drev::compat {
namespace {
// Does no bounds check, so callers test the size first; memcpy is used because the bytes need not
// be aligned for a float.
float FloatAt(const std::vector<uint8_t>& b, size_t offset) {
  float f;
  std::memcpy(&f, b.data() + offset, 4);
  return f;
}
void AppendFloat(std::vector<uint8_t>& b, float f) {
  uint8_t raw[4];
  std::memcpy(raw, &f, 4);
  b.insert(b.end(), raw, raw + 4);
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

bool PropertyValue::GetBool() const { return type == PT_BOOL && !bytes.empty() && bytes[0] != 0; }

float PropertyValue::GetReal() const { return type == PT_REAL && bytes.size() >= 4 ? FloatAt(bytes, 0) : 0.0f; }

int32_t PropertyValue::GetLong() const {
  if (bytes.size() < 4) return 0;
  if (type == PT_INTEGER || type == PT_LONGINT) {
    float f = FloatAt(bytes, 0);
    if (!std::isfinite(f)) return 0;
    double r = std::round(static_cast<double>(f));  // halves away from zero
    // Clamped before the cast, since converting an out-of-range double to int32_t is undefined. A
    // stored 2.5 gives 3, -2.5 gives -3 and 3e9 gives INT32_MAX.
    if (r > 2147483647.0) return INT32_MAX;
    if (r < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  int32_t v;
  std::memcpy(&v, bytes.data(), 4);
  return v;
}

bool PropertyValue::GetVector(KRVector& out) const {
  if ((type != PT_VECTOR && type != PT_COLOR) || bytes.size() < 12) return false;
  out = {FloatAt(bytes, 0), FloatAt(bytes, 4), FloatAt(bytes, 8)};
  return true;
}

bool PropertyValue::GetEuler(float out[3]) const {
  // Three floats are enough here, while GetRotation wants sixteen bytes: a value added without the
  // pad can be read by this accessor alone. On false, out is left untouched.
  if (type != PT_ROTATION || bytes.size() < 12) return false;
  for (int i = 0; i < 3; ++i) out[i] = FloatAt(bytes, i * 4);
  return true;
}

bool PropertyValue::GetRotation(KRRotation& out) const {
  if (type != PT_ROTATION || bytes.size() < 16) return false;
  // Pitch, yaw and roll in the engine's one Euler convention.
  IKRMath math;
  math.RotationFromEuler(out, FloatAt(bytes, 0), FloatAt(bytes, 4), FloatAt(bytes, 8));
  return true;
}

std::string PropertyValue::GetString() const { return std::string(StringView()); }

std::string_view PropertyValue::StringView() const {
  // The view points into bytes and lasts until they change. A length of 3 with two characters
  // behind it gives an empty text, not a partial one.
  if (type != PT_STRING || bytes.size() < 2) return {};
  size_t len = bytes[0] | (bytes[1] << 8);
  if (bytes.size() < len + 2) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes.data() + 2), len);
}

const PropertyValue* PropertyRecord::FindProperty(const char* name) const {
  if (!name) return nullptr;
  for (const PropertyValue& p : properties) {
    if (p.name[0] == name[0] && p.name == name) return &p;
  }
  return nullptr;
}

void PropertyRecord::AddString(const std::string& name, const std::string& value) {
  PropertyValue p;
  p.name = name;
  p.type = PT_STRING;
  // The length field has 16 bits, so a text of 70000 characters is cut to 65535.
  size_t len = value.size() > 65535 ? 65535 : value.size();
  p.bytes.push_back(static_cast<uint8_t>(len & 0xFF));
  p.bytes.push_back(static_cast<uint8_t>(len >> 8));
  p.bytes.insert(p.bytes.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(len));
  properties.push_back(std::move(p));
}

void PropertyRecord::AddVector(const std::string& name, const KRVector& v, uint8_t type) {
  PropertyValue p;
  p.name = name;
  p.type = type;
  AppendFloat(p.bytes, v.x);
  AppendFloat(p.bytes, v.y);
  AppendFloat(p.bytes, v.z);
  properties.push_back(std::move(p));
}

void PropertyRecord::AddReal(const std::string& name, float value, uint8_t type) {
  PropertyValue p;
  p.name = name;
  p.type = type;
  AppendFloat(p.bytes, value);
  properties.push_back(std::move(p));
}

void PropertyRecord::AddBool(const std::string& name, bool value) {
  PropertyValue p;
  p.name = name;
  p.type = PT_BOOL;
  p.bytes.push_back(value ? 1 : 0);
  properties.push_back(std::move(p));
}

void PropertyRecord::AddEuler(const std::string& name, float x, float y, float z, bool withRotationPad) {
  PropertyValue p;
  p.name = name;
  p.type = PT_ROTATION;
  AppendFloat(p.bytes, x);
  AppendFloat(p.bytes, y);
  AppendFloat(p.bytes, z);
  // The fourth float brings the value to the sixteen bytes GetRotation asks for; its content is
  // not read there.
  if (withRotationPad) AppendFloat(p.bytes, 0);
  properties.push_back(std::move(p));
}

void ParsePropertyString(const char* text, PropertyRecord& record) {
  std::vector<PropertyValue> spare;
  ParsePropertyString(text, record, spare);
}

void ParsePropertyString(const char* text, PropertyRecord& record, std::vector<PropertyValue>& spare) {
  // Each property takes the value at its place (its texts keep their room), past the end the
  // spare that last stood there; the values not needed go back to spare, so every place keeps
  // its own storage from text to text.
  size_t used = 0;
  auto add = [&](std::string_view seg) {
    size_t b = 0, e = seg.size();
    while (b < e && IsBlank(seg[b])) ++b;
    while (e > b && IsBlank(seg[e - 1])) --e;
    // Blank segments, as after a closing ';', make no property.
    if (b == e) return;
    const std::string_view s = seg.substr(b, e - b);
    size_t k = 0;
    while (k < s.size() && !IsBlank(s[k])) ++k;
    size_t v = k;
    while (v < s.size() && IsBlank(s[v])) ++v;
    std::string_view value = s.substr(v);
    // "Pos (1 2 3)" gives the key Pos and the value "1 2 3"; "((a))" keeps its inner pair.
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') value = value.substr(1, value.size() - 2);
    if (used == record.properties.size()) {
      if (spare.empty()) {
        record.properties.emplace_back();
      } else {
        record.properties.push_back(std::move(spare.back()));
        spare.pop_back();
      }
    }
    PropertyValue& p = record.properties[used++];
    p.name.assign(s.data(), k);
    p.type = PT_STRING;
    p.extra = 0;
    const size_t len = value.size() > 65535 ? 65535 : value.size();
    p.bytes.resize(len + 2);
    p.bytes[0] = static_cast<uint8_t>(len & 0xFF);
    p.bytes[1] = static_cast<uint8_t>(len >> 8);
    if (len) std::memcpy(p.bytes.data() + 2, value.data(), len);
  };
  if (text) {
    int depth = 0;
    const char* segment = text;
    const char* c = text;
    for (; *c; ++c) {
      if (*c == '(') {
        ++depth;
      } else if (*c == ')') {
        // A stray ')' must not take the depth below zero, or later semicolons would no longer
        // split.
        if (depth > 0) --depth;
      } else if (*c == ';' && depth == 0) {
        add(std::string_view(segment, static_cast<size_t>(c - segment)));
        segment = c + 1;
      }
    }
    add(std::string_view(segment, static_cast<size_t>(c - segment)));
  }
  // Taken from the end, so the lowest freed place lies last in spare and is the first one handed
  // out again. With four values and two used, place 3 goes in before place 2.
  while (record.properties.size() > used) {
    spare.push_back(std::move(record.properties.back()));
    record.properties.pop_back();
  }
}

}  // namespace drev::compat
