#pragma once
// Per-weapon tuning: a console variable "name" is overridden for one weapon by "name@key",
// where key is the current weapon's name key (RenderBridge::GetWeaponNameKey). Lookups go
// through a cache per thread, emptied when the weapon or the registry changes, so the
// drawing thread and the main thread never share one and a steady frame does not allocate.
#include <string>

namespace drev::engine {

class CVar;
class CVarRegistry;

// name + "@" + the weapon key, or name when no weapon is current.
std::string WeaponCVarName(const char* name);

// The variable a lookup chooses: the override when it exists (only the override with
// override_only), else the plain variable; null when neither exists.
const CVar* FindWeaponCVar(const CVarRegistry* registry, const char* name, bool override_only);
// The override when it exists, else the plain variable, else the fallback.
float GetWeaponCVarFloat(const CVarRegistry* registry, const char* name, float fallback);
// The override only, else the fallback.
float GetWeaponOverrideFloat(const CVarRegistry* registry, const char* name, float fallback);

}  // namespace drev::engine
