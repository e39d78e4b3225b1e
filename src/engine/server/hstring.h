#pragma once
// Reference-counted engine text handles. Live handles are kept in a registry, so a
// freed or foreign handle is recognised without touching freed memory and refused
// with a warning (at most 16 warnings a run).
#include "engine/server/interface/kr_types.h"

namespace drev::compat {

HSTRING StringCreate(const char* text);
HSTRING StringCopy(HSTRING handle);
void StringFree(HSTRING handle);
const char* StringGetData(HSTRING handle);

// Makes the records for the texts play makes and replaces usable at once (at a level's load):
// short and long ones, as many as the registry starts with, with the live set's nodes for
// them, so that the first texts of a level, whose own texts hold the records waiting from
// the start or whose load freed them only just, take waiting records rather than making new
// ones until enough frees have passed.
void MakeStringRoom();

// Tests only: number of live handles, a reset of the warning budget, and the room of a live
// handle's record (0 for any other).
size_t LiveStringCount();
void ResetStringWarningsForTest();
size_t StringRoomForTest(HSTRING handle);

}  // namespace drev::compat
