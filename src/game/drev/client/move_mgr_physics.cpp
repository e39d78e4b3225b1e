// CMoveMgr's moves through the client collision: the free, rising, falling and on-ground
// moves, following the ground up steps and down drops, the ground probe and the climb out
// of water or off the top of a ladder.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client_services.h"
#include "drev/client/move_mgr.h"

namespace {

constexpr float kPi = 3.14159265358979f;

float Horizontal(const KRVector& a, const KRVector& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The ground probe keeps the solid objects other than the player.
struct ProbeContext {
  IKRClient* client;
  ObjectHandle player;
};
int GroundProbeFilter(ObjectHandle hit, void* userData) {
  const auto* c = static_cast<const ProbeContext*>(userData);
  if (hit == c->player) return 0;
  return (c->client->GetObjectFlags(hit) & FLAG_SOLID) != 0 ? 1 : 0;
}

}  // namespace

KRVector CMoveMgr::MoveTo(const KRVector& target, uint32_t flags) {
  client_->MoveObjectTo(object_, &target, flags);
  return Position();
}

bool CMoveMgr::ProbeGround(const KRVector& position, const KRVector& dims, float* rest) {
  const float cx = dims.x > 0.5f ? dims.x - 0.5f : 0.0f;
  const float cz = dims.z > 0.5f ? dims.z - 0.5f : 0.0f;
  const float offsets[9][2] = {{0, 0},   {cx, cz}, {-cx, cz}, {cx, -cz}, {-cx, -cz},
                               {cx, 0},  {-cx, 0}, {0, cz},   {0, -cz}};
  ProbeContext context{client_, object_};
  bool found = false;
  float best = 0;
  for (const auto& o : offsets) {
    IntersectQuery query;
    query.from = KRVector{position.x + o[0], position.y, position.z + o[1]};
    query.to = KRVector{query.from.x, position.y - (dims.y + kGroundProbeDepth), query.from.z};
    query.flags = 3;
    query.filter = GroundProbeFilter;
    query.userData = &context;
    IntersectInfo info;
    if (!client_->IntersectSegment(&query, &info)) continue;
    const float height = info.point.y + dims.y;
    if (!found || height > best) best = height;
    found = true;
  }
  if (found) *rest = best;
  return found;
}

void CMoveMgr::MovePlayer() {
  if (!object_ || !(frameTime_ > 0)) return;
  const KRVector start = Position();
  const KRVector dims = Dims();
  KRVector want{start.x + velocity_.x * frameTime_, start.y + velocity_.y * frameTime_,
                start.z + velocity_.z * frameTime_};
  // The headset's floor displacement is taken every tick and used only on foot, on the ground.
  float roomX = 0, roomZ = 0;
  drev::compat::TakeVrRoomscaleMove(&roomX, &roomZ);
  if (IsOnVehicle()) roomX = roomZ = 0;

  // Free: on a ladder, pulled by the zip-cord, or swimming without a jump.
  if (onLadder_ || zipActive_ || (freeSwimming_ && !jumped_)) {
    MoveTo(want);
    TryClimbOut(start, want);
    onGround_ = inAir_ = false;
    return;
  }

  // Rising: a ceiling or an edge that stopped the climb gets a second, straight try.
  if (velocity_.y > 0) {
    KRVector reached = MoveTo(want);
    if (reached.y < want.y - 0.5f) {
      reached = MoveTo(KRVector{reached.x, want.y, reached.z});
      if (reached.y < want.y - 0.5f) velocity_.y = 0;
    }
    onGround_ = false;
    if (!inAir_ && !jumped_) SendMovementEvent(MOVE_LEFT_GROUND);
    inAir_ = true;
    return;
  }

  // Falling: land where the ground comes within this tick's fall.
  if (inAir_) {
    float rest = 0;
    if (ProbeGround(start, dims, &rest) && rest >= want.y) {
      want.y = rest;
      MoveTo(want);
      velocity_.y = 0;
      onGround_ = true;
      inAir_ = false;
      SendMovementEvent(MOVE_LANDED);
      jumped_ = false;
    } else {
      MoveTo(want);
    }
    return;
  }

  // On the ground: move, then follow the ground up a step or down a drop.
  want.x += roomX;
  want.z += roomZ;
  const KRVector pos = MoveTo(want);
  float rest = 0;
  const bool found = ProbeGround(pos, dims, &rest);
  const bool trace = IsMoveTraceOn();
  if (found) {
    const float gap = rest - pos.y;
    if (trace) {
      std::fprintf(stderr, "[follow] pre=(%.2f,%.2f,%.2f) want=(%.2f,%.2f) got=(%.2f,%.2f,%.2f) rest=%.2f gap=%.2f\n",
                   start.x, start.y, start.z, want.x, want.z, pos.x, pos.y, pos.z, rest, gap);
    }
    float downLimit = kStepHeight;
    if (IsOnVehicle()) {
      const float grade = std::tan(GetVehicleFollowGrade() * kPi / 180.0f) * Horizontal(start, pos);
      downLimit = std::min(kStepHeight, std::max(GetVehicleFollowMin(), grade));
    }
    // The sweep and the probes land a few millionths off the brush faces: a step or drop of
    // exactly the limit still counts.
    if ((gap >= 0 && gap <= kStepHeight + kFollowSlack) || (gap < 0 && -gap <= downLimit + kFollowSlack)) {
      const KRVector after = MoveTo(KRVector{pos.x, rest, pos.z}, 0x100);
      if (trace) std::fprintf(stderr, "[follow]   after=(%.2f,%.2f,%.2f)\n", after.x, after.y, after.z);
      velocity_.y = 0;
      onGround_ = true;
      inAir_ = false;
      if (jumped_) SendMovementEvent(MOVE_LANDED);
      jumped_ = false;
      return;
    }
    if (gap > kStepHeight + kFollowSlack) return;  // something too high under the box: wait for the next tick
  }
  onGround_ = false;
  if (!inAir_ && !jumped_) SendMovementEvent(MOVE_LEFT_GROUND);
  inAir_ = true;
}

bool CMoveMgr::TryClimbOut(const KRVector& start, const KRVector& want) {
  const KRVector pos = Position();
  const float wanted = Horizontal(start, want);
  const float moved = Horizontal(start, pos);
  // What is left of the wanted move across.
  KRVector across{want.x - pos.x, 0, want.z - pos.z};
  if (onLadder_) {
    if (!(velocity_.y > 0) && !(controlFlags_ & MOVE_FORWARD)) return false;
    const KRVector dims = Dims();
    ObjectHandle found[kMaxContainers] = {};
    const uint32_t n = client_->FindContainersAtPoint(&pos, found, kMaxContainers);
    bool nearTop = false;
    for (uint32_t i = 0; i < n && i < kMaxContainers && !nearTop; ++i) {
      uint16_t code = 0;
      client_->GetContainerCode(found[i], &code);
      if (code != CC_LADDER) continue;
      KRVector ladderPos, ladderDims;
      client_->GetObjectPos(found[i], &ladderPos);
      client_->GetObjectDims(found[i], &ladderDims);
      nearTop = ladderPos.y + ladderDims.y <= pos.y - dims.y + kClimbOutHeight;
    }
    if (!nearTop) return false;
    if (wanted < 0.1f) {
      // Pushing against nothing: climb toward where the player looks.
      KRVector right, up, forward;
      client_->GetRotationAxes(ViewRotation(), right, up, forward);
      const float l = std::sqrt(forward.x * forward.x + forward.z * forward.z);
      if (l < 0.01f) return false;
      across = KRVector{forward.x / l * kClimbOutPush, 0, forward.z / l * kClimbOutPush};
    } else if (moved > wanted * 0.5f) {
      return false;
    }
  } else if (!surfacing_ || wanted < 0.1f || moved > wanted * 0.5f) {
    return false;
  }

  const KRVector up = MoveTo(KRVector{pos.x, pos.y + kClimbOutHeight, pos.z});
  const KRVector over = MoveTo(KRVector{up.x + across.x, up.y, up.z + across.z});
  if (Horizontal(start, over) <= moved + 0.5f) {
    MoveTo(KRVector{over.x, pos.y, over.z});
    return false;
  }
  MoveTo(KRVector{over.x, over.y - kClimbOutHeight, over.z});
  velocity_.y = 0;
  const float h = std::sqrt(velocity_.x * velocity_.x + velocity_.z * velocity_.z);
  if (h > tunables_.walkSpeed && h > 0) {
    velocity_.x *= tunables_.walkSpeed / h;
    velocity_.z *= tunables_.walkSpeed / h;
  }
  return true;
}
