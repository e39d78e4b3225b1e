#pragma once
// How many times longer a program runs in this build than in a plain one. The sanitizers slow
// a program some threefold, so in a sanitizer build the time limits a test gives the program it
// starts are this many times longer (and ctest's own limit of each test, cmake/Drev.cmake).
// Limits in frames need no scaling: a slower program draws fewer frames a second.

namespace drev::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kTimeScale = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kTimeScale = 3;
#else
inline constexpr double kTimeScale = 1;
#endif
#else
inline constexpr double kTimeScale = 1;
#endif

}  // namespace drev::test
