// A shared library that lacks the movie plug-in's export.
extern "C" __attribute__((visibility("default"))) int not_the_plugin_entry() { return 7; }
