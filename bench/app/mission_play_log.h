#pragma once
// Reading a played run's log for the mission headset bench: which allocation windows of the
// timed frames were steady play, and what they counted.
//
// The timed frames lie between the input script's marks "begin" and "end". The snapshot
// producer reports a window every 5 s ("[perf-alloc] ... (window)", its call sites after it);
// the first report after "begin" closes a window that began before the timed frames and is
// not counted. Steady play ends inside the timed frames at the player's death (the client's
// message trace, VORLEN_MSG_TRACE, is the program's one line of the player's state: "[msg]
// server->client id=105 (player state N)", 1 alive, 3 dying, 2 dead) or when the game leaves
// play ("[gstate] 1 -> N"); what follows is a death's or a menu's work, not play's. The window
// the end falls in is discarded, and so is a window reported too near before it to tell
// apart: the server's step that killed the player may run before a report whose client side
// hears of it only a frame later. A report counts before such an end only when two of the
// script's spacing marks ("fire", "release", "tick", each 8 or more loop frames after the one
// before) lie between it and the end.
//
// Without a player-state line before "begin" the log cannot tell a death from play (the trace
// was off, or its line changed): the run is not told, and nothing of it may count.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace drev::bench::mission {

struct PlayedWindows {
  bool timed = false;  // both marks found, "begin" first
  bool told = false;   // the player's state was logged before the timed frames
  // Where steady play ended inside the timed frames (npos: it lasted), and the line that ended it.
  size_t cut = std::string::npos;
  std::string cut_by;
  int windows = 0;    // counted
  int discarded = 0;  // whole windows reported before the end that were too near it
  long long produce = 0, server = 0, render = 0, other = 0;
  long long driver_render = 0, driver_other = 0;  // inside GL calls: render worker, other threads
  std::map<std::string, long long> sites;         // "thread[ in-gl]\tsite" -> allocations
  // The three threads' sum (driver allocations on the producer and server threads included).
  long long Ours() const { return produce + server + render; }
};

namespace detail {

inline const char kBegin[] = "[input-script] mark begin\n";
inline const char kEnd[] = "[input-script] mark end\n";
inline const char kState[] = "[msg] server->client id=105 (player state ";
inline const char kLeftPlay[] = "[gstate] 1 -> ";
inline const char kReport[] = "[perf-alloc] ";
inline const char kSite[] = "[perf-alloc-site] ";

inline bool LineStarts(const std::string& log, size_t at, const char* text) {
  return (at == 0 || log[at - 1] == '\n') && log.compare(at, std::char_traits<char>::length(text), text) == 0;
}

// The next line at or after `from` (before `limit`) that starts with `text`.
inline size_t FindLine(const std::string& log, const char* text, size_t from, size_t limit) {
  for (size_t at = log.find(text, from); at != std::string::npos && at < limit; at = log.find(text, at + 1))
    if (LineStarts(log, at, text)) return at;
  return std::string::npos;
}

inline std::string LineAt(const std::string& log, size_t at) {
  const size_t end = log.find('\n', at);
  return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The state of the player-state line at `at`.
inline int StateAt(const std::string& log, size_t at) {
  return std::atoi(log.c_str() + at + std::char_traits<char>::length(kState));
}

// Spacing marks between two places of the log.
inline int SpacingMarks(const std::string& log, size_t from, size_t to) {
  int n = 0;
  for (const char* mark : {"[input-script] mark fire\n", "[input-script] mark release\n", "[input-script] mark tick\n"})
    for (size_t at = FindLine(log, mark, from, to); at != std::string::npos; at = FindLine(log, mark, at + 1, to)) ++n;
  return n;
}

}  // namespace detail

inline PlayedWindows ReadPlayedWindows(const std::string& log) {
  using namespace detail;
  PlayedWindows w;
  const size_t npos = std::string::npos;
  const size_t begin = FindLine(log, kBegin, 0, npos);
  const size_t end = begin == npos ? npos : FindLine(log, kEnd, begin, npos);
  if (begin == npos || end == npos) return w;
  w.timed = true;
  // The last state told before the timed frames.
  int state = 0;
  for (size_t at = FindLine(log, kState, 0, begin); at != npos; at = FindLine(log, kState, at + 1, begin)) {
    w.told = true;
    state = StateAt(log, at);
  }
  if (!w.told) return w;
  if (state != 1) {
    w.cut = begin;
    w.cut_by = "the player was not alive as the timed frames began (player state " + std::to_string(state) + ")";
  } else {
    for (size_t at = begin; at < end; ++at) {
      const size_t next = log.find('\n', at);
      if (next == npos) break;
      if ((LineStarts(log, at, kState) && StateAt(log, at) != 1) || LineStarts(log, at, kLeftPlay)) {
        w.cut = at;
        w.cut_by = LineAt(log, at);
        break;
      }
      at = next;
    }
  }
  const size_t limit = w.cut < end ? w.cut : end;
  bool first = true;
  for (size_t at = FindLine(log, kReport, begin, limit); at != npos; at = FindLine(log, kReport, at + 1, limit)) {
    if (first) {  // its window began before the timed frames
      first = false;
      continue;
    }
    unsigned long long p = 0, s = 0, r = 0, o = 0, fr = 0;
    double kb = 0;
    if (std::sscanf(log.c_str() + at,
                    "[perf-alloc] produce n=%llu b=%lfKiB f=%llu | srv n=%llu b=%lfKiB f=%llu | rwork n=%llu "
                    "b=%lfKiB f=%llu | other n=%llu",
                    &p, &kb, &fr, &s, &kb, &fr, &r, &kb, &fr, &o) != 10)
      continue;
    if (w.cut != npos && SpacingMarks(log, at, w.cut) < 2) {
      ++w.discarded;
      continue;
    }
    const size_t line_end = std::min(log.find('\n', at), limit);
    unsigned long long dp = 0, ds = 0, dr = 0, dother = 0;
    const size_t gl = log.find("| in-gl ", at);
    if (gl < line_end)
      std::sscanf(log.c_str() + gl, "| in-gl produce n=%llu srv n=%llu rwork n=%llu b=%lfKiB other n=%llu", &dp, &ds,
                  &dr, &kb, &dother);
    // Driver allocations on the produce and server threads would be ours by design: they
    // never call GL, so they count with ours.
    w.produce += static_cast<long long>(p + dp);
    w.server += static_cast<long long>(s + ds);
    w.render += static_cast<long long>(r);
    w.other += static_cast<long long>(o);
    w.driver_render += static_cast<long long>(dr);
    w.driver_other += static_cast<long long>(dother);
    ++w.windows;
    // The window's call sites follow its line, up to the next report; other threads' lines
    // (the message trace's among them) may fall between them.
    const size_t site_length = std::char_traits<char>::length(kSite);
    for (size_t line = line_end + 1; line < limit && log.compare(line, 13, "[perf-alloc] ") != 0;) {
      const size_t next = std::min(log.find('\n', line), limit);
      if (log.compare(line, site_length, kSite) != 0) {
        line = next + 1;
        continue;
      }
      const std::string text = log.substr(line + site_length, next - line - site_length);
      const size_t n_at = text.find("n=");
      const size_t space = text.find(' ', n_at);
      if (n_at != std::string::npos && n_at > 0 && space != std::string::npos)
        w.sites[text.substr(0, n_at - 1) + "\t" + text.substr(space + 1)] += std::atoll(text.c_str() + n_at + 2);
      line = next + 1;
    }
  }
  return w;
}

}  // namespace drev::bench::mission
