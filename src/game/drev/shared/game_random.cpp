/*
 * Keeps a linear congruential generator in thread-local storage. State seeds it on first use,
 * NextRandom advances it, and each range function consumes one draw. SeedRandom replaces the
 * calling thread's state, so equal seeds replay equal sequences.
 */
#include "drev/shared/game_random.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<uint32_t> g_seedCounter{0};

uint32_t ProcessSeedBase() {
  static const uint32_t base = static_cast<uint32_t>(std::time(nullptr));  // thread-safe once
  return base;
}

uint32_t FirstStateOfThisThread() {
  const uint32_t n = g_seedCounter.fetch_add(1, std::memory_order_relaxed);
  // Threads share the base, so the counter alone separates them; the odd multipliers and
  // xor-shifts are reversible and keep different counts on different states.
  uint32_t x = ProcessSeedBase() + (n + 1u) * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x45D9F3Bu;
  x ^= x >> 16;
  return x;
}

struct ThreadRandom {
  bool seeded = false;
  uint32_t state = 0;
};
thread_local ThreadRandom t_random;

uint32_t& State() {
  if (!t_random.seeded) {
    t_random.state = FirstStateOfThisThread();
    t_random.seeded = true;
  }
  return t_random.state;
}

}  // namespace

void SeedRandom(uint32_t seed) {
  t_random.state = seed;
  t_random.seeded = true;
}

int32_t NextRandom() {
  uint32_t& s = State();
  s = s * 214013u + 2531011u;
  return static_cast<int32_t>((s >> 16) & 0x7FFFu);
}

int32_t GetRandom(int32_t min, int32_t max) {
  // Unsigned arithmetic lets wide spans wrap without signed overflow. For 3..6 the range is 4, and
  // a draw of 10 gives 3 + 10 % 4 = 5.
  const int32_t range = static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u);
  const int32_t r = NextRandom();
  if (range == 0) return (r & 1) ? min : max;
  return static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(r % range));
}

float GetRandomFloat(float min, float max) {
  const float r = static_cast<float>(NextRandom()) / 32767.0f;
  return min + r * (max - min);
}
