/*
 * Name lookup for a loaded model: the finders pass their own lists to one linear search, and the
 * node finder also checks its hit.
 */
#include "engine/world/model_asset.h"

#include "engine/server/engine_globals.h"

namespace drev::compat {

namespace {
template <typename T>
int32_t FindByName(const std::vector<T>& items, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (CompareNoCase(items[i].name.c_str(), name) == 0) return static_cast<int32_t>(i);
  return -1;
}
}  // namespace

int32_t ModelAsset::FindAnimation(const char* name) const { return FindByName(animations, name); }
int32_t ModelAsset::FindNode(const char* name) const {
  // A name found at or above nodeCount belongs to no node that was read, so it counts as missing.
  int32_t i = FindByName(nodes, name);
  return i >= 0 && static_cast<uint32_t>(i) < nodeCount ? i : -1;
}
int32_t ModelAsset::FindSocket(const char* name) const { return FindByName(sockets, name); }
int32_t ModelAsset::FindWeightSet(const char* name) const { return FindByName(weightSets, name); }

}  // namespace drev::compat
