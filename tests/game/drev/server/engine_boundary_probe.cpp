// Must fail to compile: game code may reach the engine only through its interface.
#include "ikr_server.h"
#include "engine/server/object_table.h"

int ProbeEngineInternals() { return static_cast<int>(sizeof(drev::compat::ObjectTable)); }
