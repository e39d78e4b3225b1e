// Real windows on SDL's offscreen driver (set for every test), read back with glReadPixels.
#include "app/sdl_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "render/core/gl_functions.h"

// Mesa and SDL leave allocations behind in modules they unload; only sanitizer builds
// look at this.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace drev::platform {
namespace {

using drev::render::GL;
using drev::render::GLFunctions;
using drev::render::LoadGLFunctionsFromSDL;

// Windows in these tests never need a display: SDL's offscreen driver unless the
// caller chose a driver.
const bool kOffscreenDefault = ::setenv("SDL_VIDEODRIVER", "offscreen", 0) == 0;

// Sets only the title, size and visibility. The other fields keep the defaults of WindowDesc, so a
// test that needs headless or fullscreen sets it on the returned value before Create.
WindowDesc Desc(int w, int h, bool hidden) {
  WindowDesc d;
  d.title = "test";
  d.width = w;
  d.height = h;
  d.hidden = hidden;
  return d;
}

TEST(DisplayModesTest, FilterKeepsFirstOfEachSizeAndSkipsSmall) {
  // Each entry tries one rule: the second 1920x1080 is dropped although its rate differs, 640x400
  // and 639x480 each fall short in one dimension, 640x480 sits exactly on the limit and stays, and
  // a refresh rate of 0 is no reason to drop a mode. The result keeps the input order and is not
  // sorted by size.
  std::vector<DisplayMode> in = {{1920, 1080, 144}, {1920, 1080, 60}, {640, 400, 60},
                                 {639, 480, 60},    {640, 480, 75},   {2560, 1440, 0}};
  std::vector<DisplayMode> expected = {{1920, 1080, 144}, {640, 480, 75}, {2560, 1440, 0}};
  EXPECT_EQ(FilterDisplayModes(in), expected);
  EXPECT_TRUE(FilterDisplayModes({}).empty());
}

TEST(SDLWindowTest, HeadlessTouchesNoSDL) {
  std::unique_ptr<IPlatformWindow> w(CreateSDLWindow());
  EXPECT_FALSE(w->IsValid());
  EXPECT_EQ(w->GetWidth(), 0);
  WindowDesc d = Desc(320, 200, false);
  d.headless = true;
  ASSERT_TRUE(w->Create(d));
  // SDL_WasInit reports state of the whole process, so this also needs windows made by earlier
  // tests in the same run to have given the video subsystem back.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_TRUE(w->IsValid());
  EXPECT_FALSE(w->HasWindow());
  EXPECT_EQ(w->GetWidth(), 320);
  EXPECT_EQ(w->GetHeight(), 200);
  EXPECT_EQ(w->GetRefreshRate(), 60);
  EXPECT_TRUE(w->GetDisplayModes().empty());
  EXPECT_EQ(w->GetNativeHandle(), nullptr);
  PlatformEvent e;
  EXPECT_FALSE(w->PollEvent(&e));
  // With no window behind the object both requests are ignored: the width stays 320 and fullscreen
  // stays off.
  w->SetSize(10, 10);
  w->SetFullscreen(true);
  EXPECT_FALSE(w->IsFullscreen());
  EXPECT_EQ(w->GetWidth(), 320);
  w->Destroy();
}

TEST(SDLWindowTest, GLCoreContextRendersAndReadsBack) {
  SDLWindow w;
  // Create prints a line on success. The capture lets the test compare that line exactly, and it
  // has to be ended by GetCapturedStdout before another capture can start.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(w.Create(Desc(160, 120, false)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Window created: 160x120, GL context active\n");
  EXPECT_TRUE(w.HasWindow());
  EXPECT_EQ(w.GetWidth(), 160);
  EXPECT_EQ(w.GetHeight(), 120);
  // Loading GL entry points needs a current context, so this comes after Create, which leaves its
  // context current on the calling thread.
  ASSERT_TRUE(LoadGLFunctionsFromSDL());
  const GLFunctions& gl = GL();
  GLint major = 0, minor = 0, profile = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // The version is folded into one number to compare it in a single step: 4.5 gives 4 * 10 + 5 =
  // 45, and 4.6 gives 46.
  EXPECT_GE(major * 10 + minor, 45);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

  // Draw into an offscreen framebuffer: a red clear with a green scissored square.
  GLuint fbo = 0, color = 0;
  // Rendering goes to a 32x32 renderbuffer, so the pixels read back do not depend on the window's
  // own size or pixel format.
  gl.GenFramebuffers(1, &fbo);
  gl.GenRenderbuffers(1, &color);
  gl.BindRenderbuffer(GL_RENDERBUFFER, color);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 32);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  gl.Viewport(0, 0, 32, 32);
  gl.ClearColor(1, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // The scissor box limits glClear too, so the second clear reaches only x and y from 8 to 15. The
  // pixel at (1, 1) stays red and the one at (10, 10) turns green.
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(8, 8, 8, 8);
  gl.ClearColor(0, 1, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  unsigned char corner[4] = {}, inside[4] = {};
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  gl.ReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
  // The bytes are in R, G, B, A order. Channels of 0 and 1 convert to exactly 0x00 and 0xff in
  // RGBA8, so no tolerance is needed; memcmp is used because the expected bytes contain zeros.
  EXPECT_EQ(std::memcmp(corner, "\xff\x00\x00\xff", 4), 0);
  EXPECT_EQ(std::memcmp(inside, "\x00\xff\x00\xff", 4), 0);
  // GL keeps an error flag until it is read, so this one call also covers the drawing and reading
  // above.
  EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  gl.DeleteRenderbuffers(1, &color);

  // The context can be released and taken back by the owning thread.
  w.ReleaseCurrent();
  // SDL is asked directly, and it answers for the calling thread, so the check does not rest on
  // what the wrapper believes.
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  w.MakeCurrent();
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
  w.SwapWindow();
  w.Destroy();
  EXPECT_FALSE(w.IsValid());
  w.Destroy();  // a second release is harmless
}

TEST(SDLWindowTest, HiddenWindowRules) {
  SDLWindow w;
  testing::internal::CaptureStdout();
  WindowDesc d = Desc(200, 100, true);
  d.fullscreen = true;  // a hidden window is never fullscreen
  ASSERT_TRUE(w.Create(d));
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(w.IsFullscreen());
  // The flags come from SDL through the native handle, which shows the state of the real window
  // and not just the wrapper's record of it.
  EXPECT_TRUE(SDL_GetWindowFlags(static_cast<SDL_Window*>(w.GetNativeHandle())) & SDL_WINDOW_HIDDEN);
  EXPECT_EQ(w.GetRefreshRate(), 60);
  w.SetSwapInterval(true);  // ignored when hidden
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
  // One bad dimension refuses the whole request: the valid 50 in each call is not taken either,
  // and the size stays 200x100.
  w.SetSize(0, 50);
  w.SetSize(50, -1);
  EXPECT_EQ(w.GetWidth(), 200);
  EXPECT_EQ(w.GetHeight(), 100);
  w.SetSize(300, 150);
  EXPECT_EQ(w.GetWidth(), 300);
  EXPECT_EQ(w.GetHeight(), 150);
  w.SetTitle("renamed");
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(w.GetNativeHandle())), "renamed");
  for (const DisplayMode& m : w.GetDisplayModes()) {
    EXPECT_GE(m.width, 640);
    EXPECT_GE(m.height, 480);
  }
}

