#pragma once
// Damaged variants of writer output for the refusal loops of the asset tests.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace drev::test {

// Calls feed with every prefix of bytes (lengths 0 .. size-1), or with about
// max_cuts evenly spread prefixes plus the last 64 when the input is larger.
void ForEachTruncation(const std::string& bytes, size_t max_cuts,
                       const std::function<void(const std::string&)>& feed);

// Calls feed iterations times with a copy of bytes damaged by a few random bit
// flips, byte overwrites with extreme values (0, 0xFF, 0x7F, 0x80) and an
// occasional cut; deterministic for a seed.
void ForEachMutation(const std::string& bytes, int iterations, uint32_t seed,
                     const std::function<void(const std::string&)>& feed);

}  // namespace drev::test
