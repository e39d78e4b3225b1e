#pragma once
// AIPooled<T>: the pool behind the objects an AI takes and drops many times a level
// (states, targets, sense managers, sense records and recorders, paths, brains): the game's
// one pool template, CFactory. A pooled class T takes AIPooled<T> as its first base; Take
// hands out a ready object (Construct run), Release gives it back (Destruct run).
#include "drev/server/factory.h"

template <class T>
using AIPooled = CFactory<T>;

// A pooled class that also derives from an interface listing Construct, Destruct and
// Release (the states) names the pool's versions as its own with this.
#define DREV_AI_POOLED(T) DREV_POOLED(T)
