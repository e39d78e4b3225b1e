// The works: a hall of the level objects that the room and the annex do not place.
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string WorksWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {768, 256, 768}, {384, 80, 96});
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

}  // namespace

DemoLevel DemoWorksLevel() { return {kDemoWorksWorldName, "level objects", 5000, &WorksWorldBytes, nullptr, nullptr, nullptr}; }

}  // namespace drev::test
