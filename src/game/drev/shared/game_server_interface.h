#pragma once
// The server engine interface as game code reaches it: set when the game's server shell
// is created, null until then and after it ends.
#include "ikr_server.h"

extern IKRServer* g_pKRServer;
