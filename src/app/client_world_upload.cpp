/*
 * Decides whether a world gets sun masks, finds or bakes them, and puts the world on the GPU.
 * MakeSunMaskRequest fills a request from the static sun, ObtainSunMasks turns it into a mask set,
 * and UploadClientWorld passes that set to the world renderer. The request holds plain pointers to
 * the world info and the VFS, so both must outlive it. The info's world file and trees are cast
 * back here to fixed types, which whoever fills the info has to match.
 */
#include "app/client_world_upload.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/base/log.h"
#include "app/base/user_path.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"
#include "render/core/render_core.h"
#include "render/core/sun_masks.h"
#include "render/core/world_renderer.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool ObtainSunMasks(const SunMaskRequest& r, drev::render::SunMaskSet* masks) {
  masks->Clear();
  const AppWorldInfo* info = r.world;
  // Mean over the channels of colour times brightness: colour (0.3, 0.3, 0) at brightness 1 gives
  // 0.2. A request left at its default black sun gives 0 and gets no masks.
  const float strength = (r.sun_colour[0] * r.sun_brightness[0] + r.sun_colour[1] * r.sun_brightness[1] +
                          r.sun_colour[2] * r.sun_brightness[2]) /
                         3.0f;
  // The negated comparison also turns away a NaN strength, which a plain <= 0.02f would let
  // through.
  if (!info || !info->world_file || !(strength > 0.02f) || info->name.empty() || !r.vfs) return false;
  const std::vector<uint8_t> bytes = r.vfs->ReadFile("WORLDS/" + info->name + ".dat");
  if (bytes.empty()) return false;
  // Only the file's bytes and the direction enter the key; a change of sun colour or brightness
  // alone leads to the same cache file.
  const uint64_t key = drev::render::SunMaskCacheKey(bytes.data(), bytes.size(), r.sun_direction);
  // The world name reaches the file name only through the application's sanitiser; a
  // refused name bakes without a cache file.
  const std::string relative = SunMaskCachePath(info->name, key);
  const std::string path = relative.empty() ? std::string()
                                            : (r.cache_root.empty() ? relative
                                                                    : (std::filesystem::path(r.cache_root) / relative)
                                                                          .string());
  std::string why;
  if (!path.empty() && drev::render::LoadSunMaskCache(path, masks, &why)) {
    LogMessage(0, "[sun] mask cache HIT %s (%zu polys)", path.c_str(), masks->masks.size());
    return true;
  }
  if (!why.empty()) LogMessage(0, "[sun] mask cache %s %s - baking again", path.c_str(), why.c_str());
  // A cache hit needs no collision tree, so its absence matters only from here on.
  const auto* collision = static_cast<const drev::compat::CollisionBsp*>(info->collision_tree);
  if (!collision) return false;
  const auto& world = *static_cast<const drev::assets::WorldFile*>(info->world_file);
  // Index 0 stays the choice when no model is called PhysicsBSP.
  size_t model = 0;
  for (size_t i = 0; i < world.models.size(); ++i)
    if (world.models[i].name == "PhysicsBSP") {
      model = i;
      break;
    }
  drev::compat::WorldProbe probe;
  probe.first = collision;
  probe.second = static_cast<const drev::compat::CollisionBsp*>(info->visibility_tree);
  probe.boundsMin = {world.world_min.x, world.world_min.y, world.world_min.z};
  probe.boundsMax = {world.world_max.x, world.world_max.y, world.world_max.z};
  probe.direction = {r.sun_direction[0], r.sun_direction[1], r.sun_direction[2]};
  const double t0 = NowMs();
  drev::render::BakeSunMasks(world, model, probe, masks);
  LogMessage(0, "[sun] mask BAKED %s: sky=%u nohit=%u blocked=%u ms=%.0f",
             path.empty() ? "(no cache: the world name is not fit for a file name)" : path.c_str(), masks->sky,
             masks->no_hit, masks->blocked, NowMs() - t0);
  // An empty bake is neither saved nor reported as success, so a later request bakes again.
  if (masks->masks.empty()) return false;
  if (!path.empty()) {
    std::error_code ec;
    // The error_code overload reports a failure without throwing. A cache that cannot be written
    // is only logged; the baked masks are still returned.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!drev::render::SaveSunMaskCache(path, *masks)) LogMessage(1, "[sun] mask cache write FAILED %s", path.c_str());
  }
  return true;
}

SunMaskRequest MakeSunMaskRequest(const AppWorldInfo& world, const drev::assets::VFS* vfs) {
  SunMaskRequest request;
  request.world = &world;
  request.vfs = vfs;
  request.cache_root = MakeUserPath("");
  GetStaticSunColor(request.sun_colour);
  GetStaticSunBrightness(request.sun_brightness);
  GetStaticSunDirection(request.sun_direction);
  return request;
}

bool UploadClientWorld(const AppWorldInfo& info, drev::render::RenderCore& core, const drev::assets::VFS* vfs,
                       const std::string& world_archive, const drev::render::SunMaskSet* masks) {
  const auto* world = static_cast<const drev::assets::WorldFile*>(info.world_file);
  drev::render::WorldRenderer& renderer = core.World();
  if (!world) {
    // An info without a world file also drops whatever world the renderer held.
    renderer.ReleaseWorld();
    return false;
  }
  // An empty set is passed on as null, the same as no set.
  const bool have_masks = masks && !masks->masks.empty();
  const bool ok = renderer.LoadWorld(*world, &core.Textures(), world_archive.empty() ? nullptr : world_archive.c_str(),
                                     vfs, have_masks ? masks : nullptr);
  if (ok) renderer.SetWorldReady(true);
  return ok;
}

}  // namespace drev::engine
