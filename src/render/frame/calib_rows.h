#pragma once
// The rows of the in-headset hand and weapon calibration: 21 rows in five groups, each a
// console variable (a per-weapon override unless the row is global) with step sizes, a
// default and a range, or one of six special rows that stand for a set of variables edited
// by grabbing or marking. The calibration's input (src/vr) edits them; the wrist panel
// shows them.
#include <cstddef>
#include <cstdint>

namespace drev::engine {

class CVarRegistry;

struct CalibRow {
  const char* label;
  const char* cvar;
  float steps[3];  // FINE, MED, COARSE
  float defaultValue;
  float minimum, maximum;
  uint8_t clampMin, clampMax, wrap, spare;
  int32_t decimals;  // 0: the nearest integer, else a sign and that many decimals
  uint8_t global;    // 0: the row edits the current weapon's override
};

inline constexpr int kCalibRowCount = 21;
const CalibRow& CalibRowAt(int row);  // rows outside 0..20 give row 0

enum CalibGroup : int {
  kCalibGun = 0,
  kCalibScope = 1,
  kCalibTwoHand = 2,
  kCalibLight = 3,
  kCalibReplay = 4,
  kCalibNoGroup = 5,
};
int CalibGroupStart(int group);  // 0 outside 0..4
int CalibGroupSize(int group);   // 0 outside 0..4
bool IsCalibRowShown(int group, bool flag);

// What a row edits: a plain variable, a rotation (degrees) or a point set by marking.
enum class CalibBindingKind : uint8_t { kPlain, kRotation, kPoint, kNone };
struct CalibBinding {
  CalibBindingKind kind = CalibBindingKind::kPlain;
  const char* vars[3] = {nullptr, nullptr, nullptr};
  int count = 0;
};
CalibBinding CalibRowBinding(const CalibRow& row, bool has_weapon_key);
bool IsSpecialCalibRow(const CalibRow& row);

// The wrist panel's text of a row: "L T" for the two marked points, "RG" for the rotation
// rows (turned by holding the grip), "A/B" for every other row.
const char* CalibRowButtonHint(const CalibRow& row);
// A value with the row's display precision: a sign and that many decimals (values within
// 0.0005 of zero shown as zero), or the nearest integer (halves away from zero).
void FormatCalibValue(float value, int32_t decimals, char* out, size_t size);
// The row's panel line with its current values (the weapon's overrides unless the row is
// global); marking_second_point: the two-hand aim waits for its second mark.
void FormatCalibRowLine(const CalibRow& row, bool selected, const CVarRegistry* registry, bool marking_second_point,
                        char* out, size_t size);

const char* DevPageName(int page);   // "GUN" .. "OBJECTIVES", "?" otherwise
const char* CalibStepName(int step);  // "FINE", "MED", "COARSE"

}  // namespace drev::engine
