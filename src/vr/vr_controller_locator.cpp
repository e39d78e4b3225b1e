/*
 * Turns a controller's tracked pose into a world position and rotation. Bind supplies the session,
 * input and views, BeginFrame then fixes the camera copy and head midpoint, and Locate uses both
 * for either hand until the next BeginFrame.
 */
#include "vr/vr_controller_locator.h"

namespace drev::vr {

void SessionControllerLocator::Bind(VrSession* session, VrInput* input, const VrView* views) {
  session_ = session;
  input_ = input;
  views_ = views;
}

void SessionControllerLocator::BeginFrame(const engine::RenderCamera& camera) {
  camera_ = camera;
  // Also guards Locate, which dereferences session_ only after finding this flag true.
  head_valid_ = session_ && views_;
  if (!head_valid_) return;
  head_x_ = 0.5f * (views_[0].pose.position.x + views_[1].pose.position.x);
  head_z_ = 0.5f * (views_[0].pose.position.z + views_[1].pose.position.z);
}

bool SessionControllerLocator::Locate(int hand, engine::ControllerSpace space, float height_reference,
                                      KRVector* position, KRRotation* rotation) {
  if (!head_valid_ || !input_ || hand < 0 || hand > 1 || !session_->app_space) return false;
  const XrSpace located = space == engine::ControllerSpace::kAim ? input_->AimSpace(hand) : input_->GripSpace(hand);
  if (!located) return false;
  XrSpaceLocation l{XR_TYPE_SPACE_LOCATION};
  if (XR_FAILED(xrLocateSpace(located, session_->app_space, session_->frame_state.predictedDisplayTime, &l)))
    return false;
  const XrSpaceLocationFlags needed = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
  // xrLocateSpace can succeed without a tracked pose, so both bits must be set; one alone is
  // rejected.
  if ((l.locationFlags & needed) != needed) return false;
  XrPosef pose = l.pose;
  // Must precede the placement below: head_x_ and head_z_ come from recentred views, so the
  // controller has to be in the same frame.
  session_->ApplyRecenter(&pose);
  engine::TrackedPoint p;
  p.x = pose.position.x;
  p.y = pose.position.y;
  p.z = pose.position.z;
  p.orientation = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};
  engine::TrackedToWorld(p, head_x_, head_z_, height_reference, camera_.Yaw(), camera_.UnitsPerMetre(),
                         camera_.position, position, rotation);
  return true;
}

}  // namespace drev::vr
