/*
 * Creates and refreshes single-level GL textures from packed 32-bit surface pixels. The upload
 * defines size and storage, and later updates overwrite texels in it, so an update needs an
 * earlier upload of at least that size. Both leave the 2D binding of the active texture unit at 0
 * and do not restore what was bound.
 */
#include "render/core/surface_texture.h"

#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"

namespace drev::render {

uint32_t UploadSurfaceTexture(const uint32_t* pixels, int32_t width, int32_t height, uint32_t texture) {
  if (!pixels || width <= 0 || height <= 0) return texture;
  AssertRenderThread("UploadSurfaceTexture");
  const GLFunctions& gl = GL();
  GLuint name = texture;
  if (name == 0) gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  // Only level 0 is defined, and GL's default minifying filter expects mipmaps; without this the
  // texture would be incomplete.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Passing an existing name redefines its storage, so the size may change here.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, pixels);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return name;
}

void UpdateSurfaceTexture(uint32_t texture, const uint32_t* pixels, int32_t width, int32_t height) {
  if (!texture || !pixels || width <= 0 || height <= 0) return;
  AssertRenderThread("UpdateSurfaceTexture");
  const GLFunctions& gl = GL();
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, pixels);
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace drev::render
