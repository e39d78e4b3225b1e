// The free walk camera of a world-only boot: keyboard and mouse move a box-shaped walker
// through the world's collision trees; the App camera follows its eyes.
#include <algorithm>

#include "app/app.h"
#include "app/base/cvar.h"
#include "app/base/log.h"

#if DREV_HAVE_WORLD
#include "engine/assets/world_file.h"
#include "engine/world/walk_camera.h"
#endif

namespace drev::engine {

#if DREV_HAVE_WORLD

// Held through walk_ and kept from one world to the next: StartWalkCamera creates it once and
// afterwards only refills it. The walker is replaced as a whole value each frame, so nothing may
// keep a pointer into it.
struct App::WalkState {
  WalkCollisionWorld world;
  WalkerState walker;
  WalkParams params;
};

// Defined here because WalkState is complete only in this file; deleting it elsewhere would mean
// deleting an incomplete type.
void App::WalkStateDeleter::operator()(WalkState* state) const { delete state; }

namespace {
// SDL scan codes of the walk keys.
constexpr int kKeyA = 4, kKeyD = 7, kKeyF = 9, kKeyS = 22, kKeyW = 26, kKeySpace = 44;
constexpr int kKeyLeftCtrl = 224, kKeyLeftShift = 225;
}  // namespace

void App::StartWalkCamera(const AppWorldInfo& info) {
  // Lowered before the checks, so an early return leaves UpdateWalkCamera idle and the camera
  // where it is.
  walk_up_ = false;
  if (walk_) walk_->world.Clear();
  if (!world_boot_ || !server_world_ || !server_world_->HasServer() || !info.world_file) return;
  if (!walk_) walk_.reset(new WalkState);
  const auto* world = static_cast<const drev::assets::WorldFile*>(info.world_file);
  const auto* collision = static_cast<const CollisionBsp*>(info.collision_tree);
  const auto* visibility = static_cast<const CollisionBsp*>(info.visibility_tree);
  walk_->world.Rebuild(*world, collision, visibility);
  // The walker starts from the camera's present pose, so the camera must already stand at the
  // start point when this runs.
  const KRVector position{camera_position_.x, camera_position_.y, camera_position_.z};
  const KRRotation rotation{camera_rotation_.x, camera_rotation_.y, camera_rotation_.z, camera_rotation_.w};
  walk_->walker = InitWalker(position, rotation);
  if (registry_) {
    // Registered on first use with walking as the default; a variable that already exists keeps
    // its value and decides the starting mode.
    CVar* fly = registry_->Find("walkcam_fly");
    if (!fly) fly = registry_->RegisterInt("walkcam_fly", 0, 0);
    walk_->walker.flyMode = fly && fly->GetInt() != 0 ? 1 : 0;
  }
  ground_reported_ = false;
  walk_up_ = true;
  LogMessage(0, "F1400: walk camera up \xE2\x80\x94 %zu solid brushes + %d main trees, start (%.0f %.0f %.0f)",
             walk_->world.SolidModelCount(), (collision ? 1 : 0) + (visibility ? 1 : 0), walk_->walker.position.x,
             walk_->walker.position.y, walk_->walker.position.z);
}

void App::UpdateWalkCamera() {
  if (!walk_up_ || !walk_) return;
  auto down = [this](int key) { return KeyDown(key); };
  WalkerInput in;
  // Opposite keys cancel: W and S held together give 1 - 1 = 0.
  in.forward = (down(kKeyW) ? 1.0f : 0.0f) - (down(kKeyS) ? 1.0f : 0.0f);
  in.strafe = (down(kKeyD) ? 1.0f : 0.0f) - (down(kKeyA) ? 1.0f : 0.0f);
  in.run = down(kKeyLeftShift);

  const bool fly_key = down(kKeyF);
  CVar* fly_var = registry_ ? registry_->Find("walkcam_fly") : nullptr;
  // Toggles on the press only, not while the key stays down. The new mode is written back to the
  // variable because the branch below copies the variable into the walker once the key is up;
  // without that the release would undo the toggle.
  if (fly_key && !prev_fly_key_) {
    walk_->walker.flyMode = walk_->walker.flyMode ? 0 : 1;
    if (fly_var) fly_var->SetInt(walk_->walker.flyMode);
  } else if (!fly_key && fly_var) {
    walk_->walker.flyMode = fly_var->GetInt() != 0 ? 1 : 0;
  }
  prev_fly_key_ = fly_key;
  if (walk_->walker.flyMode) {
    in.up = (down(kKeySpace) ? 1.0f : 0.0f) - (down(kKeyLeftCtrl) ? 1.0f : 0.0f);
  } else {
    in.jump = down(kKeySpace);
  }
  float mouse_x = 0, mouse_y = 0;
  TakeMouseDelta(&mouse_x, &mouse_y);
  in.yawDelta = mouse_x * walk_->params.mouseSensitivity;
  in.pitchDelta = mouse_y * walk_->params.mouseSensitivity;

  const bool was_on_ground = walk_->walker.onGround;
  const double delta = stopwatch_ ? stopwatch_->FrameDelta() : 0.0;
  // A long frame is cut to a tenth of a second, so a 0.5 s stall moves the walker as 0.1 s would
  // and not in one large step. Without a stopwatch the step is zero.
  const float dt = static_cast<float>(std::min(delta, 0.1));
  walk_->walker = UpdateWalker(walk_->walker, in, walk_->params, walk_->world.Boxes(), dt);
  KRVector position;
  KRRotation rotation;
  WalkerToCamera(walk_->walker, walk_->params, position, rotation);
  camera_position_ = {position.x, position.y, position.z};
  camera_rotation_ = {rotation.x, rotation.y, rotation.z, rotation.w};
  // Reported on the first change from air to ground after a start; later landings stay silent
  // until StartWalkCamera clears the flag.
  if (walk_->walker.onGround && !was_on_ground && !ground_reported_) {
    LogMessage(0, "F1400: walker on the ground at (%.0f %.0f %.0f)", walk_->walker.position.x,
               walk_->walker.position.y, walk_->walker.position.z);
    ground_reported_ = true;
  }
}

#else

struct App::WalkState {};
void App::WalkStateDeleter::operator()(WalkState* state) const { delete state; }

// Without the collision layer there is no walker: the camera stays at the start point.
void App::StartWalkCamera(const AppWorldInfo&) { walk_up_ = false; }
void App::UpdateWalkCamera() {}

#endif

}  // namespace drev::engine
