#include "game/drev/server/objects/level_fixture.h"

namespace drev::test {
DEFINE_CLASS_NOPROPS(Recorder, &GameBase_ClassRecord, 0)
}  // namespace drev::test

// The class names the game's code tests by; the player and AI stand in below the game's
// own CCharacter class (bodies are the game's own Body).
using CPlayerObj = drev::test::StandInPlayer;
using CAI = drev::test::StandInAI;
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CAI, &CCharacter_ClassRecord, 0)
