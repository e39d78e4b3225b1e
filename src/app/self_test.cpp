/*
 * Runs small checks one after another, each returning an empty string for success or a short text
 * saying what went wrong. RunSelfTest goes through a table of checks that need no display, stops
 * at the first failure and copies its text into the result. The GL check comes last and only when
 * DisplayAvailable finds something to try; otherwise a note is left and the result stays ok.
 */
#include "app/self_test.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/base/console.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/base/stopwatch.h"
#include "app/sdl_window.h"
#include "render/core/gl_functions.h"

namespace drev::engine {
namespace {

std::string CheckLogRing() {
  const char* probe = "selftest: log ring probe";
  LogRing& ring = LogRing::Instance();
  ring.Push(probe);
  std::vector<std::string> newest = ring.NewestLines(1);
  if (newest.empty() || newest[0] != probe) return "the newest line is not the one pushed";
  // The ring may hold earlier lines, so only the bounds are known: at least the probe, at most
  // kSlots.
  if (ring.Count() == 0 || ring.Count() > LogRing::kSlots) return "line count out of range";
  return {};
}

std::string CheckTunables() {
  // One text covers four rules: the comment line is skipped, the carriage return is dropped, only
  // the first = splits (VORLEN_A gives x=y) and an empty value still makes an entry. The size is
  // compared first because operator[] would insert a missing key.
  auto table = ParseEnvKeyText("# c\r\nVORLEN_A=x=y\r\nVORLEN_B=\r\n", "selftest");
  if (table.size() != 2 || table["VORLEN_A"] != "x=y" || table["VORLEN_B"] != "")
    return "key file rules";
  const char* name = "VORLEN_SELFTEST_PROBE";
  ::setenv(name, "1", 1);
  const char* value = GetEnvConfig(name);
  // Compared before unsetenv, since value may point straight into the environment.
  bool ok = value && std::strcmp(value, "1") == 0;
  ::unsetenv(name);
  if (!ok) return "environment lookup";
  if (GetEnvConfig(name)) return "an unset tunable was found";
  return {};
}

std::string CheckConsoleVariables() {
  CVarRegistry reg;
  // The default 5 lies above the 2 passed last, yet the check below wants the text 5.000000 back.
  reg.RegisterFloat("st_float", 5.0f, kCVarArchive, 0.0f, 2.0f);
  Console console(&reg);
  console.Execute("+st_text \"two words\"");
  reg.ExecText("st_num \"42\"\n// @unset \"st_gone\"\n");
  std::string saved = reg.Serialize();
  CVarRegistry again;
  again.ExecText(saved.c_str());
  // Handles are made from a name alone and given the registry at each read, so these can read the
  // second registry or none.
  CVarHandle num("st_num");
  CVarHandle text("st_text");
  if (num.GetInt(&again, -1) != 42) return "integer value lost in the round trip";
  const CVar* t = again.Find("st_text");
  if (!t || t->Text() != "two words") return "text value lost in the round trip";
  const CVar* f = again.Find("st_float");
  if (!f || f->Text() != "5.000000") return "float text lost in the round trip";
  if (again.Find("st_gone") || again.Serialize().find("// @unset \"st_gone\"") == std::string::npos)
    return "withdrawal lost in the round trip";
  if (text.GetFloat(nullptr, 7.0f) != 7.0f) return "handle without registry";
  return {};
}

std::string CheckClocks() {
  FixedStepClock clock(60.0);
  // 0.1 s at 60 steps per second would be 6 steps; the clock has to stop at 5 and carry nothing
  // over.
  if (clock.Advance(0.1, nullptr) != 5 || clock.Accumulator() != 0.0) return "fixed-step cap";
  Stopwatch sw;
  sw.Tick();
  if (sw.FrameDelta() < 0.0 || sw.FrameDelta() > Stopwatch::kMaxFrameDelta) return "frame delta";
  return {};
}

}  // namespace

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = std::getenv(name);
    // An empty value counts as unset, and dummy is passed over without ending the search.
    if (v && *v && std::strcmp(v, "dummy") != 0) return true;
  }
  return false;
}

std::string CheckGLContext() {
  using namespace drev::platform;
  using namespace drev::render;
  SDLWindow window;
  WindowDesc desc;
  desc.title = "selftest";
  desc.width = 64;
  desc.height = 64;
  desc.hidden = true;
  if (!window.Create(desc)) return "no window with a GL 4.5 core context";
  if (!LoadGLFunctionsFromSDL()) return "GL entry points missing";
  const GLFunctions& gl = GL();
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 45) return "GL version below 4.5";

  GLuint fbo = 0, rbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.GenRenderbuffers(1, &rbo);
  gl.BindRenderbuffer(GL_RENDERBUFFER, rbo);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo);
  std::string failure;
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    failure = "framebuffer incomplete";
  } else {
    gl.Viewport(0, 0, 8, 8);
    gl.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {0, 0, 0, 0};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153; one step either way allows for rounding.
    auto near = [](int a, int b) { return a - b <= 1 && b - a <= 1; };
    if (!near(px[0], 51) || !near(px[1], 102) || !near(px[2], 153) || px[3] != 255)
      failure = "cleared pixel read back wrong";
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  gl.DeleteRenderbuffers(1, &rbo);
  // Asked only when nothing failed earlier, so the first failure keeps its text; it must come
  // before Destroy, while the context exists.
  if (failure.empty() && gl.GetError() != GL_NO_ERROR) failure = "GL error";
  window.Destroy();
  return failure;
}

SelfTestResult RunSelfTest() {
  SelfTestResult result;
  struct Check {
    const char* name;
    std::string (*run)();
  } checks[] = {
      {"log ring", &CheckLogRing},
      {"tunables", &CheckTunables},
      {"console variables", &CheckConsoleVariables},
      {"clocks", &CheckClocks},
  };
  for (const Check& c : checks) {
    std::string detail = c.run();
    if (!detail.empty()) {
      result.ok = false;
      result.failed_check = c.name;
      result.detail = detail;
      return result;
    }
  }
  if (!DisplayAvailable()) {
    result.notes.push_back("GL context skipped (no display)");
    return result;
  }
  std::string detail = CheckGLContext();
  if (!detail.empty()) {
    result.ok = false;
    result.failed_check = "GL context";
    result.detail = detail;
  }
  return result;
}

}  // namespace drev::engine
