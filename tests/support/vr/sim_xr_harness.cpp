/*
 * Points the OpenXR loader at a simulated runtime through environment variables and fetches that
 * runtime's control object straight from its shared library. SimXrEnvironment sets the variables,
 * opens the library and resets the runtime, so it must exist before the code under test starts the
 * loader. The variables belong to the whole process, so only one such object should be alive at a
 * time.
 */
#include "support/vr/sim_xr_harness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace drev::test {
namespace {

#ifdef DREV_SIMXR_LIBRARY
constexpr const char* kLibrary = DREV_SIMXR_LIBRARY;
constexpr const char* kManifest = DREV_SIMXR_MANIFEST;
#else
constexpr const char* kLibrary = "";
constexpr const char* kManifest = "";
#endif

using ControlFn = simxr::Control* (*)();

// A null handle stops here, because dlsym with glibc would read it as RTLD_DEFAULT and search the
// whole process. A library without the symbol also gives null.
simxr::Control* FromHandle(void* handle) {
  if (!handle) return nullptr;
  auto fn = reinterpret_cast<ControlFn>(dlsym(handle, "vorlen_simxr_control"));
  return fn ? fn() : nullptr;
}

}  // namespace

bool SimXrAvailable() { return kLibrary[0] != 0 && access(kLibrary, R_OK) == 0 && access(kManifest, R_OK) == 0; }

std::string SimXrManifestPath() { return kManifest; }

simxr::Control* OpenSimXr() {
  if (!SimXrAvailable()) return nullptr;
  // The static is set by the first call that gets here, so a failed load is remembered too and
  // later calls return null without another try.
  static void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the process
  return FromHandle(handle);
}

simxr::Control* FindLoadedSimXr() {
  if (!SimXrAvailable()) return nullptr;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  simxr::Control* control = FromHandle(handle);
  if (handle) dlclose(handle);  // drops only the reference NOLOAD added
  return control;
}

SimXrEnvironment::SimXrEnvironment(const simxr::Config& config, bool validation) {
  // mkstemp replaces the X's in place and creates the file, which reserves the name. The
  // descriptor is closed at once because the report is written and read by name.
  char name[] = "/tmp/vorlen-xr-validation-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  report_path_ = name;
  setenv("XR_RUNTIME_JSON", kManifest, 1);
  if (validation) setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
  else unsetenv("XR_ENABLE_API_LAYERS");
  setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
  setenv("XR_CORE_VALIDATION_FILE_NAME", report_path_.c_str(), 1);
  control_ = OpenSimXr();
  if (control_) control_->Reset(config);
}

SimXrEnvironment::~SimXrEnvironment() {
  unsetenv("XR_CORE_VALIDATION_FILE_NAME");
  unsetenv("XR_CORE_VALIDATION_EXPORT_TYPE");
  unsetenv("XR_ENABLE_API_LAYERS");
  unsetenv("XR_RUNTIME_JSON");
  // The report goes with the object, so failure messages must read it before this point.
  if (!report_path_.empty()) unlink(report_path_.c_str());
}

std::string SimXrEnvironment::Report() const {
  std::ifstream in(report_path_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SimXrEnvironment::ValidationErrors() const {
  std::vector<std::string> errors;
  std::istringstream in(Report());
  std::string line;
  while (std::getline(in, line))
    if (line.find("VALID_ERROR") != std::string::npos || line.find("INTERNAL VALIDATION LAYER ERROR") != std::string::npos)
      errors.push_back(line);
  return errors;
}

}  // namespace drev::test
