/*
 * Gathers level objects, world models and light animations as specs in memory and turns them into
 * world file bytes in one step. An object starts with its name and position and grows through
 * chained setters, which append properties in call order. Bytes() copies what has been gathered
 * into a fresh WorldSpec, so more can be added and written again afterwards.
 * RegisterWorldLightAnims takes the opposite way: it parses world bytes and rebuilds the shared
 * light animation registry from them.
 */
#include "support/server/level_world_writer.h"

#include "engine/assets/light_anim_registry.h"
#include "engine/assets/world_file.h"

namespace drev::test {

LevelObjectSpec::LevelObjectSpec(const std::string& className, const std::string& name, const KRVector& pos) {
  spec_.class_name = className;
  // Must stay the first property, as AddCopy renames a copy by overwriting props[0].
  spec_.props.push_back(PropString("Name", name));
  spec_.props.push_back(PropVector("Pos", pos.x, pos.y, pos.z));
}

LevelObjectSpec& LevelObjectSpec::Text(const std::string& property, const std::string& value) {
  spec_.props.push_back(PropString(property, value));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Real(const std::string& property, float value) {
  spec_.props.push_back(PropFloat(property, value, 3));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Long(const std::string& property, int32_t value) {
  // The number passes through a float, so beyond 2^24 it can be rounded: 16777217 becomes
  // 16777216.
  spec_.props.push_back(PropFloat(property, static_cast<float>(value), 6));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Bool(const std::string& property, bool value) {
  spec_.props.push_back(PropBool(property, value));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Vector(const std::string& property, const KRVector& value) {
  spec_.props.push_back(PropVector(property, value.x, value.y, value.z, 1));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Color(const std::string& property, const KRVector& value) {
  spec_.props.push_back(PropVector(property, value.x, value.y, value.z, 2));
  return *this;
}
LevelObjectSpec& LevelObjectSpec::Rotation(const std::string& property, float pitch, float yaw, float roll) {
  spec_.props.push_back(PropRotation(property, pitch, yaw, roll));
  return *this;
}

LevelWorldWriter::LevelWorldWriter() { models_.push_back(ModelSpec{}); }

LevelObjectSpec& LevelWorldWriter::Add(const std::string& className, const std::string& name, const KRVector& pos) {
  objects_.emplace_back(className, name, pos);
  return objects_.back();
}

void LevelWorldWriter::AddCopy(const LevelObjectSpec& object, const std::string& name) {
  // This may move the vector's storage, so references from an earlier Add end here too.
  objects_.push_back(object);
  objects_.back().Spec().props[0] = PropString("Name", name);
}

void LevelWorldWriter::AddWorldModel(const std::string& name, const KRVector& min, const KRVector& max) {
  ModelSpec m;
  m.name = name;
  m.polys = {PolySpec{}};
  // Minimum, maximum, then centre: x from 0 to 10 gives a centre of 5.
  m.bounds = {min.x, min.y, min.z, max.x, max.y, max.z, (min.x + max.x) / 2, (min.y + max.y) / 2,
              (min.z + max.z) / 2};
  models_.push_back(m);
}

void LevelWorldWriter::AddLightAnim(const std::string& name, uint32_t frames) {
  LightAnimSpec a;
  a.name = name;
  a.frames = frames;
  anims_.push_back(a);
}

std::string LevelWorldWriter::Bytes() const {
  WorldSpec w;
  w.models = models_;
  // Drops any objects a default WorldSpec brings along.
  w.objects.clear();
  for (const LevelObjectSpec& o : objects_) w.objects.push_back(o.Spec());
  w.anims = anims_;
  if (box_) w.extents = *box_;
  return WriteWorldV66(w);
}

bool RegisterWorldLightAnims(const std::string& worldBytes) {
  drev::assets::WorldFile world;
  // Returning here leaves the registry as it was.
  if (!ParseWorldBytes(worldBytes, world)) return false;
  drev::assets::LightAnimRegistry::Instance().Rebuild(world);
  return true;
}

}  // namespace drev::test
