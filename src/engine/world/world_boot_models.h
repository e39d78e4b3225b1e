#pragma once
// World-only boots (no game code) still show a world's models: every world object that
// names a model file ("Filename" ending in ".abc") becomes a bare engine record, in the
// skins it names ("Skin" split at ';', "Skin0".."Skin3"), that plays its "Animation" (the
// model's first animation without one) and, with "LayerAnimation" and "LayerWeightSet",
// one tracker over it. Each server step refreshes and samples them the
// way game code would, so the model service runs in the program without the game.
#include <memory>
#include <string>
#include <vector>

#include "engine/server/interface/model_manager.h"
#include "engine/server/interface/kr_types.h"

namespace drev::assets {
struct WorldFile;
}

namespace drev::compat {

class WorldBootModels {
 public:
  WorldBootModels() = default;
  ~WorldBootModels();
  WorldBootModels(const WorldBootModels&) = delete;
  WorldBootModels& operator=(const WorldBootModels&) = delete;

  // In the current (server) table; returns the number of objects placed.
  int Place(const drev::assets::WorldFile& world);
  // One server step, server table current: main animation times and poses.
  void Step();
  // Unregisters the trackers and removes the records (server table current).
  void Clear();
  size_t Count() const { return objects_.size(); }

 private:
  struct Placed {
    ObjectHandle handle = 0;
    std::unique_ptr<AnimTracker> layer;  // registered by address: never moves
    std::string name;
  };
  std::vector<Placed> objects_;
  bool saidSampled_ = false;
};

}  // namespace drev::compat
