#pragma once
// The application's frame composition: at the end of every simulation tick the client
// world becomes a render snapshot, published through the three-slot buffer; the drawing
// thread (the render worker, or the main thread while none runs) takes the newest one at
// the start of each drawn frame. It owns the object renderers (model cache, particle
// renderer, sprite cache), made on the GL thread beside the renderer core; the world's
// models are loaded into the model cache when the world loads. The entry drawing and the
// world pass are still to come: until then a loaded world is shown by the interim
// world-only view (the world renderer alone, from the snapshot's camera), and without a
// renderer core (no window) the window is cleared by the stand-in. The drawn-handle set
// is published from the render records as the frame ends.
#include <memory>
#include <string>

#include "app/app_seams.h"
#include "app/clear_colour_renderer.h"
#include "app/client_world_snapshot_source.h"
#include "app/interim_world_view.h"
#include "render/frame/object_renderers.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"

namespace drev::render {
struct SunMaskSet;
}

namespace drev::engine {

class App;

class FrameComposer final : public AppWorldRenderer {
 public:
  explicit FrameComposer(const App* app);
  ~FrameComposer() override;  // on the GL thread
  void PrepareSunMasks(const AppWorldInfo& world, const std::string& sun_mask_name) override;
  bool LoadWorld(const AppWorldInfo& world, const std::string& sun_mask_name) override;
  void MarkStaticWorldModel(const std::string& name) override;
  void ProduceSnapshot() override;
  void Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) override;

  SnapshotBuffer& Buffer() { return buffer_; }
  SnapshotProducer& Producer() { return producer_; }
  ClientWorldSnapshotSource& Source() { return source_; }
  // Null without a renderer core (no GL context).
  ObjectRenderers* Objects() { return objects_.get(); }
  // Frame number of the snapshot the last drawn frame showed (0 before the first).
  uint64_t LastDrawnFrame() const { return last_drawn_frame_; }

 private:
  const App* app_;
  SnapshotBuffer buffer_;
  SnapshotProducer producer_{&buffer_};
  ClientWorldSnapshotSource source_;
  ClearColourRenderer stand_in_;
  InterimWorldView interim_view_;
  std::unique_ptr<ObjectRenderers> objects_;
  // The sun masks PrepareSunMasks obtained, for the world (and its load) they belong to.
  std::unique_ptr<drev::render::SunMaskSet> masks_;
  const void* masks_world_ = nullptr;
  uint32_t masks_load_ = 0;
  uint64_t last_drawn_frame_ = 0;
  bool said_taken_ = false;
};

}  // namespace drev::engine
