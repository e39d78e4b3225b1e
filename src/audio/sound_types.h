#pragma once
// Plain vector and rotation types of the sound code, laid out like the engine's
// KRVector and KRRotation (engine coordinates; the sound system negates z for OpenAL).
#include <cstdint>

namespace drev::audio {

struct SoundVector {
  float x = 0, y = 0, z = 0;
};

struct SoundRotation {
  float x = 0, y = 0, z = 0, w = 1;
};

inline float DistanceSquared(const SoundVector& a, const SoundVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace drev::audio
