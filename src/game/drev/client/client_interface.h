#pragma once
// The client engine interface as game client code reaches it: set when the game's client
// shell is created, null until then and after it ends.
#include "ikr_client.h"

extern IKRClient* g_pKRClient;
