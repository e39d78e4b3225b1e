#pragma once
// The client engine interface and the client sound manager as game client code reaches
// them: set by the client shell (the interface when the shell is created, the sound manager
// when the engine starts it), null until then and after it ends.
#include "ikr_client.h"

class CGameSoundMgr;

extern IKRClient* g_pKRClient;
extern CGameSoundMgr* g_pClientSoundMgr;
