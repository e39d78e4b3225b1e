/*
 * Holds the engine's shared globals record and the small services built on it: game time, frame
 * time, logging, console access and text comparison. Game time is the engine clock plus a stored
 * offset, so setting the time changes the offset and never the clock. The clock and console
 * pointers are read from the record on each use, and the functions here have a fallback or do
 * nothing while these are null.
 */
#include "engine/server/engine_globals.h"

#include <cstdarg>
#include <cstdio>

#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/base/stopwatch.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/hstring.h"

namespace drev::compat {
namespace {
float g_gameTimeOffset = 0;
// A negative value means this thread has no frame time of its own and uses the shared default;
// zero is a real override.
thread_local float t_frameTimeMs = -1.0f;

// Elapsed seconds of the engine clock, or -1 without one.
double ClockSeconds() {
  const drev::engine::Stopwatch* clock = GetEngineGlobals().clock;
  return clock ? clock->ElapsedSeconds() : -1.0;
}
}  // namespace

EngineGlobals& GetEngineGlobals() {
  // Built on the first call, so code that runs during static initialisation can use it too.
  static EngineGlobals globals;
  return globals;
}

float GetGameTime() {
  double s = ClockSeconds();
  // Without a clock the offset itself is the time, and it stands still until it is set again.
  if (s < 0) return g_gameTimeOffset;
  return g_gameTimeOffset + static_cast<float>(s);
}

void SetGameTime(float seconds) {
  double s = ClockSeconds();
  // Setting 100 when the clock reads 12 stores 88, so three seconds later GetGameTime gives 103.
  g_gameTimeOffset = s < 0 ? seconds : seconds - static_cast<float>(s);
}

float GetThreadFrameTime() {
  float ms = t_frameTimeMs >= 0 ? t_frameTimeMs : GetEngineGlobals().frameTimeMs;
  return ms / 1000.0f;
}

void SetThreadFrameTime(float milliseconds) { t_frameTimeMs = milliseconds; }

void ConsolePrintText(const char* text) {
  if (text) LogMessage(0, "%s", text);
}

void GameLog(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // A null format logs an empty line; longer output is cut to 1023 characters and the terminator.
  text[0] = '\0';
  if (format) std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not formatted a second
  // time. Negative levels count as 0.
  LogMessage(static_cast<LogLevel>(level < 0 ? 0 : level), "%s", text);
}

const char* GameTunable(const char* name) { return name ? drev::engine::GetEnvConfig(name) : nullptr; }

bool IsWorldObjectHandle(ObjectHandle handle) {
  KRObject* world = GetEngineGlobals().worldObject;
  ObjectTable* table = GetCurrentTable();
  // The world's handle is taken from the calling thread's current table, so the same number may
  // give another answer under another table.
  return world && table && handle != 0 && table->HandleOf(world) == handle;
}

HSTRING CreateHString(const char* text) { return StringCreate(text); }
const char* HStringText(HSTRING handle) { return StringGetData(handle); }

float GetCVarValueFloat(const drev::engine::CVar* var) { return var ? var->GetFloat() : 0.0f; }
const char* GetCVarValueString(const drev::engine::CVar* var) { return var ? var->Text().c_str() : nullptr; }

void RunConsoleCommand(const char* text) {
  drev::engine::Console* console = GetEngineGlobals().console;
  if (text && console) console->Execute(text);
}

void RegisterConsoleProgram(const char* name, GameConsoleProgram program) {
  drev::engine::Console* console = GetEngineGlobals().console;
  if (!console || !name || !program) return;
  console->AddCommand(name, [program](const std::vector<std::string>& tokens) {
    // Copies live until the program returns; empty tokens share one empty text.
    static char empty[1] = {0};
    std::vector<std::string> copies(tokens);
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& t : copies) argv.push_back(t.empty() ? empty : t.data());
    // The closing null follows the main() convention and is not in the count: two tokens give argc
    // 2 and three entries.
    argv.push_back(nullptr);
    program(static_cast<int>(copies.size()), argv.data());
  }, "game console program (F621)");
}

int CompareNoCase(const char* a, const char* b) {
  // Only A to Z are folded; other bytes compare by their unsigned value, whatever the locale.
  auto fold = [](unsigned char c) -> unsigned char { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  while (*pa && *pb) {
    unsigned char fa = fold(*pa), fb = fold(*pb);
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    ++pa;
    ++pb;
  }
  // At least one text has ended here, so the longer one sorts later: "abc" against "AB" gives 99,
  // the code of the leftover "c". Both pointers must be non-null.
  return static_cast<int>(*pa) - static_cast<int>(*pb);
}

}  // namespace drev::compat
