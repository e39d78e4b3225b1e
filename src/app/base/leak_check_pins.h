#pragma once
// Under AddressSanitizer: every shared library loaded so far stays loaded until the process
// ends. The leak check runs at exit, after the GL driver (and others) were unloaded at
// teardown; a leak inside an unloaded library shows only as an unknown module, so it can be
// neither named in a report nor suppressed by library name. Does nothing in other builds.
namespace drev::engine {

void KeepLoadedLibrariesForLeakCheck();

}  // namespace drev::engine
