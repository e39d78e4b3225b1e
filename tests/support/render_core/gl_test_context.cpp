/*
 * Makes one hidden window and debug GL context on first demand and shares them with every later
 * test in the process. A callback stores each debug message and turns serious ones into test
 * failures, unless their source is the one currently allowed. The fixture clears old errors and
 * messages before a test and checks for a pending error after it. The framebuffer and mesh helpers
 * create, use and delete their GL objects directly, so the context must be current for their whole
 * lifetime.
 */
#include "support/render_core/gl_test_context.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace drev::test {
namespace {

using drev::render::GL;
using drev::render::GLFunctions;

// Nothing here destroys the window or the context. The tried flag tells "not attempted yet" from
// "failed", so a failed creation is not repeated for each test.
struct Context {
  bool tried = false;
  bool ok = false;
  std::string why;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

Context& TheContext() {
  static Context c;
  return c;
}

// Zero equals none of GL's debug sources, so by default a serious message from any source fails
// the test.
GLenum g_allowed_source = 0;  // 0: none
std::vector<std::string> g_messages;

// Messages of every severity are stored, even those from the allowed source, so a test can still
// inspect the output of a failure it expected. Without a positive length the text is taken as
// null-terminated.
void APIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                             const GLchar* message, const void*) {
  std::string text(message, length > 0 ? static_cast<size_t>(length) : std::strlen(message));
  g_messages.push_back(text);
  const bool serious = type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH;
  if (serious && source != g_allowed_source)
    ADD_FAILURE() << "GL debug message (source 0x" << std::hex << source << ", type 0x" << type << ", id " << std::dec
                  << id << "): " << text;
}

// Stops at the first step that fails and leaves the reason in why. The driver variable has to be
// set before SDL_Init, which picks the video driver; a value already in the environment is kept.
bool Create(Context* c) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    c->why = std::string("SDL_Init: ") + SDL_GetError();
    return false;
  }
  // SDL reads these attributes while it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  c->window = SDL_CreateWindow("gl-test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!c->window) {
    c->why = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return false;
  }
  c->context = SDL_GL_CreateContext(c->window);
  if (!c->context || SDL_GL_MakeCurrent(c->window, c->context) != 0) {
    c->why = std::string("no 4.5 core context: ") + SDL_GetError();
    return false;
  }
  const char* missing = nullptr;
  // The table is loaded only once the context is current, and every GL() call below depends on it.
  if (!drev::render::LoadGLFunctionsFromSDL(&missing)) {
    c->why = std::string("GL entry point missing: ") + (missing ? missing : "?");
    return false;
  }
  const GLFunctions& gl = GL();
  gl.Enable(GL_DEBUG_OUTPUT);
  // Synchronous output runs the callback inside the GL call that caused the message, so the
  // failure is charged to the right test and g_messages needs no lock.
  gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  gl.DebugMessageCallback(&OnDebugMessage, nullptr);
  // Low-severity messages are off by default in GL; this turns on every source, type and severity.
  gl.DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  // GL may hold several error flags and each call clears one, so the loop runs until none is left.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  return true;
}

}  // namespace

// The reason is copied out on success too, where it is empty. Later calls return the stored
// result.
bool EnsureGLTestContext(std::string* why) {
  Context& c = TheContext();
  if (!c.tried) {
    c.tried = true;
    c.ok = Create(&c);
  }
  if (why) *why = c.why;
  return c.ok;
}

std::vector<std::string> TakeGLDebugMessages() {
  std::vector<std::string> out;
  out.swap(g_messages);
  return out;
}

void GLTest::SetUp() {
  std::string why;
  // The skip returns from SetUp at once, so nothing below runs without a loaded GL table.
  if (!EnsureGLTestContext(&why)) GTEST_SKIP() << "no GL here: " << why;
  while (gl().GetError() != GL_NO_ERROR) {
  }
  g_messages.clear();
  // Each test starts from GL's defaults for the state the renderer touches, whatever the
  // test before it left.
  const GLFunctions& g = gl();
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL})
    g.Disable(cap);
  g.DepthMask(GL_TRUE);
  g.DepthFunc(GL_LESS);
  g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  g.BlendFunc(GL_ONE, GL_ZERO);
  g.PolygonOffset(0, 0);
  g.ActiveTexture(GL_TEXTURE0);
}

void GLTest::TearDown() {
  // gtest runs TearDown even after a skip in SetUp, so the context has to be checked again before
  // any GL call.
  if (!EnsureGLTestContext()) return;
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl().UseProgram(0);
  gl().BindVertexArray(0);
}

