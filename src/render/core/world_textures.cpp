/*
 * Turns texture names into GL textures and remembers the results by name. ResolveModel handles a
 * model's surface textures and hands sprites to RegisterAnimatedSprite, which loads their frames;
 * detail textures and environment maps have their own entry points. All of them decode through
 * Decode and upload through Create, which also lists each new handle in the vector the caller
 * supplied. Each kind of texture has its own cache, so a hit in one says nothing about the others.
 */
#include "render/core/world_textures.h"

#include <algorithm>

#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "render/core/sprite_file.h"
#include "render/core/texture_manager.h"

namespace drev::render {
namespace {

// Matches only a lower-case ending, and a name that is nothing but ".dtx" stays whole.
std::string DropDtx(std::string name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dtx") == 0) name.resize(name.size() - 4);
  return name;
}

// Lower case, forward slashes, no ".dtx": the key of the detail and environment caches.
std::string CacheKey(const std::string& name) {
  std::string s = ForwardSlashes(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Lower-casing has to come first, because DropDtx would miss ".DTX": "Tex\Wall.DTX" becomes
  // "tex/wall".
  return DropDtx(s);
}

}  // namespace

std::string ForwardSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// One texel between the limits settles the answer, so the scan stops there. Alphas 0, 255, 0 give
// 1; all 255, all 0 or no texels give 0.
uint32_t AlphaClassOf(const uint8_t* rgba, size_t texels) {
  bool zero = false, high = false;
  for (size_t i = 0; i < texels; ++i) {
    const uint8_t a = rgba[i * 4 + 3];
    if (a >= 1 && a <= 249) return 2;
    if (a == 0) zero = true;
    else high = true;
  }
  return zero && high ? 1 : 0;
}

// A file that is in the archive but empty or undecodable does not end the search; the file system
// is still tried.
bool WorldTextureLoader::Decode(const std::string& name, drev::assets::DtxTexture* out) {
  *out = {};
  if (archive_ && archive_->IsOpen()) {
    if (const drev::assets::RezEntry* e = archive_->Find(name)) {
      const std::vector<uint8_t> bytes = archive_->Read(*e);
      if (!bytes.empty() && drev::assets::DecodeDtx(bytes, *out)) return true;
    }
  }
  *out = {};
  // The output is cleared again by now, so nothing from a failed archive decode mixes with this
  // one.
  return vfs_ && drev::assets::LoadDtx(*vfs_, name + ".dtx", *out);
}

uint32_t WorldTextureLoader::Create(const drev::assets::DtxTexture& dtx, bool generate_mips) {
  drev::engine::KeepAliveTick();
  const uint32_t t = textures_ ? textures_->CreateFromDtx(dtx, false, generate_mips) : 0;
  // Only real handles are listed; 0 means that no texture was made.
  if (t && world_textures_) world_textures_->push_back(t);
  return t;
}

// Width and height are those of the full image, with the mip bias passed along unapplied;
// ResolveModel applies it. Alpha is judged on the largest mip alone, and a texture without mips
// keeps class 0.
WorldTextureInfo WorldTextureLoader::InfoOf(const drev::assets::DtxTexture& dtx, uint32_t texture) {
  WorldTextureInfo info;
  info.texture = texture;
  info.width = dtx.width;
  info.height = dtx.height;
  info.mip_bias = dtx.mip_bias;
  if (!dtx.mips.empty())
    info.alpha_class = AlphaClassOf(dtx.mips[0].rgba.data(), dtx.mips[0].rgba.size() / 4);
  info.alpha_ref = dtx.alpha_ref;
  info.env_map = dtx.env_map;
  info.detail_texture = dtx.detail_texture;
  return info;
}

std::vector<uint8_t> WorldTextureLoader::ReadBytes(const std::string& name) {
  if (archive_ && archive_->IsOpen())
    if (const drev::assets::RezEntry* e = archive_->Find(name)) {
      std::vector<uint8_t> bytes = archive_->Read(*e);
      if (!bytes.empty()) return bytes;
    }
  return vfs_ ? vfs_->ReadFile(name) : std::vector<uint8_t>{};
}

// The result has one entry per texture name, in the same order, so a surface's texture_index also
// indexes it. Names that fail keep a default entry with texture 0 instead of being removed, which
// would shift the rest.
std::vector<ResolvedWorldTexture> WorldTextureLoader::ResolveModel(const drev::assets::WorldFileModel& model,
                                                                   int32_t version, bool sky_box) {
  std::vector<ResolvedWorldTexture> out(model.texture_names.size());
  if (!archive_ || !archive_->IsOpen()) return out;
  std::vector<uint8_t> sprite_candidate(model.texture_names.size(), 0);
  // One flagged surface is enough to have its texture name tried as a sprite. An index beyond the
  // name list is ignored.
  for (const auto& s : model.surfaces)
    if ((s.flags & 0x4000) && s.texture_index < sprite_candidate.size()) sprite_candidate[s.texture_index] = 1;

  for (size_t i = 0; i < model.texture_names.size(); ++i) {
    ResolvedWorldTexture& r = out[i];
    std::string name = ForwardSlashes(model.texture_names[i]);
    // In this version "Default" is left without a texture on purpose: it is counted, and skips
    // both the lookup and the missing-texture message.
    if (version == 70 && name == "Default") {
      ++default_untextured_;
      r.name = name;
      continue;
    }
    if (sprite_candidate[i]) {
      const std::vector<uint8_t> bytes = ReadBytes(name);
      SpriteFile sprite;
      if (!bytes.empty() && SpriteFile::Parse(bytes.data(), bytes.size(), &sprite) && !sprite.frames.empty()) {
        // The animation is registered under the sprite's own name, before name becomes that of the
        // first frame. From here on the surface is treated as using that frame, including for the
        // cache and the invisible test.
        r.animated_sprite = RegisterAnimatedSprite(name, sprite);
        name = ForwardSlashes(sprite.frames[0]);
        ++sprite_on_brush_;
      }
    }
    name = DropDtx(name);
    r.name = name;
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    r.invisible = last == "Invisible" || last == "invisible" || last == "INVISIBLE";
    if (auto it = resolved_.find(name); it != resolved_.end()) {
      r.info = it->second;
    } else {
      drev::assets::DtxTexture dtx;
      if (Decode(name, &dtx)) {
        const uint32_t t = Create(dtx, false);
        r.info = InfoOf(dtx, t);
        // Only successful decodes are remembered, so a missing name is looked up and logged again
        // for the next model that uses it.
        resolved_[name] = r.info;
      } else {
        LogMessage(1, "[world] texture '%s' missing from the game data (bsp '%s')", name.c_str(), model.name.c_str());
      }
    }
    if (r.info.texture) {
      if (sky_box) {
        r.width = static_cast<float>(r.info.width);
        r.height = static_cast<float>(r.info.height);
      } else {
        // The bias halves the size once per step, so 256 with a bias of 1 gives 128; the floor of
        // 1 keeps a small texture from reaching 0.
        r.width = static_cast<float>(std::max<uint32_t>(1, r.info.width >> r.info.mip_bias));
        r.height = static_cast<float>(std::max<uint32_t>(1, r.info.height >> r.info.mip_bias));
      }
    }
  }
  return out;
}

// Frames are kept apart from the surface textures, so a picture used as both gets two GL textures.
// A failed decode returns texture 0 and is not remembered.
WorldTextureInfo WorldTextureLoader::LoadSpriteFrame(const std::string& name) {
  if (auto it = frames_.find(name); it != frames_.end()) return it->second;
  drev::assets::DtxTexture dtx;
  if (!Decode(name, &dtx)) return {};
  const uint32_t t = Create(dtx, false);
  WorldTextureInfo info = InfoOf(dtx, t);
  frames_[name] = info;
  return info;
}

WorldTextureInfo WorldTextureLoader::LoadDetailTexture(const std::string& name) {
  const std::string key = CacheKey(name);
  auto it = details_.find(key);
  if (it == details_.end()) {
    Detail d;
    drev::assets::DtxTexture dtx;
    if (Decode(key, &dtx) && dtx.width && dtx.height) {
      d.texture = Create(dtx, true);
      if (d.texture) {
        d.width = dtx.width;
        d.height = dtx.height;
      }
    }
    // Failures are stored too, as texture 0 with size 1 by 1, so a missing detail texture is
    // searched for only once.
    it = details_.emplace(key, d).first;
  }
  WorldTextureInfo info;
  info.texture = it->second.texture;
  info.width = it->second.width;
  info.height = it->second.height;
  return info;
}

uint32_t WorldTextureLoader::LoadEnvironmentMap(const std::string& name) {
  const std::string key = CacheKey(name);
  auto it = env_maps_.find(key);
  if (it == env_maps_.end()) {
    drev::assets::DtxTexture dtx;
    const uint32_t t = Decode(key, &dtx) ? Create(dtx, false) : 0;
    // As with detail textures, a 0 is cached and the name is not tried again.
    it = env_maps_.emplace(key, t).first;
  }
  return it->second;
}

// The outcome is remembered either way, -1 included, so a second surface with the same sprite gets
// the same index and no second animation.
int32_t WorldTextureLoader::RegisterAnimatedSprite(const std::string& name, const SpriteFile& sprite) {
  if (auto it = sprite_index_.find(name); it != sprite_index_.end()) return it->second;
  int32_t result = -1;
  if (sprite.frames.size() >= 2 && sprite.frame_rate != 0 && sprites_) {
    AnimatedWorldSprite anim;
    WorldTextureInfo first;
    for (size_t i = 0; i < sprite.frames.size(); ++i) {
      const std::string frame = DropDtx(ForwardSlashes(sprite.frames[i]));
      const WorldTextureInfo info = LoadSpriteFrame(frame);
      const bool missing = info.texture == 0;
      // Frames are compared with frame 0 because texture coordinates are worked out once, from the
      // first frame's size and mip bias; a frame of another size would not fit them.
      const bool differs = i > 0 && (info.width != first.width || info.height != first.height ||
                                     info.mip_bias != first.mip_bias);
      if (missing || differs) {
        LogMessage(1, "[world] sprite '%s': frame '%s' %s \xE2\x80\x94 staying static on frame 0", name.c_str(),
                   frame.c_str(), missing ? "missing" : "dims differ");
        // One bad frame rejects the whole animation: the emptied list fails the size test below
        // and the result stays -1.
        anim.frames.clear();
        break;
      }
      if (i == 0) first = info;
      anim.frames.push_back(info.texture);
    }
    if (anim.frames.size() >= 2) {
      anim.frames_per_second = static_cast<float>(sprite.frame_rate);
      anim.current = anim.frames[0];
      sprites_->push_back(std::move(anim));
      // The index is the position in the shared list, so it holds only while earlier entries stay
      // in place.
      result = static_cast<int32_t>(sprites_->size() - 1);
    }
  }
  sprite_index_[name] = result;
  return result;
}

}  // namespace drev::render