TEST(SDLWindowTest, FullscreenBlocksResize) {
  SDLWindow w;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(w.Create(Desc(200, 100, false)));
  testing::internal::GetCapturedStdout();
  w.SetFullscreen(true);
  if (!w.IsFullscreen()) GTEST_SKIP() << "the video driver offers no fullscreen";
  // Read after the switch, because going fullscreen may itself have changed the size from 200x100.
  int width = w.GetWidth(), height = w.GetHeight();
  w.SetSize(300, 150);
  EXPECT_EQ(w.GetWidth(), width);
  EXPECT_EQ(w.GetHeight(), height);
  w.SetFullscreen(false);
  EXPECT_FALSE(w.IsFullscreen());
}

TEST(SDLWindowTest, EventsAreMapped) {
  SDLWindow w;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(w.Create(Desc(200, 100, true)));
  testing::internal::GetCapturedStdout();
  PlatformEvent e;
  while (w.PollEvent(&e)) {
  }  // whatever creating the window queued

  // SDL's queue is first in, first out, so the polls further down must follow the order of these
  // pushes. SDL_PushEvent copies the event, which lets the same struct be changed and pushed again
  // as the key up.
  SDL_Event in{};
  in.type = SDL_KEYDOWN;
  in.key.keysym.sym = SDLK_a;
  in.key.keysym.scancode = SDL_SCANCODE_A;
  // One right and one left modifier, so that shift and alt are seen to be reported whichever side
  // is pressed.
  in.key.keysym.mod = KMOD_RSHIFT | KMOD_LALT;
  in.key.repeat = 1;
  SDL_PushEvent(&in);
  in.type = SDL_KEYUP;
  SDL_PushEvent(&in);
  SDL_Event unmapped{};
  unmapped.type = SDL_JOYHATMOTION;  // dropped, the next one is taken
  SDL_PushEvent(&unmapped);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // SDL's text field holds 32 bytes and all are filled, so the mapped text must be cut to 31
  // characters to leave room for its terminator.
  std::memset(text.text.text, 'x', sizeof(text.text.text));  // no terminator
  SDL_PushEvent(&text);
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  resize.window.data1 = 333;
  resize.window.data2 = 222;
  SDL_PushEvent(&resize);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  SDL_Event axis{};
  axis.type = SDL_CONTROLLERAXISMOTION;
  axis.caxis.which = 3;
  axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
  // Scaled by 32767, the largest positive axis value, this comes out as exactly -1.
  axis.caxis.value = -32767;
  SDL_PushEvent(&axis);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  SDL_PushEvent(&wheel);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);

  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kKeyDown);
  EXPECT_EQ(e.key.key_code, SDLK_a);
  EXPECT_EQ(e.key.scan_code, SDL_SCANCODE_A);
  EXPECT_EQ(e.key.repeat, 1);
  EXPECT_EQ(e.key.shift, 1);
  EXPECT_EQ(e.key.control, 0);
  EXPECT_EQ(e.key.alt, 1);
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kKeyUp);
  EXPECT_EQ(e.key.repeat, 0);  // always 0 on key up
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kText);
  EXPECT_EQ(std::string(e.text.text), std::string(31, 'x'));
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kResized);
  EXPECT_EQ(e.resized.width, 333);
  // The pushed event never resized the real window, so 333x222 can only come from PollEvent
  // storing the event's size in the wrapper.
  EXPECT_EQ(w.GetWidth(), 333);
  EXPECT_EQ(w.GetHeight(), 222);
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kFocusLost);
  EXPECT_FALSE(w.IsFocused());
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kPadAxis);
  EXPECT_EQ(e.pad_axis.pad, 3);
  EXPECT_EQ(e.pad_axis.axis, SDL_CONTROLLER_AXIS_LEFTY);
  EXPECT_FLOAT_EQ(e.pad_axis.value, -1.0f);
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kWheel);
  EXPECT_FLOAT_EQ(e.wheel.y, -2.0f);
  ASSERT_TRUE(w.PollEvent(&e));
  EXPECT_EQ(e.kind, PlatformEventKind::kQuit);
  // Nine events were pushed and eight came out: the hat motion was skipped inside a poll without
  // being returned, and now the queue is empty.
  EXPECT_FALSE(w.PollEvent(&e));
}

}  // namespace
}  // namespace drev::platform
