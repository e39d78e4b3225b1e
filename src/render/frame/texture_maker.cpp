/*
 * Hands the caches' texture calls on to the TextureManager, which does the creating, deleting and
 * byte counting; only repeat wrapping is set here, straight through GL.
 */
#include "render/frame/texture_maker.h"

#include "render/core/gl_functions.h"
#include "render/core/texture_manager.h"

namespace drev::engine {

uint32_t ManagedTextureMaker::FromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only,
                                      bool regenerate_mips) {
  return textures_.CreateFromDtx(dtx, first_level_only, regenerate_mips);
}

// Names the texture directly, so no texture binding changes; the GL context must be current.
void ManagedTextureMaker::SetRepeat(uint32_t texture) {
  const auto& gl = drev::render::GL();
  gl.TextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.TextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void ManagedTextureMaker::KeepRoomFor(size_t n) { textures_.KeepRoomFor(n); }

void ManagedTextureMaker::Delete(uint32_t texture) { textures_.Delete(texture); }

uint64_t ManagedTextureMaker::Bytes() const { return textures_.TotalBytes(); }

}  // namespace drev::engine
