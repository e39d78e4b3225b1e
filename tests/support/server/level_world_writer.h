#pragma once
// Worlds of level objects for the level-object tests: each object is written as the world
// file holds it, so the engine creates it "from the world file" (create kind 1) with typed
// properties; world models by name and extent (a DemoSkyWorldModel's model, a debris
// brush) and light animations by name (a keyframed light's "<name>_KL") go beside them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "support/assets/world_writer.h"

namespace drev::test {

// One level object: its class, "Name", "Pos" and further typed properties in order.
class LevelObjectSpec {
 public:
  LevelObjectSpec(const std::string& className, const std::string& name, const KRVector& pos = {});

  LevelObjectSpec& Text(const std::string& property, const std::string& value);
  LevelObjectSpec& Real(const std::string& property, float value);
  LevelObjectSpec& Long(const std::string& property, int32_t value);
  LevelObjectSpec& Bool(const std::string& property, bool value);
  LevelObjectSpec& Vector(const std::string& property, const KRVector& value);
  LevelObjectSpec& Color(const std::string& property, const KRVector& value);  // 0-255
  // Pitch, yaw and roll in radians.
  LevelObjectSpec& Rotation(const std::string& property, float pitch, float yaw, float roll);

  const ObjectSpec& Spec() const { return spec_; }
  ObjectSpec& Spec() { return spec_; }

 private:
  ObjectSpec spec_;
};

class LevelWorldWriter {
 public:
  // The world model of the level itself (the collision tree) comes first.
  LevelWorldWriter();

  // The spec stays valid until the next Add.
  LevelObjectSpec& Add(const std::string& className, const std::string& name, const KRVector& pos = {});
  // A copy of an object under a new name: many objects with one property record.
  void AddCopy(const LevelObjectSpec& object, const std::string& name);
  // A world model of that name spanning min..max (its authored position is the centre).
  void AddWorldModel(const std::string& name, const KRVector& min, const KRVector& max);
  // A light animation of that name with the frame count.
  void AddLightAnim(const std::string& name, uint32_t frames = 2);
  // The world's box (the file header's extents); the writer's small default box otherwise.
  // A level laid out beyond the default needs it: a player outside the box is outside the
  // world.
  void SetWorldBox(const KRVector& min, const KRVector& max) { box_ = {min.x, min.y, min.z, max.x, max.y, max.z}; }

  size_t ObjectCount() const { return objects_.size(); }
  // The world file (version 66).
  std::string Bytes() const;

 private:
  std::vector<LevelObjectSpec> objects_;
  std::vector<ModelSpec> models_;
  std::vector<LightAnimSpec> anims_;
  std::optional<std::array<float, 6>> box_;
};

// Registers the light animations of world bytes as the client world load does, so that
// the server's light-animation lookups find them. False when the bytes do not parse.
bool RegisterWorldLightAnims(const std::string& worldBytes);

}  // namespace drev::test
