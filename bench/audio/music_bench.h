#pragma once
// Figures the music benchmarks leave for the summary lines of their program.
namespace drev::bench {

// Level music load time over a memcpy of the same input bytes, last run.
extern double g_level_load_vs_memcpy;

}  // namespace drev::bench
