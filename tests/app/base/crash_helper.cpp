// A small program that crashes on purpose, in the way its first argument names, after
// installing the crash handlers as the program entry does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/base/crash_handler.h"

namespace {

// The sanitizer build must let the write fault: the crash handler is what is tested.
__attribute__((noinline, no_sanitize("undefined"))) void CrashHere(int* target) {
  std::printf("crash-line=%d\n", __LINE__ + 2);
  std::fflush(stdout);
  *target = 42;
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never true: the stack runs out first
  return Recurse(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  bool installed = drev::engine::InstallCrashHandlersUnlessDisabled();
  std::printf("installed=%d\n", installed ? 1 : 0);
  std::fflush(stdout);
  if (std::strcmp(mode, "segv") == 0) {
    int* volatile target = nullptr;
    CrashHere(target);
  } else if (std::strcmp(mode, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(mode, "throw") == 0) {
    throw std::runtime_error("boom from the helper");
  } else if (std::strcmp(mode, "overflow") == 0) {
    return Recurse(0);
  }
  return 0;
}
