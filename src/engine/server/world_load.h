#pragma once
// What world loading needs of the collision layer and the renderer. The owner installs
// the members at start-up; unset members are skipped (the server then runs without
// world-model blockers, trees or lighting, as in tests).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::assets {
struct WorldFile;
struct WorldFileModel;
}  // namespace drev::assets

namespace drev::compat {

struct KRObject;

// The outcome of one motion step with collision.
struct MotionHit {
  KRVector point;
  KRVector normal;
  ObjectHandle object = 0;  // 0 when the world was hit
  int32_t surface = -1;     // surface type of the hit texture, -1 for none
  KRVector correction;      // the velocity change that keeps the mover out of the plane
};

struct ServerWorldHooks {
  void (*clearWorldModelBlockers)() = nullptr;
  void (*addWorldModelBlocker)(KRObject* object, const drev::assets::WorldFileModel& model,
                               const KRRotation& authoredRotation) = nullptr;
  // Builds the collision (or visibility) tree of a world model; returns the tree.
  void* (*buildWorldModelTree)(const drev::assets::WorldFileModel& model) = nullptr;
  void (*releaseTree)(void* tree) = nullptr;
  // The collision layer's world-model blockers: the object and the position the blocker
  // was built at.
  void (*listWorldModelBlockers)(std::vector<std::pair<ObjectHandle, KRVector>>& out) = nullptr;
  // Whether a blocker was built for the object's slot (read in place).
  bool (*hasWorldModelBlocker)(ObjectHandle object) = nullptr;
  // One motion step over dt under the given gravity (one trace; a hit stops the mover half
  // a unit off the plane). Objects the filter refuses are not hit. True on a hit.
  bool (*stepObjectMotion)(KRObject* object, const KRVector& gravity, float dt, int gatherFlag, ObjectFilterFn filter,
                           void* user, MotionHit* hit) = nullptr;
  // Lifts an object buried under a static collision sheet onto it; true when it moved.
  bool (*unburyFromStaticSheet)(KRObject* object) = nullptr;
  // The physics step of one object over dt with the caller's physics record (its gravity).
  void (*stepObjectPhysics)(const PhysicsServices& services, ObjectHandle handle, float dt) = nullptr;
  // Renderer: the world's name, its static lights and light grid (with the world file's
  // bytes as read, which identify the world for the light-grid cache).
  void (*worldNameChanged)(const std::string& name) = nullptr;
  void (*prepareLighting)(const std::string& name, const drev::assets::WorldFile& world, const uint8_t* bytes,
                          size_t size) = nullptr;
};

ServerWorldHooks& GetServerWorldHooks();

// "Worlds\Level1" -> "Level1": backslashes become '/', a leading "worlds/" (any case) goes.
std::string NormaliseWorldName(const char* name);

}  // namespace drev::compat