// An inner scope replaces the outer source instead of adding to it; the outer one counts again
// when the inner scope ends.
ScopedAllowGLDebugSource::ScopedAllowGLDebugSource(GLenum source) : previous_(g_allowed_source) {
  g_allowed_source = source;
}
ScopedAllowGLDebugSource::~ScopedAllowGLDebugSource() { g_allowed_source = previous_; }

TestFramebuffer::TestFramebuffer(int width, int height, GLenum colour_format) : width_(width), height_(height) {
  const GLFunctions& gl = GL();
  gl.CreateTextures(GL_TEXTURE_2D, 1, &colour_);
  gl.TextureStorage2D(colour_, 1, colour_format, width, height);
  gl.TextureParameteri(colour_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TextureParameteri(colour_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.CreateRenderbuffers(1, &depth_);
  gl.NamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, width, height);
  gl.CreateFramebuffers(1, &framebuffer_);
  gl.NamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, colour_, 0);
  gl.NamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  EXPECT_EQ(gl.CheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // New storage has undefined contents, so both attachments are cleared. These clears obey the
  // write masks and the scissor test.
  const float zero[4] = {0, 0, 0, 0};
  gl.ClearNamedFramebufferfv(framebuffer_, GL_COLOR, 0, zero);
  gl.ClearNamedFramebufferfi(framebuffer_, GL_DEPTH_STENCIL, 0, 1.0f, 0);
  Bind();
}

TestFramebuffer::~TestFramebuffer() {
  const GLFunctions& gl = GL();
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &framebuffer_);
  gl.DeleteRenderbuffers(1, &depth_);
  gl.DeleteTextures(1, &colour_);
}

void TestFramebuffer::Bind() const {
  GL().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  GL().Viewport(0, 0, width_, height_);
}

void TestFramebuffer::Clear(float r, float g, float b, float a) const {
  const GLFunctions& gl = GL();
  Bind();
  gl.ClearColor(r, g, b, a);
  gl.ClearDepth(1.0);
  // glClear skips depth when depth writes are masked, so they are turned on first, and they stay
  // on afterwards.
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Reads the texture itself, so it works whichever framebuffer is bound. A position outside the
// texture raises a GL error and the result stays zero.
std::array<uint8_t, 4> TestFramebuffer::Pixel(int x, int y) const {
  std::array<uint8_t, 4> p{};
  GL().GetTextureSubImage(colour_, 0, x, y, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, p.data());
  return p;
}

std::array<float, 4> TestFramebuffer::PixelFloat(int x, int y) const {
  std::array<float, 4> p{};
  GL().GetTextureSubImage(colour_, 0, x, y, 0, 1, 1, 1, GL_RGBA, GL_FLOAT, sizeof p, p.data());
  return p;
}

std::vector<uint8_t> TestFramebuffer::ReadRgba() const {
  // RGBA rows are a multiple of four bytes, so GL's default pack alignment adds no padding: 64 by
  // 64 gives 16384 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
  GL().GetTextureImage(colour_, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
  return out;
}

// Sizes {3, 2} give a stride of 5 floats (20 bytes) and offsets 0 and 12; 30 floats then make 6
// vertices. The division drops an incomplete last vertex, and empty sizes give a count of zero.
TestMesh::TestMesh(const std::vector<float>& floats, const std::vector<int>& sizes) {
  const GLFunctions& gl = GL();
  int stride = 0;
  for (int s : sizes) stride += s;
  count_ = stride > 0 ? static_cast<int>(floats.size()) / stride : 0;
  gl.CreateBuffers(1, &buffer_);
  gl.NamedBufferData(buffer_, static_cast<GLsizeiptr>(floats.size() * sizeof(float)), floats.data(), GL_STATIC_DRAW);
  gl.CreateVertexArrays(1, &vertex_array_);
  gl.VertexArrayVertexBuffer(vertex_array_, 0, buffer_, 0, stride * static_cast<GLsizei>(sizeof(float)));
  int offset = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const GLuint a = static_cast<GLuint>(i);
    gl.EnableVertexArrayAttrib(vertex_array_, a);
    gl.VertexArrayAttribFormat(vertex_array_, a, sizes[i], GL_FLOAT, GL_FALSE,
                               static_cast<GLuint>(offset * sizeof(float)));
    gl.VertexArrayAttribBinding(vertex_array_, a, 0);
    offset += sizes[i];
  }
}

TestMesh::~TestMesh() {
  GL().DeleteVertexArrays(1, &vertex_array_);
  GL().DeleteBuffers(1, &buffer_);
}

void TestMesh::Draw(GLenum mode) const {
  GL().BindVertexArray(vertex_array_);
  GL().DrawArrays(mode, 0, count_);
  GL().BindVertexArray(0);
}

}  // namespace drev::test
