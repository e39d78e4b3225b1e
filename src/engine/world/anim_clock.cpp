/*
 * Works out which keyframe commands an animation passes as time moves. One path lists the commands
 * between two given times and leaves all state alone; the other moves a main state's own clock,
 * spending time on its cross-fade first, then the cap, then the end of the animation. Both treat a
 * step as open at its start and closed at its end, so adjoining steps don't report a key twice.
 */
#include "engine/world/anim_clock.h"

#include <algorithm>
#include <cmath>

namespace drev::compat {

namespace {
// Only s is folded, so prefix must be lower case. A shorter s fails at its terminator, before
// anything past it is read.
bool PrefixNoCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    char c = *s;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}
}  // namespace

void CollectKeyframeEvents(const ModelAsset& model, uint32_t animation, float from, float to, bool looping,
                           std::vector<AnimKeyEvent>& out) {
  if (animation >= model.animations.size()) return;
  const ModelAnim& anim = model.animations[animation];
  if (anim.keyframeCount <= 1 || anim.length == 0 || anim.keyframes.empty() || !(from < to)) return;
  if (!looping) {
    for (const ModelKeyframe& k : anim.keyframes) {
      const float t = static_cast<float>(k.time);
      if (!k.command.empty() && from < t && t <= to) out.push_back({t, k.command.c_str()});
    }
    return;
  }
  const float length = static_cast<float>(anim.length);
  const size_t begin = out.size();
  // With length 1000, from 900 and to 2300, cycles 0 to 2 are tried, and a key at 200 is reported
  // at 1200 and 2200.
  const double first = std::floor(std::max(from, 0.0f) / length);
  const double last = std::min(first + 64, std::floor(static_cast<double>(to) / length));
  for (double c = first; c <= last; c += 1) {
    for (const ModelKeyframe& k : anim.keyframes) {
      const float t = static_cast<float>(c * length + k.time);
      if (!k.command.empty() && from < t && t <= to) out.push_back({t, k.command.c_str()});
    }
  }
  // Stable by time; the few keys of a step (almost always in order already) are sorted in
  // place, without the temporary buffer of a stable sort.
  const auto earlier = [](const AnimKeyEvent& a, const AnimKeyEvent& b) { return a.time < b.time; };
  if (out.size() - begin > 32) {
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end(), earlier);
    return;
  }
  for (size_t i = begin + 1; i < out.size(); ++i) {
    // Swapping only on strictly earlier times keeps equal keys in order; stopping at begin leaves
    // the caller's earlier entries alone.
    for (size_t j = i; j > begin && earlier(out[j], out[j - 1]); --j) std::swap(out[j - 1], out[j]);
  }
}

bool AdvanceAnimClock(AnimState& s, const ModelAsset& model, float dt, std::string* out) {
  if (!s.playing) return false;
  if (s.fadeLengthMs > 0) {
    s.fadeElapsed += dt;
    if (s.fadeElapsed >= s.fadeLengthMs) {
      // Time left after the fade moves the animation: 190 of 200 ms elapsed plus a 30 ms step
      // leaves 20.
      dt = s.fadeElapsed - s.fadeLengthMs;
      s.fadeElapsed = 0;
      s.fadeLengthMs = 0;
    } else {
      dt = 0;
    }
  }
  if (s.animation >= model.animations.size()) return false;
  const ModelAnim& anim = model.animations[s.animation];
  if (anim.keyframeCount <= 1 || anim.length == 0) return false;
  const float old = s.timeMs;
  s.timeMs += dt;
  if (s.timeCap > 0 && s.timeMs > s.timeCap) s.timeMs = s.timeCap;
  bool crossed = false;
  if (out) {
    for (const ModelKeyframe& k : anim.keyframes) {
      const float t = static_cast<float>(k.time);
      if (!k.command.empty() && old < t && t <= s.timeMs) {
        *out = k.command;
        crossed = true;
        break;
      }
    }
  }
  const float length = static_cast<float>(anim.length);
  if (s.timeMs >= length) {
    if (s.looping) {
      s.timeMs = std::fmod(s.timeMs, length);
    } else {
      // A state already at its end when the step began does not raise finished again.
      if (old < length) s.finished = 1;
      s.timeMs = length;
      s.playing = 0;
    }
  }
  return crossed;
}

bool IsIdleAnimName(const char* name) {
  if (!name) return false;
  return PrefixNoCase(name, "idle") || (PrefixNoCase(name, "alt") && PrefixNoCase(name + 3, "idle"));
}

}  // namespace drev::compat
