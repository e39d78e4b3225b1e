/*
 * Turns a world file's sun and light objects into a light set that is not changed once published,
 * and hands it out through a shared pointer. CaptureWorldLights builds the next set and swaps it
 * in; the getters copy from the set that is current when they are called. The frame's dynamic
 * lights are a separate list without a lock, which is why one thread must both set and read it.
 */
#include "render/frame/world_lights.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/assets/world_file.h"

namespace drev::engine {
namespace {

using drev::assets::WorldFile;
using drev::assets::WorldFileObject;
using drev::assets::WorldFileProperty;

// Guards the pointer and not the set's contents: the set is const, so a reader that has its own
// shared pointer needs no lock to walk the lists.
std::mutex g_mutex;
std::shared_ptr<const WorldLightSet> g_current;
std::vector<ModelLight> g_frame_dynamic;  // drawing thread only

// Gives the quaternion's rotated +Z axis and expects unit length. No rotation gives (0, 0, 1); a
// quarter turn about Y, with y = w = 0.7071, gives (1, 0, 0).
void RotateForward(const drev::assets::WorldQuaternion& q, float out[3]) {
  out[0] = 2 * (q.x * q.z + q.y * q.w);
  out[1] = 2 * (q.y * q.z - q.x * q.w);
  out[2] = 1 - 2 * (q.x * q.x + q.y * q.y);
}

template <typename T>
int CopyFirst(const std::vector<T>& list, T* out, int n) {
  if (!out || n <= 0) return 0;
  const int count = std::min(n, static_cast<int>(list.size()));
  std::copy_n(list.begin(), count, out);
  return count;
}

}  // namespace

int IsGridLightClass(const WorldFileObject& object) {
  const std::string& c = object.class_name;
  if (c != "Light" && c != "DirLight" && c != "ObjectLight") return 0;
  // Both flags count as true when the object lacks them, so a light without either property is
  // class 2. LightObjects = false gives 1 whatever the other flag says.
  bool light_objects = true, fast = true;
  for (const WorldFileProperty& p : object.properties) {
    if (p.type != drev::assets::kPropBool) continue;
    if (p.name == "LightObjects") light_objects = p.GetBool();
    if (p.name == "FastLightObjects") fast = p.GetBool();
  }
  if (!light_objects) return 1;
  return fast ? 2 : 3;
}

WorldLightSet BuildWorldLightSet(const WorldFile& world) {
  WorldLightSet set;
  for (const WorldFileObject& o : world.objects) {
    if (o.class_name != "StaticSunLight") continue;
    drev::assets::WorldVector v;
    if (const WorldFileProperty* p = o.FindProperty("InnerColor"); p && p->GetVector(&v)) {
      set.sunColour[0] = v.x / 255.0f;
      set.sunColour[1] = v.y / 255.0f;
      set.sunColour[2] = v.z / 255.0f;
    }
    drev::assets::WorldQuaternion q;
    if (const WorldFileProperty* p = o.FindProperty("Rotation"); p && p->GetRotation(&q)) RotateForward(q, set.sunDirection);
    if (const WorldFileProperty* p = o.FindProperty("BrightScale")) {
      const float b = p->GetReal();
      set.sunBrightness[0] = set.sunBrightness[1] = set.sunBrightness[2] = b;
    }
    // Stops at the first sun even if some of its properties were missing; those keep the set's
    // defaults.
    break;
  }

  for (const WorldFileObject& o : world.objects) {
    const int c = IsGridLightClass(o);
    if (c == 0) continue;
    const bool directional = o.class_name == "DirLight";
    drev::assets::WorldVector pos;
    const WorldFileProperty* pos_prop = o.FindProperty("Pos");
    if (!pos_prop || !pos_prop->GetVector(&pos)) continue;
    const WorldFileProperty* radius_prop = o.FindProperty("LightRadius");
    const float radius = radius_prop ? radius_prop->GetReal() : 0.0f;
    // Written as a negated test so that a NaN radius is skipped together with zero and negative
    // ones.
    if (!(radius > 0.0f)) continue;
    drev::assets::WorldVector colour{255, 255, 255};
    if (const WorldFileProperty* p = o.FindProperty(directional ? "InnerColor" : "LightColor")) {
      drev::assets::WorldVector v;
      if (p->GetVector(&v)) colour = v;
    }
    float bright = 1.0f;
    if (const WorldFileProperty* p = o.FindProperty("BrightScale")) bright = p->GetReal();

    WorldLightRecord r;
    r.position[0] = pos.x;
    r.position[1] = pos.y;
    r.position[2] = pos.z;
    r.radius = radius;
    // Colours go from 0..255 to 0..1 and are then scaled without a clamp: 255 with a brightness of
    // 2 becomes 2.0.
    r.r = colour.x / 255.0f * bright;
    r.g = colour.y / 255.0f * bright;
    r.b = colour.z / 255.0f * bright;
    // The size before the push is the record's own index. Lights skipped above use up no id, so
    // ids run without gaps.
    r.id = static_cast<uint32_t>(set.worldLights.size());
    drev::assets::WorldQuaternion q;
    const WorldFileProperty* rotation = directional ? o.FindProperty("Rotation") : nullptr;
    // A DirLight whose rotation is missing or unreadable stays an omni light with the default
    // direction.
    const bool spot = rotation && rotation->GetRotation(&q);
    if (spot) {
      r.kind = 1;
      RotateForward(q, r.direction);
      const WorldFileProperty* fov = o.FindProperty("FOV");
      r.coneAngle = fov ? fov->GetReal() : 50.0f;
    }
    set.worldLights.push_back(r);
    // Class 3 lights go into both lists; classes 1 and 2 stay in the world list alone.
    if (c == 3) {
      ModelLight m;
      std::copy_n(r.position, 3, m.position);
      m.radius = r.radius;
      m.r = r.r;
      m.g = r.g;
      m.b = r.b;
      std::copy_n(r.direction, 3, m.direction);
      // The file gives the full cone angle in degrees, so dividing by 360 yields half of it in
      // radians: 60 degrees becomes cos(30) = 0.866. An omni light gets -1, the cosine of 180
      // degrees, which no direction falls below.
      m.coneCos = spot ? std::cos(r.coneAngle * 3.14159265358979f / 360.0f) : -1.0f;
      set.modelLights.push_back(m);
    }
  }
  return set;
}

void CaptureWorldLights(const WorldFile* world) {
  // The set is built before the lock is taken, so readers wait for a pointer swap and not for the
  // parsing.
  std::shared_ptr<const WorldLightSet> next =
      std::make_shared<const WorldLightSet>(world ? BuildWorldLightSet(*world) : WorldLightSet{});
  std::lock_guard<std::mutex> lock(g_mutex);
  g_current = std::move(next);
}

std::shared_ptr<const WorldLightSet> CurrentWorldLights() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Creates a default set on first use, so callers can dereference the result without a null
  // check.
  if (!g_current) g_current = std::make_shared<const WorldLightSet>();
  return g_current;
}

void GetStaticSunColor(float out[3]) {
  if (out) std::copy_n(CurrentWorldLights()->sunColour, 3, out);
}
void GetStaticSunDirection(float out[3]) {
  if (out) std::copy_n(CurrentWorldLights()->sunDirection, 3, out);
}
void GetStaticSunBrightness(float out[3]) {
  if (out) std::copy_n(CurrentWorldLights()->sunBrightness, 3, out);
}
// The temporary shared pointer lives until the end of the full expression, so a world load during
// the copy can't free the list.
int GetWorldLights(ModelLight* out, int n) { return CopyFirst(CurrentWorldLights()->modelLights, out, n); }
int GetWorldSpotLights(WorldLightRecord* out, int n) { return CopyFirst(CurrentWorldLights()->worldLights, out, n); }

int GetFrameDynamicLights(ModelLight* out, int n) { return CopyFirst(g_frame_dynamic, out, n); }
void SetFrameDynamicLights(const ModelLight* lights, int count) {
  if (!lights || count <= 0) {
    g_frame_dynamic.clear();
    return;
  }
  // Copies the lights, so the caller's array may be a local one, as it is in the world pass.
  g_frame_dynamic.assign(lights, lights + count);
}

}  // namespace drev::engine
