/*
 * Gives a model animations that live in other model files and can fit their bone offsets to the
 * receiving skeleton. Donors come through one process-wide cache guarded by a mutex, and their
 * animations are copied into the receiver. Copying demands equal node counts, because keys are
 * addressed by node index. Retargeting works in place from a given animation index on, so a caller
 * has to note the receiver's animation count before appending.
 */
#include "engine/world/donor_models.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_globals.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/model_reader.h"

namespace drev::compat {

namespace {

const char* const kDeathAnims[] = {"Cl", "ClU", "ClD"};
const char* const kSwimAnims[] = {"LSw",     "LSwF",   "LSwimForward", "LSwimBackwards", "Sw",
                                  "SwFi",    "SwDo",   "SwRe",         "URSwRe",         "URSwUn",
                                  "URSwAm",  "URSwFi", "URSwimBackwardsAm", "URSwimBackwardsFi",
                                  "URSwimFire", "URSwimAim", "SwimFire"};

struct DonorCache {
  // Held during the file read and the parse too, so a second thread asking for the same donor
  // waits and then finds the entry.
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<ModelAsset>> models;  // null: failed
};

DonorCache& Cache() {
  static DonorCache cache;
  return cache;
}

// Folds ASCII letters only and leaves slashes alone, so one path spelled with either kind of slash
// makes two cache entries.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

float Length(const KRVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// The returned pointer stays good while the map grows, since the map owns each model through a
// unique_ptr. The key holds the name but not the VFS, so the first file system asked decides the
// donor for later callers.
const ModelAsset* GetDonorModel(const drev::assets::VFS& vfs, const std::string& name) {
  DonorCache& cache = Cache();
  const std::string key = Lower(name);
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.models.find(key);
  if (it != cache.models.end()) return it->second.get();
  std::unique_ptr<ModelAsset> model;
  std::vector<uint8_t> bytes = vfs.ReadFile(name);
  if (!bytes.empty()) {
    model = std::make_unique<ModelAsset>();
    ModelReadReport report;
    if (!ParseModelFile(bytes.data(), bytes.size(), *model, &report)) model.reset();
    LogModelReadReport(name.c_str(), report);
  }
  const ModelAsset* result = model.get();
  cache.models.emplace(key, std::move(model));
  return result;
}

void AppendDonorAnims(ModelAsset& receiver, const ModelAsset& donor) {
  if (receiver.nodeCount != donor.nodeCount) return;
  receiver.animations.insert(receiver.animations.end(), donor.animations.begin(), donor.animations.end());
}

void AppendNamedAnims(ModelAsset& receiver, const ModelAsset& donor, std::span<const char* const> names) {
  if (receiver.nodeCount != donor.nodeCount) return;
  for (const char* name : names) {
    // The receiver's own animation wins, and a name listed twice is added once, because the second
    // pass finds the copy.
    if (receiver.FindAnimation(name) >= 0) continue;
    const int32_t i = donor.FindAnimation(name);
    if (i >= 0) receiver.animations.push_back(donor.animations[i]);
  }
}

bool IsPlayerModelPath(const char* name) {
  if (!name) return false;
  std::string s = Lower(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  const size_t slash = s.rfind('/');
  const std::string file = slash == std::string::npos ? s : s.substr(slash + 1);
  // Twelve is the 7 characters of the prefix, the 4 of the suffix and at least one between:
  // player_.abc has 11 and is refused.
  return file.size() >= 12 && file.compare(0, 7, "player_") == 0 && file.compare(file.size() - 4, 4, ".abc") == 0;
}

void AppendChildModelAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver) {
  if (receiver.childModelNames.empty() || !name) return;
  const std::string file = name;
  const size_t cut = file.find_last_of("/\\");
  const std::string directory = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  const std::vector<std::string> children = receiver.childModelNames;
  for (const std::string& child : children) {
    const ModelAsset* donor = GetDonorModel(vfs, directory + child);
    if (!donor) donor = GetDonorModel(vfs, child);
    if (donor) AppendDonorAnims(receiver, *donor);
  }
}

void AddDeathDonorAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver) {
  if (!IsPlayerModelPath(name)) return;
  if (const ModelAsset* donor = GetDonorModel(vfs, kDeathDonorModel)) AppendNamedAnims(receiver, *donor, kDeathAnims);
}

void AddSwimDonorAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver) {
  if (!IsPlayerModelPath(name)) return;
  if (const ModelAsset* donor = GetDonorModel(vfs, kSwimDonorModel)) AppendNamedAnims(receiver, *donor, kSwimAnims);
}

bool RetargetSharedEnabled() {
  static const bool on = [] {
    bool value = drev::engine::EnvFirstCharOne("VORLEN_RETARGET_SHARED");
    if (value) LogMessage(0, "VORLEN_RETARGET_SHARED=1: keyframe retarget of shared anims (F479 diag)");
    return value;
  }();
  return on;
}

// The first pass finds nodes whose translation length stays steady, the second scales their keys.
// They cannot be merged, because a node that stretches in one animation is left alone in all of
// them.
void RetargetSharedAnims(ModelAsset& model, size_t first) {
  const size_t n = model.nodeCount;
  if (n == 0 || first >= model.animations.size()) return;
  const std::vector<int32_t> parents = ComputeNodeParents(model);
  std::vector<float> bone(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    if (parents[i] < 0) continue;
    const float* c = model.nodes[i].bind;
    const float* p = model.nodes[parents[i]].bind;
    // A node without a parent keeps length 0 and is skipped by the scaling pass.
    bone[i] = Length({c[3] - p[3], c[7] - p[7], c[11] - p[11]});
  }
  std::vector<uint8_t> candidate(n, 1);
  candidate[0] = 0;
  for (size_t a = first; a < model.animations.size() && n > 1; ++a) {
    const ModelAnim& anim = model.animations[a];
    if (anim.keyframeCount == 0 || anim.keys.empty()) continue;
    for (size_t j = 1; j < n; ++j) {
      if (!candidate[j]) continue;
      float lo = INFINITY, hi = -INFINITY;
      for (uint32_t k = 0; k < anim.keyframeCount; ++k) {
        if (const NodeTransform* key = anim.Key(static_cast<uint32_t>(j), k)) {
          const float l = Length(key->position);
          lo = std::min(lo, l);
          hi = std::max(hi, l);
        }
      }
      // The spread is measured within one animation. If no key was found, it is minus infinity and
      // the node remains a candidate.
      if (hi - lo > 2.0f) candidate[j] = 0;
    }
  }
  for (size_t a = first; a < model.animations.size(); ++a) {
    ModelAnim& anim = model.animations[a];
    if (anim.keyframeCount == 0 || anim.keys.empty()) continue;
    for (size_t j = 1; j < n; ++j) {
      if (!candidate[j] || !(bone[j] > 0.001f) || !std::isfinite(bone[j])) continue;
      for (uint32_t k = 0; k < anim.keyframeCount; ++k) {
        const size_t at = j * anim.keyframeCount + k;
        if (at >= anim.keys.size()) break;
        KRVector& p = anim.keys[at].position;
        const float f = Length(p);
        if (!(f > 0.001f)) continue;
        const float g = bone[j] / f;
        // Example: a bone of 10 and a key of length 8 give g = 1.25, so (0, 8, 0) becomes (0, 10,
        // 0). A key of length 1 would need a factor of 10, beyond the limit of 5, and stays as it
        // is.
        if (std::isfinite(g) && g >= 0.2f && g <= 5.0f) p = {p.x * g, p.y * g, p.z * g};
      }
    }
  }
}

void ResetDonorCacheForTest() {
  DonorCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Pointers handed out by GetDonorModel dangle after this.
  cache.models.clear();
}

}  // namespace drev::compat
