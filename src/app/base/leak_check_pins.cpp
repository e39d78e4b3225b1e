#include "app/base/leak_check_pins.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DREV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DREV_LEAK_CHECKED 1
#endif
#endif

namespace drev::engine {

void KeepLoadedLibrariesForLeakCheck() {
#ifdef DREV_LEAK_CHECKED
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && info->dlpi_name[0])
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  // RTLD_NOLOAD takes a reference only on a library already loaded; RTLD_NODELETE keeps it
  // past its last dlclose. The reference is never dropped.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace drev::engine
