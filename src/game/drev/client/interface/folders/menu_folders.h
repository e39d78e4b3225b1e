#pragma once
// The menu screens' folder factory: the classed folder ids this build has screens for.
#include <cstdint>

class CBaseFolder;

// The screen for a classed folder id, initialised with it; null for the plain ids.
CBaseFolder* MakeMenuFolder(int32_t id);
// Installs MakeMenuFolder as the folder manager's factory.
void InstallMenuFolders();
