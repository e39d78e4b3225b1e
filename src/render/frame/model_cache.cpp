/*
 * Turns model and skin names into ready renderers and keeps every result, good or bad, in three
 * maps. GetRenderer looks up the combined key and on a miss lets BuildRenderer fetch the model
 * with LoadModel and each skin with GetSkin, so renderers with different skin lists still share
 * models and textures. Renderers and models are held through pointers, and the maps keep their
 * elements in place as they grow, so what is handed out stays valid until Destroy, which empties
 * all three maps.
 */
#include "render/frame/model_cache.h"

#include <algorithm>
#include <cctype>

#include "app/base/log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "engine/world/model_asset.h"
#include "engine/world/model_reader.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/sprite_file.h"
#include "render/core/texture_manager.h"

namespace drev::engine {

namespace {

std::string SlashForm(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string KeyForm(std::string_view s) {
  std::string out = SlashForm(s);
  // tolower is undefined for negative values other than EOF, hence the cast: a char above 127 may
  // be negative.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// KeyForm appended to `out`, character by character.
void AppendKeyForm(std::string& out, std::string_view s) {
  // Appends in place and so spares the temporary string KeyForm would make.
  for (char c : s) out += c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EndsWithSpr(const std::string& name) {
  // A name that is nothing but ".spr" does not count as a sprite.
  if (name.size() <= 4) return false;
  std::string tail = KeyForm(std::string_view(name).substr(name.size() - 4));
  return tail == ".spr";
}

// The maker's byte count grows by what each creation records.
class ByteMeter {
 public:
  explicit ByteMeter(const TextureMaker& t) : textures_(t), start_(t.Bytes()) {}
  // The total can also shrink; the test keeps the unsigned difference from wrapping round to a
  // huge count.
  uint64_t Added() const { return textures_.Bytes() > start_ ? textures_.Bytes() - start_ : 0; }

 private:
  const TextureMaker& textures_;
  uint64_t start_;
};

}  // namespace

std::string ModelCacheModelKey(std::string_view path) { return KeyForm(path); }
std::string ModelCacheSkinKey(std::string_view name) { return KeyForm(name); }

std::string ModelCacheRendererKey(std::string_view model_path, const std::vector<std::string>& skins) {
  std::string key;
  ModelCacheRendererKeyInto(key, model_path, skins);
  return key;
}

void ModelCacheRendererKeyInto(std::string& key, std::string_view model_path, const std::vector<std::string>& skins) {
  key.clear();
  AppendKeyForm(key, model_path);
  // An empty skin still adds its "|", so slot positions stay part of the key: "M\A" with skins
  // "S.dtx" and "" gives "m/a|s.dtx|", a different key from the same model with "S.dtx" alone.
  for (const std::string& s : skins) {
    key += '|';
    AppendKeyForm(key, s);
  }
}

std::string DeriveHeadSkinName(std::string_view first_skin) {
  const std::string name = SlashForm(first_skin);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  return name.substr(0, dot) + "_head" + name.substr(dot);
}

// Only references are kept, so the texture maker and the file system must outlive the cache.
ModelCache::ModelCache(TextureMaker& textures, const drev::assets::VFS& vfs)
    : textures_(textures), vfs_(vfs) {}

ModelCache::~ModelCache() {
  if (!renderers_.empty() || !skins_.empty() || !models_.empty()) Destroy();
}

const ModelAsset* ModelCache::LoadModel(const char* path) {
  if (!path || !*path) return nullptr;
  const std::string key = ModelCacheModelKey(path);
  // Spellings that differ in case or slashes share one entry, and a stored null answers for a
  // failed load without touching the file again.
  if (auto it = models_.find(key); it != models_.end()) return it->second.get();
  const std::string load = SlashForm(path);
  auto asset = std::make_unique<ModelAsset>();
  if (!drev::compat::LoadModelFile(vfs_, load.c_str(), *asset)) {
    LogMessage(1, "ModelCache: failed to load model '%s'", load.c_str());
    models_.emplace(key, nullptr);
    return nullptr;
  }
  // Taken before the move; the asset itself stays where it is on the heap.
  const ModelAsset* result = asset.get();
  models_.emplace(key, std::move(asset));
  return result;
}

const ModelSkin& ModelCache::GetSkin(const char* name_or_null) {
  const char* name = name_or_null ? name_or_null : "";
  // Creates the entry on first request. References to elements of an unordered_map survive later
  // insertions, so callers may hold this one until Destroy.
  ModelSkin& skin = skins_[ModelCacheSkinKey(name)];
  if (skin.attempted) return skin;
  // Set before loading, so each early return below leaves a remembered failure.
  skin.attempted = true;
  drev::render::AssertRenderThread("ModelCache::GetSkin");
  // However the load ends, the texture records' room for first loads in play is whole again
  // after it: a level's skins (at its entry, or its warm-up's precache) do not use it up, and
  // a skin first loaded in play allocates anyway.
  struct KeepRoom {
    TextureMaker& textures;
    ~KeepRoom() { textures.KeepRoomFor(drev::render::TextureManager::kRoomInPlay); }
  } keep_room{textures_};
  const ByteMeter meter(textures_);
  std::string load = SlashForm(name);

  if (EndsWithSpr(load)) {
    const std::vector<uint8_t> bytes = vfs_.ReadFile(load);
    drev::render::SpriteFile sprite;
    if (bytes.empty() || !drev::render::SpriteFile::Parse(bytes.data(), bytes.size(), &sprite)) {
      LogMessage(1, "ModelCache: sprite skin '%s' unreadable \xE2\x80\x94 model draws magenta", load.c_str());
      // No texture has been made at this point, so gpuBytes rightly stays 0.
      return skin;
    }
    for (const std::string& frame : sprite.frames) {
      drev::assets::DtxTexture dtx;
      // A frame that fails to load is left out, so spriteFrames can be shorter than the sprite's
      // own list.
      if (!drev::assets::LoadDtx(vfs_, SlashForm(frame), dtx)) continue;
      if (const uint32_t t = textures_.FromDtx(dtx, false, false)) skin.spriteFrames.push_back(t);
    }
    // The first frame goes on through the ordinary path: it becomes the main texture and supplies
    // the alpha reference, translucency and detail of the whole skin.
    load = SlashForm(sprite.frames.front());
  }

  drev::assets::DtxTexture dtx;
  if (!drev::assets::LoadDtx(vfs_, load, dtx)) {
    LogMessage(1, "ModelCache: skin '%s' failed to load \xE2\x80\x94 model draws magenta", load.c_str());
    // Sprite frames may already have been uploaded, so their bytes are recorded even though the
    // main texture failed.
    skin.gpuBytes = meter.Added();
    return skin;
  }
  skin.texture = textures_.FromDtx(dtx, false, false);
  skin.alphaRef = dtx.alpha_ref;

  skin.translucent = false;
  if ((dtx.flags & 1u) == 0 && !dtx.mips.empty() && !dtx.mips[0].rgba.empty()) {
    const std::vector<uint8_t>& rgba = dtx.mips[0].rgba;
    bool opaque = false, partial = false;
    // Starts at 3 and steps by 4 to read only alpha. Alphas 0, 128, 200 make the skin translucent;
    // 0, 128, 255 do not, because of the opaque texel, and neither do zeros alone.
    for (size_t i = 3; i < rgba.size(); i += 4) {
      opaque = opaque || rgba[i] == 255;
      partial = partial || (rgba[i] != 0 && rgba[i] != 255);
    }
    skin.translucent = !opaque && partial;
  }

  const drev::assets::TextureStateRecord& state = dtx.normal_state;
  if (state.name[0] && state.feature_flags == 0 && (state.select_arg_marker || state.fog_off_marker)) {
    skin.switches.unlit = state.select_arg_marker;
    skin.switches.noFog = state.fog_off_marker;
  }

  if (!dtx.detail_texture.empty()) {
    drev::assets::DtxTexture detail;
    // The size test also guards the divisions below: a 256 wide skin with a 64 wide detail texture
    // gets scaleU 4.
    if (drev::assets::LoadDtx(vfs_, SlashForm(dtx.detail_texture), detail) && detail.width && detail.height) {
      skin.detail.texture = textures_.FromDtx(detail, false, true);
      skin.detail.scaleU = static_cast<float>(dtx.width) / static_cast<float>(detail.width);
      skin.detail.scaleV = static_cast<float>(dtx.height) / static_cast<float>(detail.height);
    }
  }
  skin.gpuBytes = meter.Added();
  return skin;
}

bool ModelCache::PrecacheTexture(const char* name) {
  if (!name || !*name) return false;
  return GetSkin(name).texture != 0;
}

ModelRenderer* ModelCache::GetRenderer(const char* model_path, const std::vector<std::string>& skins,
                                       const ModelAsset** asset) {
  if (asset) *asset = nullptr;
  if (!model_path || !*model_path) return nullptr;
  // The key is built in kept storage: a model that stays missing is asked for every frame.
  std::string& key = key_;
  ModelCacheRendererKeyInto(key, model_path, skins);
  auto it = renderers_.find(key);
  ModelCacheEntry& entry = it != renderers_.end() ? it->second : BuildRenderer(key, model_path, skins);
  // The asset can be set while the renderer is null: the model loaded but its renderer failed to
  // build.
  if (asset) *asset = entry.asset;
  return entry.renderer.get();
}

ModelCacheEntry& ModelCache::BuildRenderer(const std::string& key, const char* model_path,
                                           const std::vector<std::string>& skins) {
  // The map copies the key, so GetRenderer may overwrite its kept string on the next call.
  ModelCacheEntry& entry = renderers_[key];
  if (entry.attempted) return entry;
  entry.attempted = true;
  const ModelAsset* asset = LoadModel(model_path);
  if (!asset) return entry;
  entry.asset = asset;

  // At least two slots, so that slot 1 exists for the derived head skin even when one skin or none
  // is given.
  const size_t slots = std::max<size_t>(skins.size(), 2);
  entry.skinTextures.assign(slots, 0);
  std::vector<int32_t> alpha(slots, -1);
  std::vector<uint8_t> translucent(slots, 0);
  std::vector<ModelDetailRecord> details(slots);
  std::vector<ModelTextureSwitches> switches(slots);
  std::vector<const std::vector<uint32_t>*> frames(slots, nullptr);
  auto fill = [&](size_t i, const ModelSkin& skin) {
    entry.skinTextures[i] = skin.texture;
    alpha[i] = skin.alphaRef;
    translucent[i] = skin.translucent ? 1 : 0;
    details[i] = skin.detail;
    switches[i] = skin.switches;
    // Points into the entry in skins_; later GetSkin calls in this function may grow the map but
    // do not move the entry.
    frames[i] = &skin.spriteFrames;
  };
  for (size_t i = 0; i < skins.size(); ++i)
    if (!skins[i].empty()) fill(i, GetSkin(skins[i].c_str()));

  if ((skins.size() < 2 || skins[1].empty()) && !skins.empty() && !skins[0].empty()) {
    const std::string head = DeriveHeadSkinName(skins[0]);
    // The existence check comes first because GetSkin would log and remember a failure for each
    // model that simply has no head skin.
    if (!head.empty() && vfs_.Exists(head)) fill(1, GetSkin(head.c_str()));
  }

  for (const drev::compat::ModelPiece& piece : asset->pieces)
    if (piece.texture >= slots)
      LogMessage(1, "[F1109] '%s' piece '%s' wants texture %u but only %zu skin slots exist \xE2\x80\x94 draws magenta",
                 model_path, piece.name.c_str(), static_cast<unsigned>(piece.texture), slots);

  ModelSkinSlots args;
  // This list lives on in the entry, whereas the other arrays are locals that end with this
  // function.
  args.textures = entry.skinTextures.data();
  args.slotCount = static_cast<int>(slots);
  args.alphaRefs = alpha.data();
  args.translucent = translucent.data();
  args.details = details.data();
  args.switches = switches.data();
  auto renderer = std::make_unique<ModelRenderer>();
  if (!renderer->Build(*asset, args)) {
    LogMessage(1, "ModelCache: failed to create renderer for '%s'", model_path);
    renderer->Release();
    // The entry keeps its asset and stays attempted, so the build is not tried again for this key.
    return entry;
  }
  // With fewer than two frames there is nothing to switch between, and the main texture serves
  // alone.
  for (size_t i = 0; i < slots; ++i)
    if (frames[i] && frames[i]->size() >= 2) renderer->SetSkinFrames(static_cast<int>(i), *frames[i]);
  entry.renderer = std::move(renderer);
  return entry;
}

uint64_t ModelCache::GpuBytes() const {
  uint64_t bytes = 0;
  for (const auto& [key, entry] : renderers_)
    if (entry.renderer) bytes += entry.renderer->GpuBytes();
  // Skins are summed from their own map, so one used by several renderers counts once.
  for (const auto& [key, skin] : skins_) bytes += skin.gpuBytes;
  return bytes;
}

void ModelCache::Destroy() {
  // Models alone hold no GL objects, so a cache with nothing but models may be emptied on another
  // thread.
  if (!renderers_.empty() || !skins_.empty()) drev::render::AssertRenderThread("ModelCache::Destroy");
  // Renderers go before the textures they draw with. Pointers and references handed out earlier
  // are dead after this, and a later request loads afresh, failures included.
  for (auto& [key, entry] : renderers_)
    if (entry.renderer) entry.renderer->Release();
  renderers_.clear();
  for (auto& [key, skin] : skins_)
    if (skin.texture) textures_.Delete(skin.texture);
  skins_.clear();
  models_.clear();
}

}  // namespace drev::engine
