#pragma once
// The call-site record of the allocation accounting (VORLEN_ALLOC_SITES with
// VORLEN_ALLOC_STATS): the return addresses of every counted allocation are kept in a
// fixed table, counted per thread tag and apart for driver calls. A report names the
// window's most frequent sites per tag and resets their counts. Used only by
// alloc_stats.cpp.
#include <cstdint>

namespace drev::engine {

void EnableAllocSites(bool on);
bool AllocSitesEnabled();
// True while this thread writes the site report (or walks its stack): what it allocates
// then is the accounting's own and is not counted.
bool AllocSitesQuiet();
void RecordAllocSite(uint8_t tag, bool driver);
void ReportAllocSites();

}  // namespace drev::engine
