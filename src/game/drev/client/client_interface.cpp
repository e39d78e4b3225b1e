/*
 * Defines both pointers, null before any code runs.
 */
#include "drev/client/client_interface.h"

IKRClient* g_pKRClient = nullptr;
CGameSoundMgr* g_pClientSoundMgr = nullptr;
