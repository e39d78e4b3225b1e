/*
 * Resolves console variables by name with an optional override for the current weapon, remembering
 * the outcome per thread. The public getters go through FindWeaponCVar to Lookup, which first
 * empties the cache if the weapon key or the registry has changed; WeaponCVarName builds its
 * string without the cache.
 */
#include "render/frame/weapon_cvars.h"

#include <cstring>
#include <vector>

#include "app/base/cvar.h"
#include "render/frame/render_bridge.h"

namespace drev::engine {
namespace {

// Null pointers are remembered too, so a name that is not registered costs no new search until the
// entries are cleared.
struct Entry {
  const char* name = nullptr;  // the caller's text, compared by address first
  std::string text;
  const CVar* override_var = nullptr;
  const CVar* plain = nullptr;
};

struct Cache {
  uint64_t registry = 0;  // CVarRegistry::Id
  uint32_t generation = 0;
  uint32_t key_version = 0;
  bool filled = false;
  std::string key;
  std::vector<Entry> entries;
  std::string scratch;
};

Cache& ThreadCache() {
  thread_local Cache cache;
  return cache;
}

// The result points into the vector and holds only until the next lookup on this thread, which may
// grow or clear it.
const Entry* Lookup(const CVarRegistry* registry, const char* name) {
  Cache& c = ThreadCache();
  const uint32_t version = RenderBridge::GetWeaponNameKeyVersion();
  if (!c.filled || version != c.key_version) {
    c.key_version = version;
    c.key = RenderBridge::GetWeaponNameKey();
    c.entries.clear();
    c.filled = true;
  }
  const uint32_t generation = registry->Generation();
  if (registry->Id() != c.registry || generation != c.generation) {
    c.registry = registry->Id();
    c.generation = generation;
    c.entries.clear();
  }
  // A match by address does not look at the text, so the characters behind a caller's pointer must
  // stay unchanged.
  for (const Entry& e : c.entries)
    if (e.name == name) return &e;
  for (const Entry& e : c.entries)
    if (e.text == name) return &e;
  Entry& e = c.entries.emplace_back();
  e.name = name;
  e.text = name;
  e.plain = registry->Find(name);
  // With key "k1" the name "fov" is searched as "fov@k1"; without a key the override stays null.
  if (!c.key.empty()) {
    c.scratch.assign(name).append("@").append(c.key);
    e.override_var = registry->Find(c.scratch.c_str());
  }
  return &e;
}

}  // namespace

std::string WeaponCVarName(const char* name) {
  std::string out = name ? name : "";
  const char* key = RenderBridge::GetWeaponNameKey();
  if (key && *key) out.append("@").append(key);
  return out;
}

const CVar* FindWeaponCVar(const CVarRegistry* registry, const char* name, bool override_only) {
  if (!registry || !name) return nullptr;
  const Entry* e = Lookup(registry, name);
  if (override_only) return e->override_var;
  return e->override_var ? e->override_var : e->plain;
}

float GetWeaponCVarFloat(const CVarRegistry* registry, const char* name, float fallback) {
  const CVar* v = FindWeaponCVar(registry, name, false);
  return v ? v->GetFloat() : fallback;
}

float GetWeaponOverrideFloat(const CVarRegistry* registry, const char* name, float fallback) {
  const CVar* v = FindWeaponCVar(registry, name, true);
  return v ? v->GetFloat() : fallback;
}

}  // namespace drev::engine
