#pragma once
// What the model and sprite caches need of the texture manager: textures made from
// decoded DTX files, repeat wrapping, deletion and the bytes held. The application hands
// its TextureManager through ManagedTextureMaker; tests count and fail creations with a
// fake, without a GL context.
#include <cstddef>
#include <cstdint>

namespace drev::assets {
struct DtxTexture;
}
namespace drev::render {
class TextureManager;
}

namespace drev::engine {

class TextureMaker {
 public:
  virtual ~TextureMaker() = default;
  // 0 for a texture without levels or of zero size (TextureManager::CreateFromDtx).
  virtual uint32_t FromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only, bool regenerate_mips) = 0;
  virtual void SetRepeat(uint32_t texture) = 0;
  // Room made now for n more textures' bookkeeping, so that making them allocates nothing
  // of ours (the GL driver's memory aside).
  virtual void KeepRoomFor(size_t n) { (void)n; }
  virtual void Delete(uint32_t texture) = 0;
  // Bytes of every texture made and not deleted.
  virtual uint64_t Bytes() const = 0;
};

class ManagedTextureMaker final : public TextureMaker {
 public:
  explicit ManagedTextureMaker(drev::render::TextureManager& textures) : textures_(textures) {}
  uint32_t FromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only, bool regenerate_mips) override;
  void SetRepeat(uint32_t texture) override;
  void KeepRoomFor(size_t n) override;
  void Delete(uint32_t texture) override;
  uint64_t Bytes() const override;

 private:
  drev::render::TextureManager& textures_;
};

}  // namespace drev::engine
