#pragma once
// Running code against the simulated headset: the runtime chosen for the OpenXR loader,
// the Khronos core validation layer switched on with its report in a file, and the control
// object of the runtime. (GL tests bind sessions to support/render_core's test context.)
#include <string>
#include <vector>

#include "support/vr/sim_xr_control.h"

namespace drev::test {

// True when this build has the simulated runtime (its manifest and library).
bool SimXrAvailable();
// The generated runtime manifest, for XR_RUNTIME_JSON.
std::string SimXrManifestPath();
// The runtime's control object; the library stays loaded from the first call on, so the
// loader's later loads find the same instance. Null when the library cannot be loaded.
simxr::Control* OpenSimXr();
// The control of the runtime once the loader (or OpenSimXr) has loaded it, found with
// RTLD_NOLOAD; null before.
simxr::Control* FindLoadedSimXr();

// Sets the environment for the loader (runtime, validation layer, its report file) for the
// life of the object, and resets the runtime to `config`. Benchmarks may leave the layer out.
class SimXrEnvironment {
 public:
  explicit SimXrEnvironment(const simxr::Config& config = {}, bool validation = true);
  ~SimXrEnvironment();
  SimXrEnvironment(const SimXrEnvironment&) = delete;
  SimXrEnvironment& operator=(const SimXrEnvironment&) = delete;

  simxr::Control* control() const { return control_; }
  // The validation layer's error lines reported so far (VALID_ERROR and internal errors).
  std::vector<std::string> ValidationErrors() const;
  // The whole report, for failure messages.
  std::string Report() const;
  const std::string& ReportPath() const { return report_path_; }

 private:
  simxr::Control* control_ = nullptr;
  std::string report_path_;
};

}  // namespace drev::test
