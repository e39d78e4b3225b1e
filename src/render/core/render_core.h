#pragma once
// The renderer core as the application holds it for the whole run: built on the GL
// context at start-up (variant programs from the binary cache or compiled, the filler
// and dummy shadow textures, the GPU pass timers) and released on the GL thread at
// shutdown. The world renderer and the object renderers take their programs and the
// texture manager from here; the world renderer lives here too.
#include <cstdint>
#include <memory>
#include <string>

#include "render/core/drawer_2d.h"
#include "render/core/program_library.h"
#include "render/core/texture_manager.h"

namespace drev::render {

struct RenderCoreReport {
  uint32_t programs_ready = 0;
  uint32_t from_cache = 0;
  uint32_t compiled = 0;
  uint32_t failed = 0;
  bool binary_cache = false;  // the driver lists a program-binary format
  bool multiview = false;     // GL_OVR_multiview2
  double milliseconds = 0;
};

class WorldRenderer;

class RenderCore {
 public:
  RenderCore();
  ~RenderCore();  // Release must have run on the GL thread
  RenderCore(const RenderCore&) = delete;
  RenderCore& operator=(const RenderCore&) = delete;

  // On the thread that has the context current. cache_folder holds the program binaries.
  // Logs what is ready; false only when GL is not loaded.
  bool Init(const std::string& cache_folder);
  void Release();

  bool Ready() const { return ready_; }
  const RenderCoreReport& Report() const { return report_; }
  ProgramLibrary& Programs() { return programs_; }
  TextureManager& Textures() { return textures_; }
  // The application's two 2D drawers (interface and overlay work), made on first use.
  Drawer2D& Drawer(int index) { return drawers_[index == 0 ? 0 : 1]; }
  // The one world renderer of the run; its programs come from this core's library.
  WorldRenderer& World() { return *world_; }

 private:
  bool ready_ = false;
  RenderCoreReport report_;
  ProgramLibrary programs_;
  TextureManager textures_;
  Drawer2D drawers_[2];
  std::unique_ptr<WorldRenderer> world_;
};

}  // namespace drev::render
