#include "game/drev/server/objects/level_fixture.h"

namespace drev::test {
DEFINE_CLASS_NOPROPS(Recorder, &GameBase_ClassRecord, 0)
}  // namespace drev::test

// The class names the game's code tests by.
using CCharacter = drev::test::StandInCharacter;
using CPlayerObj = drev::test::StandInPlayer;
using CAI = drev::test::StandInAI;
using Body = drev::test::StandInBody;
DEFINE_CLASS_NOPROPS(CCharacter, &drev::test::Recorder_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(CAI, &CCharacter_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(Body, &drev::test::Recorder_ClassRecord, 0)
