/*
 * Moves a box-shaped walker through a set of collision trees, one time step per call. The
 * collision world gathers the trees with their bounds; the sweep finds the nearest hit among them,
 * the slide turns hits into motion along surfaces, and the step-up compares two slides to climb
 * ledges. The walker update combines these, horizontal motion first and vertical motion second,
 * and returns a new state without keeping any of its own. The boxes point at trees they do not
 * own, so those trees must outlive every trace.
 */
#include "engine/world/walk_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/interface/kr_math.h"

namespace drev::engine {

namespace {

// Radians, about 89 degrees: the view stops just short of straight up or down.
constexpr float kPitchLimit = 1.553343f;
constexpr float kPi = 3.14159265358979f;

// Names compare without regard to case; the first match wins, and null means that no object has
// the name.
const drev::assets::WorldFileObject* FindNamedObject(const drev::assets::WorldFile& world, const std::string& name) {
  for (const auto& object : world.objects) {
    const auto* prop = object.FindProperty("Name");
    if (prop && drev::compat::CompareNoCase(prop->GetString().c_str(), name.c_str()) == 0) return &object;
  }
  return nullptr;
}

bool Trace(const std::vector<BrushBox>& boxes, const KRVector& from, const KRVector& to, const WalkParams& p,
           TraceResult& r) {
  return TraceBrushes(boxes, from, to, p.halfExtents, r);
}

}  // namespace

BrushBox MakeBrushBox(const CollisionBsp* tree) {
  BrushBox box;
  box.tree = tree;
  // Without vertices there are no bounds to compute, so the box is made huge and the overlap test
  // in TraceBrushes does not cull it.
  if (!tree || tree->vertices.empty()) {
    box.min = {-1e30f, -1e30f, -1e30f};
    box.max = {1e30f, 1e30f, 1e30f};
    return box;
  }
  box.min = box.max = tree->vertices[0];
  for (const KRVector& v : tree->vertices) {
    box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z)};
    box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z)};
  }
  return box;
}

void WalkCollisionWorld::Clear() {
  // Boxes hold raw pointers into trees_, so both are emptied together.
  boxes_.clear();
  trees_.clear();
  names_.clear();
}

void WalkCollisionWorld::AddBox(const CollisionBsp* tree) {
  if (!tree || tree->Empty()) return;
  boxes_.push_back(MakeBrushBox(tree));
}

void WalkCollisionWorld::Rebuild(const drev::assets::WorldFile& world, const CollisionBsp* collisionTree,
                                 const CollisionBsp* visibilityTree) {
  Clear();
  AddBox(collisionTree);
  AddBox(visibilityTree);
  for (const auto& model : world.models) {
    const auto* object = FindNamedObject(world, model.name);
    if (!object) continue;
    const auto* solidProp = object->FindProperty("Solid");
    // An explicit "Solid" value decides, even for terrain; the class counts only when the property
    // is absent.
    bool solid = solidProp ? solidProp->GetBool()
                           : drev::compat::CompareNoCase(object->class_name.c_str(), "Terrain") == 0;
    if (!solid) continue;
    auto tree = std::make_unique<CollisionBsp>();
    drev::compat::BuildWorldModelBsp(*tree, model);
    names_.push_back(model.name);
    // The box keeps the tree's heap address, which stays valid when the unique_ptr moves into
    // trees_ below.
    AddBox(tree.get());
    trees_.push_back(std::move(tree));
  }
}

