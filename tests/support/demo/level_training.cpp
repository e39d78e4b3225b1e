// The training hall: a world under the name the headset's tutorial signs are kept for, so that
// its signs (calibration with the objectives panel, and movement) stand in it, in view of the
// start.
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string TrainingWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    // Round both signs' places (about 800, -1670 and -110, -330 on the floor plan): the start
    // looks along +z at the movement sign 370 units ahead.
    DemoHall hall = DemoHallStart(w, l, {-384, 0, -1920}, {1024, 256, -128}, {-112, 80, -700});
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

}  // namespace

DemoLevel DemoTrainingLevel() {
  return {kDemoTrainingWorldName, "training", 5700, &TrainingWorldBytes, nullptr, nullptr, nullptr};
}

}  // namespace drev::test
