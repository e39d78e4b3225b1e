#pragma once
// The free walk camera's collision and motion: a box-shaped walker that walks or
// flies through a world's collision trees and its solid world models, slides along
// walls, steps up small ledges, falls and snaps to the ground. The application owns
// the input, the console variable and the camera; these are the pure parts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/hull_queries.h"

namespace drev::assets {
struct WorldFile;
}

namespace drev::engine {

using drev::compat::CollisionBsp;
using drev::compat::TraceResult;

struct WalkParams {
  KRVector halfExtents{24, 53, 24};
  float eyeHeight = 41;
  float walkSpeed = 250;
  float runMultiplier = 2;
  float flySpeed = 800;
  float jumpSpeed = 500;
  float gravity = -2000;
  float stepHeight = 32;
  float fallLimit = 4000;
  float mouseSensitivity = 0.0022f;
};

struct WalkerState {
  KRVector position;
  float verticalSpeed = 0;
  float yaw = 0, pitch = 0;
  bool onGround = false;
  bool blocked = false;
  int32_t flyMode = 0;  // 1 = fly
};

struct WalkerInput {
  float forward = 0, strafe = 0, up = 0;  // each -1, 0 or 1
  float yawDelta = 0, pitchDelta = 0;     // radians
  bool run = false;
  bool jump = false;
};

struct BrushBox {
  const CollisionBsp* tree = nullptr;  // not owned
  KRVector min, max;
};

BrushBox MakeBrushBox(const CollisionBsp* tree);

class WalkCollisionWorld {
 public:
  void Clear();
  // The world's two trees (owned by the engine) plus every world model whose object
  // is solid ("Solid" property, else class "Terrain"), each with its own tree.
  void Rebuild(const drev::assets::WorldFile& world, const CollisionBsp* collisionTree,
               const CollisionBsp* visibilityTree);
  void AddBox(const CollisionBsp* tree);
  const std::vector<BrushBox>& Boxes() const { return boxes_; }
  size_t SolidModelCount() const { return names_.size(); }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::unique_ptr<CollisionBsp>> trees_;
  std::vector<std::string> names_;
  std::vector<BrushBox> boxes_;
};

bool TraceBrushes(const std::vector<BrushBox>& boxes, const KRVector& from, const KRVector& to,
                  const KRVector& halfExtents, TraceResult& result);

struct SlideResult {
  KRVector position;
  KRVector normal;
  bool hit = false;
  bool ground = false;
};
SlideResult MoveWithSlide(const KRVector& start, const KRVector& delta, const WalkParams& params,
                          const std::vector<BrushBox>& boxes);
bool StepUp(const KRVector& position, const KRVector& move, const WalkParams& params,
            const std::vector<BrushBox>& boxes, float stepHeight, KRVector& stepped);
WalkerState UpdateWalker(const WalkerState& state, const WalkerInput& input, const WalkParams& params,
                         const std::vector<BrushBox>& boxes, float dt);
WalkerState InitWalker(const KRVector& position, const KRRotation& rotation);
void WalkerToCamera(const WalkerState& state, const WalkParams& params, KRVector& position, KRRotation& rotation);

}  // namespace drev::engine
