// The concrete classes of the character, weapon and attachment tests.
#include "game/drev/server/characters/character_fixture.h"

using drev::test::TestCharacter;
using drev::test::TestPickup;
using drev::test::TestShell;
using drev::test::TestTrinket;
using CPlayerObj = drev::test::TestFighter;

// Ties each test class to its parent's class record, characters to CCharacter and the rest to
// GameBase; the aliases above supply unqualified names for the macro, which receives TestFighter
// as CPlayerObj, the only one flagged hidden.
DEFINE_CLASS_NOPROPS(TestCharacter, &CCharacter_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)
DEFINE_CLASS_NOPROPS(TestPickup, &GameBase_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(TestTrinket, &GameBase_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(TestShell, &GameBase_ClassRecord, 0)
