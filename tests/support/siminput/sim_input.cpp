// The scripted-input library of the process tests: preloaded into the program, it wraps
// SDL_PollEvent and hands the program the events of the script named by SIMINPUT_SCRIPT at
// the main-loop frames the script gives (the format is in input_script.h), and writes its
// marks. Without that variable every call goes straight to SDL.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "input_script.h"

namespace {

using drev::test::siminput::EventKind;
using drev::test::siminput::Script;
using drev::test::siminput::ScriptEvent;
using drev::test::siminput::WindowChange;

using PollFn = int (*)(SDL_Event*);

struct Feeder {
  std::mutex mutex;
  bool loaded = false;
  bool following = false;  // a usable script whose appended lines are read
  std::string path;
  long offset = 0;      // bytes of the file read so far
  std::string partial;  // a last line still without its newline
  int lines = 0;        // whole lines read so far
  Script script;
  size_t next = 0;
  uint64_t frame = 0;  // rounds of polling that ended with an empty queue
  int32_t x = 320, y = 240;  // the pointer's place, moved by scripted motion
  PollFn real = nullptr;

  void Load() {
    loaded = true;
    real = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const char* named = std::getenv("SIMINPUT_SCRIPT");
    if (!named || !*named) return;
    path = named;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      std::fprintf(stderr, "[siminput] cannot read the script '%s': nothing will be handed over\n", path.c_str());
      return;
    }
    std::fclose(file);
    following = true;
    Follow();
    if (following)
      std::fprintf(stderr, "[siminput] script '%s': %zu event(s)\n", path.c_str(), script.events.size());
  }

  // Reads what was appended to the script since the last read and takes its whole lines.
  void Follow() {
    if (!following) return;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    char buffer[4096];
    if (std::fseek(file, offset, SEEK_SET) == 0) {
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        partial.append(buffer, got);
        offset += static_cast<long>(got);
      }
    }
    std::fclose(file);
    const size_t end = partial.rfind('\n');
    if (end == std::string::npos) return;
    const std::string text = partial.substr(0, end + 1);
    partial.erase(0, end + 1);
    drev::test::siminput::ScriptPlace place;
    place.previous = script.events.empty() ? 0 : script.events.back().frame;
    place.read = frame;
    place.first_line = lines + 1;
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    Script more = drev::test::siminput::ParseScript(text, [](const char* name) -> int32_t {
      return static_cast<int32_t>(SDL_GetScancodeFromName(name));
    }, place);
    for (const auto& e : more.errors)
      std::fprintf(stderr, "[siminput] script '%s' line %d: %s\n", path.c_str(), e.line, e.message.c_str());
    if (!more.Usable()) {
      std::fprintf(stderr, "[siminput] script '%s' refused: nothing %swill be handed over\n", path.c_str(),
                   place.first_line == 1 ? "" : "more ");
      following = false;
      script.events.resize(next);  // what was not handed over yet is dropped too
      return;
    }
    for (ScriptEvent& e : more.events) script.events.push_back(std::move(e));
  }

  void Fill(const ScriptEvent& e, SDL_Event* out) {
    std::memset(out, 0, sizeof *out);
    const Uint32 now = SDL_GetTicks();
    switch (e.kind) {
      case EventKind::kKey:
        out->type = e.down ? SDL_KEYDOWN : SDL_KEYUP;
        out->key.timestamp = now;
        out->key.state = e.down ? SDL_PRESSED : SDL_RELEASED;
        out->key.repeat = e.repeat ? 1 : 0;
        out->key.keysym.scancode = static_cast<SDL_Scancode>(e.scancode);
        out->key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(e.scancode));
        break;
      case EventKind::kText:
        out->type = SDL_TEXTINPUT;
        out->text.timestamp = now;
        std::memcpy(out->text.text, e.text.data(), e.text.size());
        break;
      case EventKind::kMotion:
        x = std::max(0, x + e.dx);
        y = std::max(0, y + e.dy);
        out->type = SDL_MOUSEMOTION;
        out->motion.timestamp = now;
        out->motion.x = x;
        out->motion.y = y;
        out->motion.xrel = e.dx;
        out->motion.yrel = e.dy;
        break;
      case EventKind::kButton:
        out->type = e.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        out->button.timestamp = now;
        out->button.button = e.button;
        out->button.state = e.down ? SDL_PRESSED : SDL_RELEASED;
        out->button.clicks = 1;
        out->button.x = x;
        out->button.y = y;
        break;
      case EventKind::kWheel:
        out->type = SDL_MOUSEWHEEL;
        out->wheel.timestamp = now;
        out->wheel.y = e.dy;
        out->wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
      case EventKind::kWindow: {
        out->type = SDL_WINDOWEVENT;
        out->window.timestamp = now;
        static const Uint8 kChanges[] = {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED,
                                         SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                                         SDL_WINDOWEVENT_RESIZED};
        out->window.event = kChanges[static_cast<int>(e.window)];
        out->window.data1 = e.width;
        out->window.data2 = e.height;
        break;
      }
      case EventKind::kQuit:
        out->type = SDL_QUIT;
        out->quit.timestamp = now;
        break;
      case EventKind::kMark:
      case EventKind::kWait:
        break;  // never handed over (Due passes them)
    }
  }

  // Whether the script's next event is to be handed over now: marks due are written and
  // waits whose release was read passed first; a wait still holding (no line after it read)
  // stops the round, and past its limit says so once.
  bool Due() {
    while (next < script.events.size() && script.events[next].frame <= frame) {
      ScriptEvent& e = script.events[next];
      if (e.kind == EventKind::kMark) {
        std::fprintf(stderr, "[input-script] mark %s\n", e.text.c_str());
        ++next;
      } else if (e.kind == EventKind::kWait) {
        if (lines > e.number) {
          ++next;
          continue;
        }
        if (e.limit != 0 && frame > e.frame + e.limit) {
          std::fprintf(stderr, "[input-script] line %d: no log line holding '%s' within %u frames\n", e.number,
                       e.text.c_str(), e.limit);
          e.limit = 0;  // said once
        }
        return false;
      } else {
        return true;
      }
    }
    return false;
  }
};

Feeder& TheFeeder() {
  static Feeder* feeder = new Feeder();  // lives for the process: SDL may be polled at exit
  return *feeder;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SDL_PollEvent(SDL_Event* event) {
  Feeder& f = TheFeeder();
  std::unique_lock<std::mutex> lock(f.mutex);
  if (!f.loaded) f.Load();
  if (f.Due()) {
    if (!event) return 1;  // a peek: something is waiting
    const ScriptEvent& e = f.script.events[f.next++];
    f.Fill(e, event);
    std::fprintf(stderr, "[siminput] frame %llu: %s\n", static_cast<unsigned long long>(f.frame), e.line.c_str());
    return 1;
  }
  const PollFn real = f.real;
  lock.unlock();
  const int got = real ? real(event) : 0;
  if (got == 0 && event) {
    lock.lock();
    ++f.frame;
    f.Follow();
  }
  return got;
}
