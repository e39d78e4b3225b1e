#pragma once
// The engine interface as game server code reaches it; set when the game's server
// shell is created. It lives with the shared game code, which reads it too.
#include "drev/shared/game_server_interface.h"
