#pragma once
// Replacing a file whole: the new bytes go to a temporary file beside it, which is synced,
// closed and renamed over the file, and then the folder is synced so that the rename lasts
// too. Whatever stops the write (a full disk, a kill, a power cut), the file is found old or
// new, never in part; only the temporary file can be left, and it is removed at the next
// start. Saves and the save index are written this way.
#include <cstddef>
#include <string>

namespace drev::engine {

enum class ReplaceStep { kDone, kOpen, kWrite, kRename };

struct ReplaceOutcome {
  ReplaceStep failed = ReplaceStep::kDone;  // the step that failed; the temporary file is gone
  int error = 0;                            // errno of that step
  bool ok() const { return failed == ReplaceStep::kDone; }
};

ReplaceOutcome ReplaceFileWhole(const std::string& path, const std::string& temp, const void* bytes, size_t size);

// Tests: from now on, the writes of ReplaceFileWhole stop once `budget` more units are used:
// each byte written is a unit, and so is each rename. Without `kill` the step that runs out
// fails as on a full disk (ENOSPC); with it the process ends there at once, as under a kill
// (SIGKILL). SIZE_MAX turns it off.
void SetReplaceFaultForTest(size_t budget, bool kill = false);
// What is left of that budget (SIZE_MAX without a fault).
size_t ReplaceFaultBudgetForTest();

}  // namespace drev::engine
