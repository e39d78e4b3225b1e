// Sanitizer builds: Mesa and SDL keep allocations in modules they unload.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
