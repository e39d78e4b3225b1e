#pragma once
// A per-thread grid over the objects of the current table that can ever become
// collision candidates, so that building an environment for one move only looks at
// the objects near it. Rebuilt when the table, its epoch, the collision generation
// or any object's box changes, and after a bounded number of queries; positions
// committed through the engine's setters and moves update it in place.
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::compat {

struct KRObject;
class ObjectTable;

// Appends the indexed objects whose boxes come within the region (grown by a
// margin), in the table's live order, without duplicates.
void QueryCandidateIndex(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax,
                         std::vector<KRObject*>& out);
// As QueryCandidateIndex when the index cannot vouch for its boxes (it returns false).
// When every place written on this thread since the index last read the objects went
// through NoteCandidateMoved, each indexed box is the object's own: it appends exactly the
// objects whose boxes come within the region, without the margin, and returns true.
bool QueryCandidateIndexExact(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax,
                              std::vector<KRObject*>& out);
// The object's position is about to become `position`.
void NoteCandidateMoved(const KRObject* object, const KRVector& position);
// Any object's box changed: every thread's index rebuilds on its next query.
void InvalidateCandidateIndexes();

// Statistics: this thread's index rebuilds.
uint64_t CandidateIndexRebuilds();

}  // namespace drev::compat
