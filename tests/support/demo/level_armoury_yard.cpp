// The armoury's yard: a wide hall with two parked motorcycles and a block, where the player
// rides into walls at the three speeds of a vehicle impact. The motorcycle straight ahead of
// the start runs into the block a few hundred units on (a medium impact) and backs into the
// near wall (reversing is slow); the one ahead and to the right, mounted with the view turned
// to it, runs diagonally past the block the yard's length into the far wall (fast).
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string YardWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1400, 256, 1024}, kDemoYardStart);
    const KRVector a = kDemoYardBlockMin, b = kDemoYardBlockMax;
    hall.main.brushes.AddBrush(LookedBox(a, b, l.stone));
    w.AddObject(DemoObject("PlayerVehicle", kDemoYardBikeAhead, kDemoYardBikeAheadAt,
                           {PropString("VehicleType", "Motorcycle")}));
    w.AddObject(DemoObject("PlayerVehicle", kDemoYardBikeAside, kDemoYardBikeAsideAt,
                           {PropString("VehicleType", "Motorcycle")}));
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

// The impact effects a motorcycle makes against a wall, by speed (the client looks them up by
// these names): a spark each, larger the faster.
void YardButes(DemoButes& b) {
  int n = NextRecordNumber(b.fx, "ImpactFX");
  for (const char* name : {"VehicleSlow", "VehicleMedium", "VehicleFast"})
    b.fx.Tag("ImpactFX" + std::to_string(n++))
        .Str("Name", name)
        .Str("Sound", "Snd\\DemoBlast.wav")
        .Num("SoundRadius", 800)
        .Numbered("ScaleName", {"DemoSpark"});
}

}  // namespace

DemoLevel DemoArmouryYardLevel() {
  return {kDemoYardWorldName, "vehicle impacts", 5250, &YardWorldBytes, nullptr, &YardButes, nullptr};
}

}  // namespace drev::test
