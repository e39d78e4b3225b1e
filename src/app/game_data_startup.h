#pragma once
// The game's shared attribute data (weapons, effects, surfaces, missions ...) loaded at
// start-up through the mounted file system and kept for the whole run. The game shells,
// when a build has them, join the same data instead of reading it again.
namespace drev::assets {
class VFS;
}

namespace drev::engine {

// Reads the seven shared attribute files in their order; logs what it loaded, or which
// manager and file failed (the data read before the failure stays). False on a failure.
bool LoadGameData(drev::assets::VFS* vfs);
// Lets go of the data; the last holder frees it.
void ReleaseGameData();

}  // namespace drev::engine
