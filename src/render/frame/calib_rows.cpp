/*
 * Holds the fixed table of calibration rows and turns a row into what its users need: its place in
 * a group, the variables it edits and its line of panel text. Rows are told apart by their
 * variable name, and a few of those names select special handling in the binding, hint and line
 * functions. Nothing here writes a variable; the line formatter reads current values through the
 * registry at each call.
 */
#include "render/frame/calib_rows.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/base/cvar.h"
#include "render/frame/weapon_cvars.h"

namespace drev::engine {
namespace {

// Fills a limit whose clamp flag is 0. Since 0 is also a real limit, as in the minimum of MODE,
// the flags and not the value tell whether a limit exists.
constexpr float kNone = 0.0f;

// label, variable, steps, default, minimum, maximum, clamp min, clamp max, wrap, spare, decimals, global
constexpr CalibRow kRows[kCalibRowCount] = {
    {"AIM X", "vr_gun_x", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"AIM Y", "vr_gun_y", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"AIM Z", "vr_gun_z", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"ROT", "vr_gun_rot", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 0, 0},
    {"HND ROT", "vr_hand_rot", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 0, 0},
    {"SCALE", "vr_gun_scale", {0.25f, 1.0f, 2.0f}, 10, 0.5f, kNone, 1, 0, 0, 0, 2, 0},
    {"MODE", "vr_gun_mode", {1, 1, 1}, 2, 0, 2, 1, 1, 1, 0, 0, 0},
    {"STEP", "vr_calib_step", {1, 1, 1}, 1, 0, 2, 1, 1, 1, 0, 0, 1},
    {"SC SIZ", "vr_scope_size", {0.05f, 0.2f, 0.5f}, 1.6f, 0.2f, kNone, 1, 0, 0, 0, 2, 0},
    {"SC BCK", "vr_scope_back", {0.1f, 0.5f, 2.0f}, 1.2f, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"SC UP", "vr_scope_up", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"SC RT", "vr_scope_right", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"2H GRIP", "vr_gun_2h", {1, 1, 1}, 1, 0, 1, 1, 1, 1, 0, 0, 1},
    {"2H PT", "vr_gun_2h_pt", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 2, 0},
    {"2H AIM", "vr_gun_2h_aim", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 0, 0},
    {"2H ROT", "vr_gun_2h_rot", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 0, 0},
    {"HND ROT", "vr_hand2_rot", {0, 0, 0}, 0, kNone, kNone, 0, 0, 0, 0, 0, 0},
    {"FL X", "vr_flash_off_x", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 1},
    {"FL Y", "vr_flash_off_y", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 1},
    {"FL Z", "vr_flash_off_z", {0.1f, 0.5f, 2.0f}, 0, kNone, kNone, 0, 0, 0, 0, 2, 1},
    {"RECORD", "vr_replay_record", {1, 1, 1}, 0, 0, 1, 1, 1, 1, 0, 0, 1},
};

// The first row of each group, so kRows must keep its groups contiguous and in this order; a row
// added or moved shifts the later starts. The sizes come out as 8, 4, 5, 3 and 1.
constexpr int kGroupStart[5] = {0, 8, 12, 17, 20};

// Compares the variable and not the label, because two rows share the label "HND ROT".
bool Is(const CalibRow& row, const char* name) { return std::strcmp(row.cvar, name) == 0; }

}  // namespace

const CalibRow& CalibRowAt(int row) { return kRows[row >= 0 && row < kCalibRowCount ? row : 0]; }

// The 0 for an unknown group is also the start of group 0; only CalibGroupSize tells them apart.
int CalibGroupStart(int group) { return group >= 0 && group < 5 ? kGroupStart[group] : 0; }

int CalibGroupSize(int group) {
  if (group < 0 || group >= 5) return 0;
  // The last group has no following start and ends at the row count: 21 - 20 = 1 row.
  return (group == 4 ? kCalibRowCount : kGroupStart[group + 1]) - kGroupStart[group];
}

// With no group open every row is shown; inside a group the caller's flag decides.
bool IsCalibRowShown(int group, bool flag) { return group == kCalibNoGroup || flag; }

// These are the rows with zero steps in kRows, and the same six that CalibRowBinding gives a kind
// other than kPlain. A new special row has to be added in both places.
bool IsSpecialCalibRow(const CalibRow& row) {
  return Is(row, "vr_gun_rot") || Is(row, "vr_hand_rot") || Is(row, "vr_gun_2h_pt") || Is(row, "vr_gun_2h_aim") ||
         Is(row, "vr_gun_2h_rot") || Is(row, "vr_hand2_rot");
}

// Without a weapon key the two hand rotations and the two marked points bind to nothing (kNone,
// count 0), while the gun and two-hand rotations bind either way. A plain binding points at the
// row's own variable name.
CalibBinding CalibRowBinding(const CalibRow& row, bool key) {
  CalibBinding b;
  auto set = [&b](CalibBindingKind kind, std::initializer_list<const char*> vars) {
    b.kind = kind;
    b.count = 0;
    // vars has three places and no check here, so a list may hold at most three names.
    for (const char* v : vars) b.vars[b.count++] = v;
  };
  if (Is(row, "vr_gun_rot")) {
    set(CalibBindingKind::kRotation, {"vr_gun_pitch", "vr_gun_yaw", "vr_gun_roll"});
  } else if (Is(row, "vr_hand_rot")) {
    if (key) set(CalibBindingKind::kRotation, {"vr_hand_pitch", "vr_hand_yaw", "vr_hand_roll"});
    else b.kind = CalibBindingKind::kNone;
  } else if (Is(row, "vr_hand2_rot")) {
    if (key) set(CalibBindingKind::kRotation, {"vr_hand2_pitch", "vr_hand2_yaw", "vr_hand2_roll"});
    else b.kind = CalibBindingKind::kNone;
  } else if (Is(row, "vr_gun_2h_rot")) {
    set(CalibBindingKind::kRotation, {"vr_gun_2h_pitch", "vr_gun_2h_yaw"});
  } else if (Is(row, "vr_gun_2h_pt")) {
    if (key) set(CalibBindingKind::kPoint, {"vr_gun_2h_fwd", "vr_gun_2h_x", "vr_gun_2h_y"});
    else b.kind = CalibBindingKind::kNone;
  } else if (Is(row, "vr_gun_2h_aim")) {
    if (key) set(CalibBindingKind::kPoint, {"vr_gun_2h_aim_x", "vr_gun_2h_aim_y", "vr_gun_2h_aim_z"});
    else b.kind = CalibBindingKind::kNone;
  } else {
    set(CalibBindingKind::kPlain, {row.cvar});
  }
  return b;
}

const char* DevPageName(int page) {
  // The first five names follow the order of CalibGroup; page 5 has the value of kCalibNoGroup and
  // no rows of its own.
  static const char* const kNames[6] = {"GUN", "SCOPE", "2H", "LITE", "REPLAY", "OBJECTIVES"};
  return page >= 0 && page < 6 ? kNames[page] : "?";
}

const char* CalibRowButtonHint(const CalibRow& row) {
  if (Is(row, "vr_gun_2h_pt") || Is(row, "vr_gun_2h_aim")) return "LT";
  if (Is(row, "vr_gun_rot") || Is(row, "vr_hand_rot") || Is(row, "vr_gun_2h_rot") || Is(row, "vr_hand2_rot"))
    return "RG";
  return "A/B";
}

void FormatCalibValue(float value, int32_t decimals, char* out, size_t size) {
  if (decimals > 0) {
    // Keeps a tiny negative value such as -0.0001 from printing as "-0.00"; it becomes "+0.00".
    if (value > -0.0005f && value < 0.0005f) value = 0.0f;
    std::snprintf(out, size, "%+.*f", static_cast<int>(decimals), static_cast<double>(value));
  } else {
    std::snprintf(out, size, "%d", static_cast<int>(std::lround(value)));
  }
}

// The branches for single variables write their labels as literals, so a label changed in kRows
// shows only in rows that reach the last branch. Output longer than size is cut off by snprintf.
void FormatCalibRowLine(const CalibRow& row, bool selected, const CVarRegistry* registry, bool marking_second_point,
                        char* out, size_t size) {
  const char c = selected ? '>' : ' ';
  const char* h = CalibRowButtonHint(row);
  auto weapon = [registry](const char* name, float fallback) {
    return static_cast<double>(GetWeaponCVarFloat(registry, name, fallback));
  };
  // The hand angles are read through GetWeaponOverrideFloat with 0 as fallback, where the gun
  // angles use GetWeaponCVarFloat.
  auto own = [registry](const char* name) { return static_cast<double>(GetWeaponOverrideFloat(registry, name, 0)); };
  float value = row.defaultValue;
  if (row.global) {
    // Without a registry, or when the variable is not in it, the row's default stays.
    if (const CVar* v = registry ? registry->Find(row.cvar) : nullptr) value = v->GetFloat();
  } else {
    value = GetWeaponCVarFloat(registry, row.cvar, row.defaultValue);
  }
  if (Is(row, "vr_calib_step")) {
    // Adding 0.5 before the cast rounds a non-negative value to the nearest step: 0.6 becomes 1,
    // "MED".
    std::snprintf(out, size, "%c %-6s %6s %-3s", c, "STEP", CalibStepName(static_cast<int>(value + 0.5f)), h);
  } else if (Is(row, "vr_gun_rot")) {
    std::snprintf(out, size, "%c %-5s %+.0f %+.0f %+.0f %-3s", c, "ROT", weapon("vr_gun_pitch", 0),
                  weapon("vr_gun_yaw", 0), weapon("vr_gun_roll", 0), h);
  } else if (Is(row, "vr_hand_rot")) {
    std::snprintf(out, size, "%c %-5s %+.0f %+.0f %+.0f %-3s", c, "HND", own("vr_hand_pitch"), own("vr_hand_yaw"),
                  own("vr_hand_roll"), h);
  } else if (Is(row, "vr_gun_2h_pt")) {
    std::snprintf(out, size, "%c %-5s %+.2f %+.2f %+.2f %-3s", c, "GRIP", weapon("vr_gun_2h_fwd", 0.25f),
                  weapon("vr_gun_2h_x", 0), weapon("vr_gun_2h_y", 0), h);
  } else if (Is(row, "vr_gun_2h_aim")) {
    // A pending second mark wins over the stored state. Otherwise the z variable alone stands for
    // the whole point: if it is found, the row reads "SET".
    const char* state = marking_second_point                                       ? "MARK B"
                        : FindWeaponCVar(registry, "vr_gun_2h_aim_z", true) != nullptr ? "SET"
                                                                                        : "OFF";
    std::snprintf(out, size, "%c %-6s %8s %-3s", c, "2H AIM", state, h);
  } else if (Is(row, "vr_gun_2h_rot")) {
    std::snprintf(out, size, "%c %-5s %+.0f %+.0f %-3s", c, "2H ROT", weapon("vr_gun_2h_pitch", 0),
                  weapon("vr_gun_2h_yaw", 0), h);
  } else if (Is(row, "vr_hand2_rot")) {
    std::snprintf(out, size, "%c %-5s %+.0f %+.0f %+.0f %-3s", c, "HND2", own("vr_hand2_pitch"), own("vr_hand2_yaw"),
                  own("vr_hand2_roll"), h);
  } else if (Is(row, "vr_replay_record")) {
    std::snprintf(out, size, "%c %-6s %7s %-3s", c, "RECORD", value > 0.5f ? "ON" : "OFF", "A/B");
  } else {
    char text[32];
    FormatCalibValue(value, row.decimals, text, sizeof text);
    // A selected SCALE row at 10 gives ">", the label padded to 6 characters, "+10.00"
    // right-aligned in 7, then "A/B".
    std::snprintf(out, size, "%c %-6s %7s %-3s", c, row.label, text, h);
  }
}

// The names follow the order of CalibRow::steps; values outside 0 to 2 fall to the nearest end.
const char* CalibStepName(int step) { return step <= 0 ? "FINE" : (step == 1 ? "MED" : "COARSE"); }

}  // namespace drev::engine
