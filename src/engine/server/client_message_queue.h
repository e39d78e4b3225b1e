#pragma once
// The process-wide queue of client-to-server messages; declared with the services game
// code may call.
#include "engine/server/interface/engine_services.h"