bool TraceBrushes(const std::vector<BrushBox>& boxes, const KRVector& from, const KRVector& to,
                  const KRVector& half, TraceResult& result) {
  bool found = false;
  // Bounds of the whole swept box, used to skip trees it cannot reach before the costlier sweep.
  KRVector lo{std::min(from.x, to.x) - half.x, std::min(from.y, to.y) - half.y, std::min(from.z, to.z) - half.z};
  KRVector hi{std::max(from.x, to.x) + half.x, std::max(from.y, to.y) + half.y, std::max(from.z, to.z) + half.z};
  for (const BrushBox& b : boxes) {
    if (!b.tree) continue;
    if (b.max.x < lo.x || b.min.x > hi.x || b.max.y < lo.y || b.min.y > hi.y || b.max.z < lo.z || b.min.z > hi.z)
      continue;
    TraceResult r;
    if (!drev::compat::BspSweepBox(from, to, half, *b.tree, r)) continue;
    // The smallest fraction is the earliest hit; on a tie the earlier box stays. result is left
    // untouched when nothing is hit.
    if (!found || r.fraction < result.fraction) {
      result = r;
      found = true;
    }
  }
  return found;
}

SlideResult MoveWithSlide(const KRVector& start, const KRVector& delta, const WalkParams& p,
                          const std::vector<BrushBox>& boxes) {
  SlideResult out;
  KRVector s = start, t = start + delta;
  TraceResult r;
  // A start inside solid is pushed out along the hit normal in half-unit steps, up to 24 units. If
  // no step gets free, s stays at the start and the loop below ends there with a hit.
  if (Trace(boxes, s, t, p, r) && r.startSolid) {
    KRVector n = r.normal;
    for (int i = 1; i <= 48; ++i) {
      KRVector c = start + n * (0.5f * i);
      TraceResult q;
      if (!Trace(boxes, c, t, p, q) || !q.startSolid) {
        s = c;
        break;
      }
    }
  }
  // Each pass moves to the contact and redirects what is left of the move; the limit of eight
  // stops endless bouncing between surfaces in a corner.
  for (int i = 0; i < 8; ++i) {
    if (!Trace(boxes, s, t, p, r)) {
      out.position = t;
      return out;
    }
    out.hit = true;
    out.normal = r.normal;
    // 0.707 is about cos 45 degrees: steeper surfaces do not count as ground.
    if (r.normal.y >= 0.707f) out.ground = true;
    if (r.startSolid) break;
    KRVector rem = t - r.point;
    // On walkable ground the leftover fall is dropped, so gravity does not turn into a slide down
    // the slope.
    if (r.normal.y >= 0.707f && rem.y < 0) rem.y = 0;
    float o = VectorDot(rem, r.normal);
    // Removes only the part heading into the surface. With rem (3, 0, 4) and normal (-1, 0, 0), o
    // is -3 and (0, 0, 4) remains.
    if (o < 0) rem = rem - r.normal * o;
    s = r.point;
    t = s + rem;
    if (VectorDot(rem, rem) < 1e-6f) break;
  }
  out.position = s;
  return out;
}

bool StepUp(const KRVector& p, const KRVector& m, const WalkParams& params, const std::vector<BrushBox>& boxes,
            float h, KRVector& stepped) {
  KRVector up = p + KRVector{0, h, 0};
  TraceResult r;
  if (Trace(boxes, p, up, params, r)) {
    // No headroom to rise into, so there is no step.
    if (r.startSolid || r.fraction <= 0.01f) return false;
    up.y = r.point.y;
  }
  SlideResult raised = MoveWithSlide(up, m, params, boxes);
  SlideResult flat = MoveWithSlide(p, m, params, boxes);
  auto hd2 = [&p](const KRVector& q) { return (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z); };
  // The raised path must get farther horizontally than the flat one, or a plain wall would count
  // as a step.
  if (!(hd2(raised.position) > hd2(flat.position) + 0.0001f)) return false;
  // Lowers by the height really gained, which a ceiling may have cut below h.
  KRVector down = raised.position - KRVector{0, up.y - p.y, 0};
  if (Trace(boxes, raised.position, down, params, r)) {
    if (r.normal.y < 0.707f) return false;
    stepped = r.point;
  } else {
    stepped = down;
  }
  return true;
}

