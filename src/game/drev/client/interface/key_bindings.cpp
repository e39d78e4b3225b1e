// The 32 rebindable commands with their default keys, the player's "KeyBind_%d" keys, key
// names for display, and the save files' existence test.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/interface/interface_mgr.h"

// The defaults, the load and the full save all walk this table, so a row added here takes part in
// all three. kKeyBindingCount has to match the rows, since a larger count would leave zero-filled
// entries.
const KeyBindingEntry kKeyBindings[kKeyBindingCount] = {
    {256, 0, 256, 0, 26},   {257, 1, 257, 0, 22},   {261, 13, 261, 0, 4},   {262, 14, 262, 0, 7},
    {258, 10, 258, 0, 80},  {259, 11, 259, 0, 79},  {260, 9, 260, 0, 226},  {264, 7, 264, 0, 225},
    {267, 6, 267, 0, 44},   {269, 5, 269, 0, 6},    {263, 4, 263, 0, 77},   {282, 12, 282, 0, 57},
    {265, 8, 265, 1, 1},    {266, 2, 266, 1, 8},    {268, 3, 268, 1, 21},   {281, 60, 281, 1, 49},
    {270, 67, 270, 1, 55},  {271, 66, 271, 1, 54},  {277, 73, 277, 1, 11},  {275, 78, 275, 1, 43},
    {272, 16, 272, 2, 75},  {273, 17, 273, 2, 78},  {283, 70, 283, 2, 16},  {274, 72, 274, 2, 74},
    {295, 61, 295, 2, 46},  {296, 62, 296, 2, 45},  {278, 68, 278, 3, 58},  {276, 69, 276, 3, 59},
    {298, 63, 298, 3, 9},   {284, 71, 284, 3, 27},  {279, 74, 279, 3, 23},  {299, 77, 299, 3, 28},
};

void ApplyDefaultKeyBindings() {
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  for (const KeyBindingEntry& row : kKeyBindings) bindings.SetDefaultBinding(row.command, row.key);
}

void LoadKeyBindings() {
  if (!g_pKRClient) return;
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  // A command whose variable does not exist is skipped and keeps the binding it already has.
  for (const KeyBindingEntry& row : kKeyBindings) {
    char name[32];
    std::snprintf(name, sizeof name, "KeyBind_%d", row.command);
    HCONSOLEVAR var = static_cast<IKRCSBase*>(g_pKRClient)->GetConsoleVar(name);
    if (!var) continue;
    // The test is written so that NaN fails it too, and it runs before the cast because converting
    // an out-of-range float to an integer is undefined.
    const float value = g_pKRClient->GetVarValueFloat(var);
    // A value that is no key code leaves the default.
    if (!(value >= 0.0f && value < 65536.0f)) continue;
    // The fraction is dropped, so 44.9 becomes key 44 and 0.5 becomes 0, which unbinds the
    // command.
    const int32_t key = static_cast<int32_t>(value);
    if (key == 0) bindings.UnbindCommand(row.command);
    else bindings.BindCommand(row.command, key);
  }
}

namespace {
void WriteBinding(int32_t command) {
  char line[64];
  // The name must match the one LoadKeyBindings looks up. Command 262 on key 7 gives "+KeyBind_262
  // 7".
  std::snprintf(line, sizeof line, "+KeyBind_%d %d", command,
                drev::compat::InputBindings::Instance().GetKeyForCommand(command));
  g_pKRClient->RunConsoleString(line);
}
}  // namespace

void SaveAllKeyBindings() {
  if (!g_pKRClient) return;
  for (const KeyBindingEntry& row : kKeyBindings) WriteBinding(row.command);
  // The file is written once, after every row has gone to the console.
  g_pKRClient->WriteConfigFile("autoexec.cfg");
}

void SaveKeyBinding(int32_t command) {
  if (!g_pKRClient) return;
  // The command should be one from kKeyBindings, because LoadKeyBindings reads back no others.
  WriteBinding(command);
  g_pKRClient->WriteConfigFile("autoexec.cfg");
}

std::string GetBindingKeyName(int32_t key) {
  // Codes 0 to 3 are answered here and do not reach the scancode lookup.
  switch (key) {
    case 0: return "[ unassigned ]";
    case 1: return "Left Mouse";
    case 2: return "Right Mouse";
    case 3: return "Middle Mouse";
    default: break;
  }
  std::string name = drev::compat::GetScancodeName(key);
  return name.empty() ? "?" : name;
}

bool PathExists(const char* path) {
  if (!path) return false;
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing, as does a
  // directory. The error_code form reports failures without throwing, and such a failure gives
  // false.
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}
