#include "game_server_interface.h"

IKRServer* g_pKRServer = nullptr;
