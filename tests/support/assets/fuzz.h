#pragma once
// Damaged variants of writer output for the refusal loops of the asset tests.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <vector>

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

// The command line of a standalone fuzz driver over several readers:
//   <reader> [iterations] [seed]   every truncation and `iterations` mutations of each seed
//   <reader> --replay file...      the files as they are
//   <reader> --seeds dir           writes the seeds into dir (a corpus for libFuzzer)
// Returns the exit code (2 for a usage error or an unknown reader).
int RunFuzzDriver(int argc, char** argv, const char* readers,
                  const std::function<std::vector<std::string>(const std::string& reader)>& seeds,
                  const std::function<void(const std::string& reader, const uint8_t* data, size_t size)>& feed);

}  // namespace drev::test
