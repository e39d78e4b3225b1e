#pragma once
// The world's state as game code may ask it.
namespace drev::compat {

// True while the engine destroys the game objects of a world being unloaded.
bool IsWorldTearingDown();

}  // namespace drev::compat
