#pragma once
// GL tests: an offscreen SDL window with an OpenGL 4.5 core debug context (made once per
// process, SDL_VIDEODRIVER=offscreen unless the caller chose a driver), the program's GL
// table loaded, and KHR_debug output on: a GL error or a high-severity debug message
// fails the running test. Small framebuffers and a read-back helper.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/core/gl_functions.h"

namespace drev::test {

// False (with the reason) when no 4.5 core context can be made here.
bool EnsureGLTestContext(std::string* why = nullptr);

// Debug messages seen since the last call, oldest first.
std::vector<std::string> TakeGLDebugMessages();

// Base of GL test fixtures: skips the test without a context; afterwards checks that no
// GL error is pending and unbinds framebuffer, program and vertex array.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const drev::render::GLFunctions& gl() const { return drev::render::GL(); }
};

// While alive, messages from this debug source (for instance
// GL_DEBUG_SOURCE_SHADER_COMPILER for a compile that is meant to fail) do not fail the
// test. Nests.
class ScopedAllowGLDebugSource {
 public:
  explicit ScopedAllowGLDebugSource(GLenum source);
  ~ScopedAllowGLDebugSource();
  ScopedAllowGLDebugSource(const ScopedAllowGLDebugSource&) = delete;
  ScopedAllowGLDebugSource& operator=(const ScopedAllowGLDebugSource&) = delete;

 private:
  GLenum previous_;
};

// A colour texture (RGBA8 or RGBA32F) with a depth-stencil renderbuffer; bound with its
// viewport on construction. Rows are read back bottom first, as GL counts them.
class TestFramebuffer {
 public:
  TestFramebuffer(int width, int height, GLenum colour_format = GL_RGBA8);
  ~TestFramebuffer();
  TestFramebuffer(const TestFramebuffer&) = delete;
  TestFramebuffer& operator=(const TestFramebuffer&) = delete;

  void Bind() const;
  void Clear(float r, float g, float b, float a) const;
  std::array<uint8_t, 4> Pixel(int x, int y) const;
  std::array<float, 4> PixelFloat(int x, int y) const;
  std::vector<uint8_t> ReadRgba() const;

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t framebuffer() const { return framebuffer_; }
  uint32_t colour() const { return colour_; }

 private:
  int width_, height_;
  uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
};

// A vertex array over one buffer of floats; attribute i takes sizes[i] floats, in order.
class TestMesh {
 public:
  TestMesh(const std::vector<float>& floats, const std::vector<int>& sizes);
  ~TestMesh();
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;
  void Draw(GLenum mode) const;
  uint32_t vertex_array() const { return vertex_array_; }

 private:
  uint32_t vertex_array_ = 0, buffer_ = 0;
  int count_ = 0;
};

}  // namespace drev::test
