/*
 * Turns a world file's model objects into engine records and keeps them animated. Placing reads
 * each object's properties, allocates a record, starts its main animation and may register a
 * tracker for a second layer; each step then looks the records up again by handle, refreshes their
 * animation time and samples their pose. Clearing undoes the placement, and the destructor does it
 * too, so the server table must be current at destruction as well.
 */
#include "engine/world/world_boot_models.h"

#include <cstring>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {

std::string Text(const drev::assets::WorldFileObject& o, const char* name) {
  const drev::assets::WorldFileProperty* p = o.FindProperty(name);
  return p ? p->GetString() : std::string();
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The skins as the world's model list reads them: "Skin" split at ';' (at most four), then
// "Skin0".."Skin3" in their slots.
std::vector<std::string> Skins(const drev::assets::WorldFileObject& o) {
  std::vector<std::string> skins;
  const std::string list = Text(o, "Skin");
  size_t start = 0;
  // Empty pieces are dropped without using up a slot: "a;;b" fills slots 0 and 1.
  while (start <= list.size() && skins.size() < 4) {
    const size_t end = list.find(';', start);
    std::string skin = Trim(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!skin.empty()) skins.push_back(std::move(skin));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < 4; ++i) {
    const std::string skin = Trim(Text(o, ("Skin" + std::to_string(i)).c_str()));
    if (skin.empty()) continue;
    // A numbered skin replaces whatever the list put in its slot. If only "Skin2" is set, the list
    // grows to three entries and the first two stay empty.
    if (skins.size() <= i) skins.resize(i + 1);
    skins[i] = skin;
  }
  return skins;
}

bool IsModelFile(const std::string& file) {
  // The length test keeps the pointer arithmetic inside the string and rejects a bare ".abc".
  return file.size() > 4 && CompareNoCase(file.c_str() + file.size() - 4, ".abc") == 0;
}

}  // namespace

WorldBootModels::~WorldBootModels() { Clear(); }

int WorldBootModels::Place(const drev::assets::WorldFile& world) {
  ModelManager* models = GetModelManager();
  for (const drev::assets::WorldFileObject& wo : world.objects) {
    const std::string file = Text(wo, "Filename");
    if (!IsModelFile(file)) continue;
    KRVector position;
    KRRotation rotation;
    drev::assets::WorldVector v;
    // A missing or unreadable property leaves the default position or rotation in place.
    if (const auto* p = wo.FindProperty("Pos"); p && p->GetVector(&v)) position = {v.x, v.y, v.z};
    drev::assets::WorldQuaternion q;
    if (const auto* p = wo.FindProperty("Rotation"); p && p->GetRotation(&q)) rotation = {q.x, q.y, q.z, q.w};
    std::string name = Text(wo, "Name");
    const ObjectHandle handle = AllocateObject(OT_MODEL, name.c_str(), &position, &rotation);
    KRObject* o = LookupObject(handle);
    if (!o) continue;
    o->fileName = file;
    o->skins = Skins(wo);
    o->flags |= FLAG_VISIBLE | FLAG_ANIMCROSSFADE;
    Placed placed;
    placed.handle = handle;
    placed.name = name.empty() ? file : name;
    const ModelAsset* model = GetObjectModel(o);
    // The record is kept even when its model cannot be loaded: it still counts as placed, Step
    // skips it and Clear removes it.
    if (!model) {
      LogMessage(1, "[models] world-only boot: '%s' names model '%s', which cannot be loaded", placed.name.c_str(),
                 file.c_str());
    } else {
      const int32_t main = model->FindAnimation(Text(wo, "Animation").c_str());
      // An unknown or absent animation name falls back to animation 0.
      SetMainAnimation(o, handle, main < 0 ? 0 : static_cast<uint32_t>(main));
      const int32_t layer = model->FindAnimation(Text(wo, "LayerAnimation").c_str());
      const int32_t set = model->FindWeightSet(Text(wo, "LayerWeightSet").c_str());
      // A layer needs both its animation and its weight set; with either missing, only the main
      // animation plays.
      if (layer >= 0 && set >= 0) {
        // The tracker lives on the heap because it is registered by address, and placed is moved
        // into objects_ afterwards.
        placed.layer = std::make_unique<AnimTracker>();
        models->AddTracker(handle, placed.layer.get());
        placed.layer->animation = static_cast<uint32_t>(layer);
        // Stored one above the index found, so set 0 becomes 1.
        placed.layer->weightSet = static_cast<uint32_t>(set) + 1;
        placed.layer->looping = 1;
      }
    }
    objects_.push_back(std::move(placed));
  }
  if (!objects_.empty())
    LogMessage(0, "[models] world-only boot: %zu model object(s) placed without game code", objects_.size());
  return static_cast<int>(objects_.size());
}

void WorldBootModels::Step() {
  ModelManager* models = GetModelManager();
  // Reused between objects and steps to avoid allocating a buffer each time.
  thread_local std::vector<TrackerSample> samples;
  for (const Placed& p : objects_) {
    KRObject* o = LookupObject(p.handle);
    // The handle is resolved anew on each step, so a record that has since gone is skipped.
    const ModelAsset* model = o ? o->model : nullptr;
    if (!model) continue;
    // Placed while the world's clock stood at 0: the animation starts with the first step.
    if (o->mainAnim.startTime <= 0) o->mainAnim.startTime = GetGameTime();
    // The time must be refreshed before the samples and the pose are taken, or they would use the
    // previous step's.
    GetMainAnimTime(o, *model);
    models->CollectTrackerSamples(o, *model, samples);
    const std::vector<NodeTransform>& pose = models->GetServerPose(o, *model, samples);
    // Logs just the first pose that has nodes; Clear re-arms it.
    if (!saidSampled_ && !pose.empty()) {
      saidSampled_ = true;
      const uint32_t anim = o->mainAnim.animation;
      LogMessage(0, "[models] server step sampled '%s': %zu nodes, main '%s' at %.0f ms, %zu layer(s)",
                 p.name.c_str(), pose.size(), anim < model->animations.size() ? model->animations[anim].name.c_str() : "?",
                 o->mainAnim.timeMs, samples.size());
    }
  }
}

void WorldBootModels::Clear() {
  ModelManager* models = GetModelManager();
  for (Placed& p : objects_) {
    // Trackers are unregistered before objects_.clear() frees them, otherwise the manager would
    // keep a dangling address. With nothing placed the loop does nothing, so calling Clear again
    // is harmless.
    if (p.layer) models->RemoveTracker(p.layer.get());
    RemoveObjectDeferred(p.handle);
  }
  objects_.clear();
  saidSampled_ = false;
}

}  // namespace drev::compat
