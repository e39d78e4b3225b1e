#pragma once
// Many objects' moves in one call (a server step's walkers), taken in the order of where
// the movers stand, so that neighbouring moves read the level's nodes, the spatial
// index's cells and each other's records while they are still in the caches. The
// answers are those of the same moves made one after another in the given order: two
// moves that may see each other keep that order, and only moves that cannot are taken
// in another.
#include <cstdint>
#include <vector>

#include "engine/world/move_object.h"

namespace drev::compat {

struct MoveRequest {
  KRObject* mover = nullptr;
  KRVector target;
  // The region whose objects the move's environment takes (`CollisionEnv::BuildForRegion`).
  KRVector regionMin, regionMax;
};

// Moves every request's mover towards its target through an environment built for its
// region from the current table (`includeRayhit` as for `CollisionEnv::BuildForRegion`),
// with `MoveObject`; `results[i]` is request i's result. Every mover's position and every
// result are those of making the moves one after another in the requests' order, as long
// as positions are written through the engine's setters (an object placed by writing its
// position directly is found by the spatial index at its next catch-up, whose moment
// depends on the order of the queries). A batch that names a mover twice, a world model,
// a box or region too large or not finite, or that runs with the move trace on is made one
// move after another.
void MoveObjectsInBatch(const std::vector<MoveRequest>& requests, const MoveParams& params, bool includeRayhit,
                        std::vector<MoveResult>& results);

// This thread's batches so far: taken in spatial order, made one after another from the
// start, and those undone and made again one after another because a move ended beyond
// the reach its order assumed (a mover ejected far from a door).
struct MoveBatchStats {
  uint64_t spatial = 0, inOrder = 0, undone = 0;
};
MoveBatchStats GetMoveBatchStats();

}  // namespace drev::compat
