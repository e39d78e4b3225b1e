#pragma once
// What the door and world-model tests share: a level fixture whose clock advances in
// steps with the frame time of each step, and a world holding a brush for each door.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/server/engine_globals.h"
#include "game/drev/server/objects/level_fixture.h"

namespace drev::test {

class SteppedLevel : public LevelFixture {
 public:
  using LevelFixture::LevelFixture;

  // Game time moves on by seconds in steps; the engine's updates run at each.
  void Advance(float seconds, float step = 0.05f) {
    const float end = drev::compat::GetGameTime() + seconds;
    while (drev::compat::GetGameTime() + 1e-4f < end) {
      drev::compat::SetGameTime(std::min(end, drev::compat::GetGameTime() + step));
      drev::compat::SetThreadFrameTime(step * 1000.0f);
      engine.Tick();
      drev::compat::SetThreadFrameTime(-1.0f);
    }
    EndTick();
  }
  KRVector Pos(const BaseClass* o) {
    KRVector p;
    engine.GetObjectPos(o->GetHandle(), &p);
    return p;
  }
  KRRotation Rot(const BaseClass* o) {
    KRRotation r;
    engine.GetObjectRotation(o->GetHandle(), &r);
    return r;
  }
  int SoundsOf(const std::string& file) const {
    const std::vector<std::string> files = engine.SoundFiles();
    return static_cast<int>(std::count(files.begin(), files.end(), file));
  }
};

// A brush of that name centred on centre with half extents half, and its object.
inline LevelObjectSpec& AddBrushObject(LevelWorldWriter& world, const std::string& className,
                                       const std::string& name, const KRVector& centre,
                                       const KRVector& half = {10, 50, 40}) {
  world.AddWorldModel(name, centre - half, centre + half);
  return world.Add(className, name, centre);
}

inline bool Near(const KRVector& a, const KRVector& b, float eps = 0.01f) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace drev::test
