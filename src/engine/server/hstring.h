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

// Tests only: number of live handles and a reset of the warning budget.
size_t LiveStringCount();
void ResetStringWarningsForTest();

}  // namespace drev::compat
