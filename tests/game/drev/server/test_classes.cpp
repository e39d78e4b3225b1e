#include "drev/server/server_class_registry.h"
#include "server_fixture.h"

using drev::test::TestCrate;
using drev::test::TestLamp;
using drev::test::TestPlayer;

namespace drev::test {
BEGIN_CLASS_PROPS(TestLamp)
END_CLASS_PROPS(TestLamp, &GameBase_ClassRecord, 0)
BEGIN_CLASS_PROPS(TestCrate)
ADD_REALPROP(HitPoints, 10)
END_CLASS_PROPS(TestCrate, &GameBase_ClassRecord, 0)
}  // namespace drev::test

// The player's class name is the one the game's code looks for.
using CPlayerObj = TestPlayer;
BEGIN_CLASS_PROPS(CPlayerObj)
END_CLASS_PROPS(CPlayerObj, &GameBase_ClassRecord, ClassFlagHidden)