WalkerState UpdateWalker(const WalkerState& in, const WalkerInput& input, const WalkParams& p,
                         const std::vector<BrushBox>& boxes, float dt) {
  WalkerState s = in;
  // A long frame is cut to 0.1 s, which bounds the distance covered in one update.
  dt = std::min(dt, 0.1f);
  s.yaw += input.yawDelta;
  while (s.yaw > kPi) s.yaw -= 2 * kPi;
  while (s.yaw < -kPi) s.yaw += 2 * kPi;
  s.pitch = std::clamp(s.pitch + input.pitchDelta, -kPitchLimit, kPitchLimit);
  // Turning still applies when no time has passed; the negated test also catches a NaN dt.
  if (!(dt > 0)) return s;
  float sy = std::sin(s.yaw), cy = std::cos(s.yaw);
  if (s.flyMode == 1) {
    float speed = p.flySpeed * (input.run ? p.runMultiplier : 1);
    float cp = std::cos(s.pitch), sp = std::sin(s.pitch);
    s.position.x += (cy * input.strafe + cp * sy * input.forward) * speed * dt;
    s.position.y += (-sp * input.forward + input.up) * speed * dt;
    s.position.z += (-sy * input.strafe + cp * cy * input.forward) * speed * dt;
    s.verticalSpeed = 0;
    s.onGround = false;
    return s;
  }
  bool wasOnGround = s.onGround;
  float speed = p.walkSpeed * (input.run ? p.runMultiplier : 1);
  if (input.jump && s.onGround) {
    s.verticalSpeed = p.jumpSpeed;
    s.onGround = false;
  }
  // Gravity is negative, and falling speed is capped at fallLimit.
  s.verticalSpeed = std::max(s.verticalSpeed + p.gravity * dt, -p.fallLimit);
  KRVector m{(input.forward * sy + input.strafe * cy) * speed * dt, 0,
             (input.forward * cy - input.strafe * sy) * speed * dt};
  SlideResult r = MoveWithSlide(s.position, m, p, boxes);
  // Stepping is tried only for a blocked move with horizontal input. blocked stays true even when
  // the step succeeds.
  if (r.hit && (m.x != 0 || m.z != 0)) {
    KRVector stepped;
    if (StepUp(s.position, m, p, boxes, p.stepHeight, stepped)) r.position = stepped;
  }
  s.blocked = r.hit;
  s.position = r.position;
  SlideResult v = MoveWithSlide(s.position, {0, s.verticalSpeed * dt, 0}, p, boxes);
  s.position = v.position;
  s.onGround = false;
  if (v.hit) {
    // Any vertical hit stops the motion, a ceiling as well as a floor, but only a walkable normal
    // counts as ground.
    s.verticalSpeed = 0;
    s.onGround = v.normal.y >= 0.707f;
  }
  if (s.onGround) return s;
  // Keeps a walker on the ground going down stairs and slopes by dropping it up to stepHeight. A
  // jump has positive speed here and is not pulled back.
  if (wasOnGround && s.verticalSpeed <= 0) {
    TraceResult g;
    if (TraceBrushes(boxes, s.position, s.position - KRVector{0, p.stepHeight, 0}, p.halfExtents, g) &&
        !g.startSolid && g.normal.y >= 0.707f) {
      s.position = g.point;
      s.onGround = true;
      s.verticalSpeed = 0;
    }
  }
  return s;
}

WalkerState InitWalker(const KRVector& position, const KRRotation& q) {
  WalkerState s;
  s.position = position;
  // Only the heading is taken from q; pitch starts at 0.
  s.yaw = std::atan2(2 * (q.y * q.w + q.x * q.z), 1 - 2 * (q.y * q.y + q.x * q.x));
  return s;
}

void WalkerToCamera(const WalkerState& s, const WalkParams& p, KRVector& position, KRRotation& rotation) {
  position = s.position + KRVector{0, p.eyeHeight, 0};
  float hy = s.yaw / 2, hp = s.pitch / 2;
  // The product of yaw about y and pitch about x, with pitch applied first so that the view gets
  // no roll. Positive pitch looks down.
  rotation = {std::sin(hp) * std::cos(hy), std::cos(hp) * std::sin(hy), -std::sin(hy) * std::sin(hp),
              std::cos(hp) * std::cos(hy)};
}

}  // namespace drev::engine
