#pragma once
// Stands in for the world renderer, which this build does not have, so that a
// world-only boot still brings its world up, runs the walk camera and keeps the window
// alive: every frame clears the window to one colour. Says so once in the log.
#include <string>

#include "app/app_components.h"

namespace drev::engine {

class ClearColourRenderer final : public AppWorldRenderer {
 public:
  bool LoadWorld(const AppWorldInfo& world, const std::string& sun_mask_name) override;
  void ProduceSnapshot() override {}
  // Clears the current GL context's window (when GL is loaded); no drawing otherwise.
  void Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) override;
  int Uploads() const { return uploads_; }

 private:
  int uploads_ = 0;
  bool said_ = false;
};

}  // namespace drev::engine
