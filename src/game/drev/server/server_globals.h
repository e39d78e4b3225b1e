#pragma once
// The engine interface as game server code reaches it; set when the game's server
// shell is created.
#include "ikr_server.h"

extern IKRServer* g_pKRServer;
