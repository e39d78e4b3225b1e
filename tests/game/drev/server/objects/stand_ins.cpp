#include "game/drev/server/objects/level_fixture.h"

namespace drev::test {
DEFINE_CLASS_NOPROPS(Recorder, &GameBase_ClassRecord, 0)
}  // namespace drev::test

// The class names the game's code tests by; the player stands in below the game's own
// CCharacter class (the AI and bodies are the game's own "CAI" and "Body").
using CPlayerObj = drev::test::StandInPlayer;
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)
