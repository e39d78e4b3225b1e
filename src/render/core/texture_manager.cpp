/*
 * Creates GL textures from raw RGBA pixels or decoded DTX levels and keeps a list of them with
 * their sizes and estimated bytes. Creation goes through the direct-state calls, so texture
 * bindings are not disturbed. Textures made by the manager are recorded, and deleting them keeps
 * the byte total in step. The clamped texture helper and the shared grey and white fillers work
 * outside that list, so emptying a manager does not delete them.
 */
#include "render/core/texture_manager.h"

#include <algorithm>

#include "engine/assets/dtx_texture.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"

namespace drev::render {
namespace {

// 0 means not made yet; the first request creates the texture and later ones share it.
uint32_t g_grey = 0;
uint32_t g_white = 0;

// floor(log2(max(w, h))): the last level of a full chain.
GLint LastChainLevel(uint32_t width, uint32_t height) {
  // For 300 x 200, 300 halves eight times to reach 1, so the last level is 8 and a full chain has
  // 9 levels.
  uint32_t m = std::max(width, height);
  GLint level = 0;
  while (m > 1) {
    m >>= 1;
    ++level;
  }
  return level;
}

// How many stored levels form a chain GL can hold: level i must be max(1, size >> i) on
// both sides and carry its full texel bytes. A bad level ends the chain.
size_t UsableLevels(const drev::assets::DtxTexture& dtx) {
  size_t n = 0;
  for (const drev::assets::DtxMipLevel& level : dtx.mips) {
    // The shorter side stays at 1 while the longer one shrinks: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x
    // 1.
    const uint32_t w = std::max<uint32_t>(1, uint32_t{dtx.width} >> n);
    const uint32_t h = std::max<uint32_t>(1, uint32_t{dtx.height} >> n);
    if (level.width != w || level.height != h || level.rgba.size() < size_t{w} * h * 4) break;
    // Extra 1 x 1 levels would still pass the size test, but GL storage cannot have more levels
    // than a full chain.
    if (static_cast<GLint>(n) > LastChainLevel(dtx.width, dtx.height)) break;
    ++n;
  }
  return n;
}

// One texel and one level; the wrap mode is the only sampling setting that differs between
// callers.
uint32_t MakeFiller(const uint8_t texel[4], GLint wrap) {
  const GLFunctions& gl = GL();
  GLuint t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
  gl.TextureStorage2D(t, 1, GL_RGBA8, 1, 1);
  gl.TextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  gl.TextureParameteri(t, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, wrap);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, wrap);
  return t;
}

}  // namespace

