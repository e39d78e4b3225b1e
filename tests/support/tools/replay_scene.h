#pragma once
// Replay fixtures: a deterministic moving scene of ReplayFrames, an in-memory output
// with a size limit (a disk that fills up), a raw file assembler for hand-made and
// damaged files, and a frame comparison for tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/replay_format.h"
#include "tools/replay_frame.h"
#include "tools/replay_output.h"

namespace drev::test {

// A scene of `objects` records: models with names, skins, poses and trackers, and one
// particle system, line system, canvas and polygrid each (when objects >= 8), with every
// view-state group filled. Objects are not in id order.
engine::ReplayFrame MakeReplayScene(uint32_t objects, uint32_t seed, uint32_t nodesPerModel = 16);

// Advances the scene by one frame: the clock and camera move, every `moveEvery`-th
// object moves and animates, and from time to time objects leave and join, skins and
// view-state groups change. Deterministic in (frame, step).
void StepReplayScene(engine::ReplayFrame& frame, uint32_t step, uint32_t moveEvery = 3);

// The frame with its objects sorted by id (what decoding gives back).
engine::ReplayFrame SortedReplayFrame(engine::ReplayFrame frame);

// Expects the same frame number, clock, camera, objects (by ReplayObjectRecord::Equals,
// in order) and view state.
void ExpectReplayFramesEqual(const engine::ReplayFrame& expected, const engine::ReplayFrame& actual);

// What a ReplayMemoryOutput wrote; shared so that it outlives the writer's output.
struct ReplayMemoryDisk {
  std::vector<uint8_t> bytes;
  uint64_t capacity = UINT64_MAX;  // the file never grows past this many bytes
  bool closed = false;
  bool discarded = false;
};

std::unique_ptr<engine::ReplayOutput> MakeReplayMemoryOutput(std::shared_ptr<ReplayMemoryDisk> disk);

// The header bytes as the writer stores them.
std::vector<uint8_t> ReplayHeaderBytes(const engine::ReplayHeader& header);
// A whole file: header, the records back to back, and an index of them with the given
// kinds (kinds[i] for records[i]).
std::vector<uint8_t> AssembleReplayFile(const engine::ReplayHeader& header,
                                        const std::vector<std::vector<uint8_t>>& records,
                                        const std::vector<uint8_t>& kinds);

}  // namespace drev::test
