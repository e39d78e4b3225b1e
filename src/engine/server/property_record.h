#pragma once
// The creation properties of one object: a world-file object's typed properties or
// those parsed from a property string. Accessors check type and size and answer a
// neutral value otherwise; names match exactly (case-sensitive), the first one wins.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::compat {

struct PropertyValue {
  std::string name;
  uint8_t type = PT_STRING;
  uint32_t extra = 0;  // stored with each world-file property; never interpreted
  std::vector<uint8_t> bytes;

  bool GetBool() const;
  float GetReal() const;
  // Types 4 and 6: the float rounded half away from zero; others: the first 4 bytes.
  int32_t GetLong() const;
  bool GetVector(KRVector& out) const;
  bool GetEuler(float out[3]) const;
  bool GetRotation(KRRotation& out) const;
  std::string GetString() const;
  // The same text in place (empty where GetString is).
  std::string_view StringView() const;
};

struct PropertyRecord {
  std::string className;
  std::vector<PropertyValue> properties;

  const PropertyValue* FindProperty(const char* name) const;
  // Helpers that append encoded properties (world loaders and tests).
  void AddString(const std::string& name, const std::string& value);
  void AddVector(const std::string& name, const KRVector& v, uint8_t type = PT_VECTOR);
  void AddReal(const std::string& name, float value, uint8_t type = PT_REAL);
  void AddBool(const std::string& name, bool value);
  void AddEuler(const std::string& name, float x, float y, float z, bool withRotationPad = true);
};

// Replaces the record's properties by those of the text: segments split at ';' outside
// parentheses, key up to the first blank, the value after it (one pair of wrapping
// parentheses removed). Every property is a string. A null text leaves it empty.
void ParsePropertyString(const char* text, PropertyRecord& record);
// The same, the record's earlier values and those in spare serving as the new values'
// storage; the values not needed are left in spare. A record parsed again and again this
// way allocates nothing once it has held its largest text.
void ParsePropertyString(const char* text, PropertyRecord& record, std::vector<PropertyValue>& spare);

}  // namespace drev::compat
