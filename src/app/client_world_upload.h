#pragma once
// The renderer's part of the client world load: the sun masks (from their cache file or
// baked against the collision world) and the world's GPU upload. Runs on the thread that
// holds the GL context, with the render worker paused.
#include <string>

#include "app/app_components.h"

namespace drev::assets {
class VFS;
}
namespace drev::render {
class RenderCore;
struct SunMaskSet;
}  // namespace drev::render

namespace drev::engine {

struct SunMaskRequest {
  const AppWorldInfo* world = nullptr;
  const drev::assets::VFS* vfs = nullptr;
  std::string cache_root;  // folder the "cache/sunmask/..." path is below ("" the working folder)
  float sun_colour[3] = {0, 0, 0};
  float sun_brightness[3] = {1, 1, 1};
  float sun_direction[3] = {0, -1, 0};  // the way the sunlight travels
};

// The sun masks of a world with a bright enough static sun: its cache file when one
// matches the world file's bytes and the sun direction, else a bake (cached when the
// world name is fit for a file name). False, with an empty set, when the world gets none.
bool ObtainSunMasks(const SunMaskRequest& request, drev::render::SunMaskSet* masks);

// The world's GPU upload with the sun masks obtained before (none: the world gets none);
// true when the world is up. The world renderer is then flagged ready (fog and the world
// pass rely on it). The light-animation registry and the static world models are the
// application's steps around this call.
bool UploadClientWorld(const AppWorldInfo& world, drev::render::RenderCore& core, const drev::assets::VFS* vfs,
                       const std::string& world_archive, const drev::render::SunMaskSet* masks);

// The sun-mask request for a world from the renderer's static sun.
SunMaskRequest MakeSunMaskRequest(const AppWorldInfo& world, const drev::assets::VFS* vfs);

}  // namespace drev::engine
