#pragma once
// The places and half-sizes of many objects in one call, for the game's scans of a crowd's
// characters each frame (read one by one, two engine calls a character were most of a
// crowd's movement step). The engine defines it; game code sees only this header.
#include <cstdint>

#include "kr_types.h"

class IKRServer;

namespace drev::compat {

// Each object's place and half-size exactly as the server's GetObjectPos and GetObjectDims
// give them (a place the server does not write keeps what the caller put there); found[i]
// is 1 where GetObjectDims answers KR_OK. The engine's own server answers from its object
// table in one pass; any other server through those two calls, object by object.
void GetObjectBoxes(IKRServer* server, const ObjectHandle* handles, uint32_t count, KRVector* positions,
                    KRVector* dims, uint8_t* found);

}  // namespace drev::compat
