#pragma once
// How the world effects draw snapshot entries: through the frame's entry drawing, handed in
// by the world pass as a callable. A shadow pass asks for a depth-only main pass (the
// drawer sets its shadow-pass flag, applies no shared model state and poses without pins);
// a mirror view asks for a secondary pass from the mirror camera. Without a drawer the
// effects still render the world into their targets and log once that entries wait.
#include <cstdint>
#include <functional>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct RenderSnapshot;
struct RenderSnapshotEntry;

struct EffectDrawCall {
  const float* viewProjection = nullptr;  // column-major
  KRVector right, up;                     // the camera's first two view rows
  const RenderSnapshot* snapshot = nullptr;
  const RenderSnapshotEntry* const* entries = nullptr;
  int count = 0;
  bool shadowPass = false;                     // depth only, into a shadow map
  const KRVector* secondaryCamera = nullptr;   // a mirror view's camera: secondary pass
};

// Returns the number of model draws made.
using EffectEntryDrawer = std::function<uint64_t(const EffectDrawCall&)>;

// Logs "[effects] <what>: entry drawing unavailable ..." once per what.
void LogEffectDrawerUnavailable(const char* what);

}  // namespace drev::engine