// The caller owns the returned name and must delete it, as no manager records it. Returns 0 for
// unusable input before any GL call.
uint32_t CreateClampedRgbaTexture(const uint8_t* rgba, int width, int height) {
  if (!rgba || width <= 0 || height <= 0) return 0;
  const GLFunctions& gl = GL();
  GLuint t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
  gl.TextureStorage2D(t, 1, GL_RGBA8, width, height);
  gl.TextureSubImage2D(t, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

uint64_t EstimateTextureBytes(uint32_t width, uint32_t height, bool mipmapped) {
  // Widened first, so large sizes do not overflow 32 bits.
  const uint64_t base = uint64_t{width} * height * 4;
  // A full chain adds about a third (1/4 + 1/16 + ...), hence 1.34: 256 x 256 is 262144 bytes
  // alone and 351272 with mipmaps.
  return mipmapped ? static_cast<uint64_t>(static_cast<double>(base) * 1.34) : base;
}

// Every recorded entry adds its bytes to the total, and Delete subtracts the same stored figure,
// so the total equals the sum over the list.
void TextureManager::Record(uint32_t texture, uint32_t width, uint32_t height, uint64_t bytes) {
  entries_.push_back({texture, width, height, bytes});
  total_bytes_ += bytes;
}

uint32_t TextureManager::CreateRgba(const RgbaImage& image, const uint8_t* pixels) {
  if (image.width == 0 || image.height == 0 || !pixels) return 0;
  AssertRenderThread("TextureManager::CreateRgba");
  const GLFunctions& gl = GL();
  // Storage is immutable, so all levels must be reserved now: a 64 x 64 image needs 6 + 1 = 7.
  const GLint levels = image.build_mipmaps ? LastChainLevel(image.width, image.height) + 1 : 1;
  GLuint t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
  gl.TextureStorage2D(t, levels, image.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(image.width),
                      static_cast<GLsizei>(image.height));
  gl.TextureSubImage2D(t, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), GL_RGBA,
                       GL_UNSIGNED_BYTE, pixels);
  if (image.build_mipmaps) {
    // Must follow the level 0 upload, from which the smaller levels are filtered.
    gl.GenerateTextureMipmap(t);
    gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  } else {
    gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_REPEAT);
  Record(t, image.width, image.height, EstimateTextureBytes(image.width, image.height, image.build_mipmaps));
  return t;
}

uint32_t TextureManager::CreateFromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only,
                                       bool regenerate_mips) {
  if (dtx.mips.empty() || dtx.width == 0 || dtx.height == 0) return 0;
  // Checked before a name is generated, so a refused texture leaves nothing to delete.
  const size_t usable = UsableLevels(dtx);
  if (usable == 0) return 0;  // even the first level does not match the header's size
  AssertRenderThread("TextureManager::CreateFromDtx");
  const GLFunctions& gl = GL();
  GLuint t = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &t);

  // This form is clamped at the edges and has no mipmaps, unlike the repeating chain below.
  if (first_level_only) {
    const drev::assets::DtxMipLevel& level = dtx.mips[0];
    gl.TextureStorage2D(t, 1, GL_RGBA8, static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height));
    gl.TextureSubImage2D(t, 0, 0, 0, static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), GL_RGBA,
                         GL_UNSIGNED_BYTE, level.rgba.data());
    gl.TextureParameteri(t, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Record(t, dtx.width, dtx.height, level.rgba.size());
    return t;
  }

  // One stored level, or a regenerated chain: the whole chain is allocated and filtered
  // from level 0. Otherwise the stored levels are used as they are.
  const bool generate = dtx.mips.size() == 1 || regenerate_mips;
  // A 256 x 256 texture with one stored level gets 9 levels; with three good stored levels and no
  // regeneration it gets exactly 3.
  const GLint levels = generate ? LastChainLevel(dtx.width, dtx.height) + 1 : static_cast<GLint>(usable);
  gl.TextureStorage2D(t, levels, GL_RGBA8, dtx.width, dtx.height);
  // When the chain is generated, stored levels past the first are not uploaded, since generation
  // would overwrite them.
  const size_t upload = generate ? 1 : usable;
  for (size_t i = 0; i < upload; ++i) {
    const drev::assets::DtxMipLevel& level = dtx.mips[i];
    gl.TextureSubImage2D(t, static_cast<GLint>(i), 0, 0, static_cast<GLsizei>(level.width),
                         static_cast<GLsizei>(level.height), GL_RGBA, GL_UNSIGNED_BYTE, level.rgba.data());
  }
  // Limits sampling to the levels that exist, so a stored chain that stops before 1 x 1 can still
  // be used. Set before generation, which fills levels up to this one.
  gl.TextureParameteri(t, GL_TEXTURE_MAX_LEVEL, levels - 1);
  if (generate) gl.GenerateTextureMipmap(t);
  gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.TextureParameteri(t, GL_TEXTURE_WRAP_T, GL_REPEAT);

  uint64_t bytes = 0;
  // A single stored level is counted as if with its generated chain; otherwise the stored levels'
  // sizes are added up.
  if (dtx.mips.size() < 2) {
    bytes = EstimateTextureBytes(dtx.width, dtx.height, true);
  } else {
    for (const drev::assets::DtxMipLevel& level : dtx.mips) bytes += level.rgba.size();
  }
  Record(t, dtx.width, dtx.height, bytes);
  return t;
}

// Linear search over the list; 0 means this manager did not record the name.
uint32_t TextureManager::Width(uint32_t texture) const {
  for (const ManagedTexture& e : entries_)
    if (e.texture == texture) return e.width;
  return 0;
}

uint32_t TextureManager::Height(uint32_t texture) const {
  for (const ManagedTexture& e : entries_)
    if (e.texture == texture) return e.height;
  return 0;
}

// A name not in the list is still deleted in GL, but the total stays unchanged.
void TextureManager::Delete(uint32_t texture) {
  if (texture == 0) return;
  AssertRenderThread("TextureManager::Delete");
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [texture](const ManagedTexture& e) { return e.texture == texture; });
  if (it != entries_.end()) {
    // Subtracted before the erase, which invalidates the iterator.
    total_bytes_ -= it->bytes;
    entries_.erase(it);
  }
  GLuint t = texture;
  GL().DeleteTextures(1, &t);
}

void TextureManager::DeleteAll() {
  // With nothing recorded no GL call follows, so an empty manager may be cleared on any thread.
  if (!entries_.empty()) AssertRenderThread("TextureManager::DeleteAll");
  for (const ManagedTexture& e : entries_) {
    GLuint t = e.texture;
    GL().DeleteTextures(1, &t);
  }
  entries_.clear();
  total_bytes_ = 0;
}

// The first call makes GL calls and so needs a current context; the texture repeats, while the
// white one clamps.
uint32_t DefaultGreyTexture() {
  if (g_grey == 0) {
    static const uint8_t kTexel[4] = {128, 128, 128, 255};
    g_grey = MakeFiller(kTexel, GL_REPEAT);
  }
  return g_grey;
}

uint32_t DefaultWhiteTexture() {
  if (g_white == 0) {
    static const uint8_t kTexel[4] = {255, 255, 255, 255};
    g_white = MakeFiller(kTexel, GL_CLAMP_TO_EDGE);
  }
  return g_white;
}

// Forgets the names without deleting the textures, so the next request creates new ones.
void ResetDefaultTexturesForTest() { g_grey = g_white = 0; }

}  // namespace drev::render
