#pragma once
// The time side of animation outside the tracker advance: the render-side clock of a main
// animation state, the keyframe commands crossed between two times, and the idle-name
// test. (The word splitter for key texts is SplitWords in engine/server/server_tick.h.)
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/kr_object.h"
#include "engine/server/model_seam.h"
#include "engine/world/model_asset.h"

namespace drev::compat {

// Appends (time, command) for every keyframe with a command in (from, to]; with looping,
// the keys repeat every animation length for at most 65 cycles, and the list is sorted by
// time. Nothing for a bad index, fewer than two keyframes, length 0 or from >= to.
void CollectKeyframeEvents(const ModelAsset& model, uint32_t animation, float from, float to, bool looping,
                           std::vector<AnimKeyEvent>& out);
// Advances a main state by dt ms (a running cross-fade first, the time cap respected) and
// wraps or stops it at the end. With out, the first command crossed is stored there.
// True when a command was crossed.
bool AdvanceAnimClock(AnimState& state, const ModelAsset& model, float dtMs, std::string* out);
// Names beginning with "idle", or with "alt" and then "idle" (ASCII case ignored).
bool IsIdleAnimName(const char* name);

}  // namespace drev::compat
