#pragma once
// A replay frame is a self-contained copy of one render snapshot: BuildReplayFrame makes
// it from the slot being produced (recording), ReplayFrameToSnapshot rebuilds a slot from
// it (playback). An entry of a snapshot points into lists that every entry shares (trackers,
// node poses, particles, lines, canvases, polygrids) by first index and count; a record
// holds its own lists. Recording copies the ranges out, playback appends them and points
// the entry at the new ranges. Both reuse the capacity of the frame and the slot.
#include <cstdint>
#include <vector>

#include "render/frame/render_snapshot.h"
#include "tools/replay_frame.h"

namespace drev::engine {

void BuildReplayFrame(const RenderSnapshot& snapshot, ReplayFrame& frame);
// The slot is cleared first; model references stay empty (playback resolves them) and
// every tracker's weights stay unresolved while its weight set number is kept.
void ReplayFrameToSnapshot(const ReplayFrame& frame, RenderSnapshot& slot);

// Seven floats per pose (position x, y, z, rotation x, y, z, w); empty when count is 0
// or the range runs past the node list.
void CopyNodePoses(const RenderSnapshot& snapshot, uint32_t first, uint32_t count, std::vector<float>& out);
// One pose per whole group of seven floats; returns the node count before the call.
int32_t AppendNodePoses(RenderSnapshot& snapshot, const std::vector<float>& poses);

}  // namespace drev::engine
