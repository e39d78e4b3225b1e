// The demo mission's headset frame in play against replay playback of the same frames, in the
// simulated headset paced at 90 Hz with 256-pixel eyes on llvmpipe, each run on a private Xvfb
// display.
//
// Play: the mission with "Guard01" patrolling, started by the automation; in the timed 600
// scripted frames the player walks and fires every second (each shot sets off the impact
// effect) with the HUD cards in view. A first run records those frames into a replay file and
// is not timed. Then, in alternating turns, a played run and a replay run: the replay run seeks
// to the recorded frames of the timed window (END, then 600 frames back) and plays them at
// their own pace, which draws the same scene without the game's logic, interface or effects.
// The runtime times the headset frames between the two marks of each run (from xrWaitFrame's
// return to xrEndFrame); a turn's figure is the ratio of the two runs' median frame times.
// The played runs also count the allocations of snapshot production, the server steps and
// the render worker in the allocation windows that lie wholly inside the timed frames; what
// the GL driver allocates inside our GL calls (llvmpipe's shader compiles) is counted and
// printed apart. Only steady play counts: the guard's fire may kill the player inside the
// timed frames, and the windows from the death on (a body's spawn, the failure screen) are
// not counted; each turn says where it cut, and a played run whose log does not tell the
// player's state fails the figure (mission_play_log.h). With VORLEN_ALLOC_SITES set for the
// bench, the played runs record their call sites and the bench prints the most frequent ones
// of those windows per thread.
//
// Usage: app_mission_headset_bench [turns] [timed frames] (defaults 5 and 600).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "mission_play_log.h"
#include "app/base/child_process.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/vr/sim_xr_harness.h"
#include "timing_reporter.h"

namespace {

using drev::test::ChildOptions;
using drev::test::ChildResult;
using drev::test::RunChild;

constexpr int kEye = 256;
// Scripted frames of play timed (the second argument may lower it for a quick look).
int g_timed_frames = 600;

// Headset frames drawn in play before the timed frames: the render worker's first frames of
// a level (its draw lists' first room, the first sprites loaded, llvmpipe's compiles) are no
// more steady play than a death is, and on a loaded machine a few headset frames take
// seconds of loop frames.
constexpr int kWarmHeadsetFrames = 16;

// Play from the automation's start: ESC closes the opening's decision window; the mark "warm"
// has the control script run its lines kWarmHeadsetFrames headset frames on, and the
// runtime's line for the last of them releases the rest: 600 timed frames of walking forward
// and back with a shot every 60 frames.
std::string PlayScript() {
  std::string s =
      "0 wait/100000 [gstate] 2 -> 1\n"
      "+30 key down Escape\n"
      "+2 key up Escape\n"
      "+0 mark warm\n"
      "+0 wait/100000 : script line 7\n"
      "+30 mark begin\n";
  for (int i = 0; i < g_timed_frames / 60; ++i) {
    s += i % 5 == 0 ? (i % 10 == 0 ? "+0 mark walk\n" : "+0 mark back\n") : "";
    s += "+20 mark fire\n+8 mark release\n+32 mark tick\n";
  }
  s += "+0 mark end\n+0 wait [simxr] timed\n+1 quit\n";
  return s;
}

// Playback of the last recorded frames: to the end, back by the timed frames (each step
// pauses), play; the bench ends the timed window after the played window's time.
std::string ReplayScript() {
  std::string s = "0 wait F1762: replay open\n+1 key down End\n+0 key up End\n";
  for (int i = 0; i < g_timed_frames; ++i) s += "+0 key down Left\n+0 key up Left\n";
  s += "+1 key down Space\n+0 key up Space\n+0 mark begin\n+0 wait/1000000 [simxr] timed\n+1 quit\n";
  return s;
}

// The control script's lines at the input script's marks. With a window time the timed
// window ends that many seconds after the mark "begin" was seen, else at the mark "end".
class HeadsetMarks {
 public:
  using Clock = std::chrono::steady_clock;
  HeadsetMarks(std::string path, double window_seconds) : path_(std::move(path)), window_(window_seconds) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "head 0 1.6 0\n"
                                                                  "hand left -0.08 1.3 -0.45\n"
                                                                  "hand right 0.25 1.2 -0.35\n";
  }
  void Poll(const std::string& log) {
    static const std::map<std::string, std::string> lines = {
        // The head's pose again (values hold): line 4 at once, line 5 the warm frames later;
        // with it the inputs the timed frames move, at the rest values they read as before
        // they were ever set (lines 6 and 7), so that the runtime's records of them exist.
        {"warm", "head 0 1.6 0\n@+" + std::to_string(kWarmHeadsetFrames) +
                     " head 0 1.6 0\ninput left thumbstick 0 0\ninput right trigger/value 0\n"},
        {"begin", "time on\n"},
        {"end", "time off\n"},
        {"walk", "input left thumbstick 0 0.6\n"},
        {"back", "input left thumbstick 0 -0.6\n"},
        {"fire", "input right trigger/value 1\n"},
        {"release", "input right trigger/value 0\n"},
    };
    static const std::string kMark = "[input-script] mark ";
    for (size_t end; (end = log.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
      if (log.compare(scanned_, kMark.size(), kMark) != 0) continue;
      const std::string text = log.substr(scanned_ + kMark.size(), end - scanned_ - kMark.size());
      if (text == "begin") begun_ = Clock::now();
      if (text == "end") ended_ = Clock::now();
      auto it = lines.find(text);
      if (it != lines.end() && !(text == "end" && window_ > 0)) Append(it->second);
    }
    if (window_ > 0 && begun_ != Clock::time_point{} && !closed_ &&
        std::chrono::duration<double>(Clock::now() - begun_).count() >= window_) {
      closed_ = true;
      Append("time off\n");
    }
  }
  // Seconds from the mark "begin" to the mark "end", as this side saw them (0 without both).
  double Window() const {
    return begun_ == Clock::time_point{} || ended_ == Clock::time_point{}
               ? 0.0
               : std::chrono::duration<double>(ended_ - begun_).count();
  }

 private:
  void Append(const std::string& line) { std::ofstream(path_, std::ios::binary | std::ios::app) << line; }
  std::string path_;
  double window_;
  size_t scanned_ = 0;
  Clock::time_point begun_, ended_;
  bool closed_ = false;
};

struct RunFigures {
  bool ok = false;
  int frames = 0;
  double p50 = 0, p95 = 0, period = 0;  // ms
  drev::bench::mission::PlayedWindows play;  // the played runs' allocation windows of steady play
  double seconds = 0;  // the timed window's length as the bench saw it (played runs)
  std::string log;
};

// The most frequent call sites per thread over the counted windows.
void PrintSites(const std::map<std::string, long long>& sites) {
  std::map<std::string, std::vector<std::pair<long long, std::string>>> by_thread;
  for (const auto& [key, n] : sites) {
    const size_t tab = key.find('\t');
    by_thread[key.substr(0, tab)].push_back({n, key.substr(tab + 1)});
  }
  for (auto& [thread, list] : by_thread) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < list.size() && i < 12; ++i)
      std::printf("[mission-bench] site %s %lld: %s\n", thread.c_str(), list[i].first, list[i].second.c_str());
  }
}

RunFigures Run(const std::string& folder, const std::string& name, const std::string& script,
               const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& more,
               double window_seconds = 0) {
  RunFigures f;
  const std::string scratch = folder + "/" + name;
  std::filesystem::create_directories(scratch);
  drev::test::siminput::ScriptFeed feed(script, scratch + "/input.txt");
  HeadsetMarks marks(scratch + "/headset.txt", window_seconds);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY},
                     {"SIMINPUT_SCRIPT", scratch + "/input.txt"},
                     {"SIMXR_SCRIPT", scratch + "/headset.txt"},
                     {"SIMXR_CAPTURE", "0"},
                     {"SIMXR_EYE_WIDTH", std::to_string(kEye)},
                     {"SIMXR_EYE_HEIGHT", std::to_string(kEye)},
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.set_env.insert(options.set_env.end(), more.begin(), more.end());
  options.unset_env = {"SIMXR_NO_SLEEP", "SIMXR_HANDS", "SIMXR_PRESS", "VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS",
                       "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOCOMMAND", "VORLEN_SKIP_INTRO", "VORLEN_GAME_CONVARS"};
  options.stop_when = [&](const std::string& out) {
    marks.Poll(out);
    return !feed.Poll(out);
  };
  options.stop_after_seconds = 1800;
  // A small desktop window: the spectator view drawn there after each frame stays cheap.
  std::vector<std::string> all = {DREV_XVFB_SCRIPT, DREV_PROGRAM, "--vr", "--width", "320", "--height", "240"};
  all.insert(all.end(), args.begin(), args.end());
  const ChildResult r = RunChild("/bin/sh", all, options, folder);
  f.log = r.out;
  f.seconds = marks.Window();
  const size_t at = r.out.find("[simxr] timed ");
  f.ok = r.exit_code == 0 && feed.Failure().empty() && at != std::string::npos &&
         std::sscanf(r.out.c_str() + at, "[simxr] timed %d frames: wait-to-end p50 %lf ms, p95 %lf ms; end to end p50 %lf ms",
                     &f.frames, &f.p50, &f.p95, &f.period) == 4 &&
         f.frames > 0;
  if (!f.ok)
    std::printf("[mission-bench] %s did not finish (exit %d) %s\n%s\n", name.c_str(), r.exit_code,
                feed.Failure().c_str(), r.out.substr(r.out.size() > 6000 ? r.out.size() - 6000 : 0).c_str());
  f.play = drev::bench::mission::ReadPlayedWindows(r.out);
  return f;
}

long NumberAfter(const std::string& log, const std::string& key) {
  const size_t at = log.find(key);
  return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
  if (argc > 2 && std::atoi(argv[2]) >= 60) g_timed_frames = std::atoi(argv[2]) / 60 * 60;
  if (!drev::test::SimXrAvailable()) {
    std::printf("[mission-bench] the simulated runtime is not built\n");
    return 0;
  }
  drev::test::TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  if (RunChild(DREV_MAKE_DEMO_DATA, {demo, "patrol"}, ChildOptions{}, folder).exit_code != 0) {
    std::printf("[mission-bench] the demo data was not written\n");
    return 0;
  }
  drev::test::SimXrEnvironment env({}, /*validation=*/false);
  const std::vector<std::string> play_args = {"--profile", demo + "/demo_mission.profile"};
  // The client's message trace tells the player's state (its death ends steady play); it
  // prints on the main thread, whose allocations the figure does not count.
  std::vector<std::pair<std::string, std::string>> play_env = {
      {"VORLEN_AUTOSTART", "1"}, {"VORLEN_ALLOC_STATS", "1"}, {"VORLEN_MSG_TRACE", "1"}};
  const char* sites_switch = std::getenv("VORLEN_ALLOC_SITES");
  const bool record_sites = sites_switch && *sites_switch && *sites_switch != '0';
  std::vector<std::pair<std::string, std::string>> timed_env = play_env;
  if (record_sites) timed_env.push_back({"VORLEN_ALLOC_SITES", "1"});

  // The recording (the shader caches warm up with it).
  const std::string rec = folder + "/rec";
  std::filesystem::create_directories(rec);
  std::vector<std::pair<std::string, std::string>> record_env = play_env;
  record_env.push_back({"VORLEN_REPLAY_RECORD", "1"});
  record_env.push_back({"VORLEN_DUMP_DIR", rec});
  const RunFigures recorded = Run(folder, "record", PlayScript(), play_args, record_env);
  std::string replay;
  for (const auto& e : std::filesystem::directory_iterator(rec))
    if (e.path().extension() == ".drevreplay") replay = e.path().string();
  const long recorded_frames = NumberAfter(recorded.log, "F1761: replay closed \xE2\x80\x94 ");
  if (!recorded.ok || replay.empty() || recorded_frames <= g_timed_frames || recorded.seconds <= 0) {
    std::printf("[mission-bench] the mission was not recorded (%ld frames)\n", recorded_frames);
    return 0;
  }
  const drev::bench::mission::PlayedWindows recorded_play = drev::bench::mission::ReadPlayedWindows(recorded.log);
  const size_t shots = [&] {
    size_t n = 0;
    // The server's line for each shot it is sent (the hit scan's own line is a trace the
    // runs leave off).
    for (size_t at = recorded.log.find("server fire recv: "); at != std::string::npos;
         at = recorded.log.find("server fire recv: ", at + 1))
      ++n;
    return n;
  }();
  std::printf("[mission-bench] recorded %ld frames into %s (%zu shots; %s)\n", recorded_frames, replay.c_str(), shots,
              !recorded_play.told ? "the log does not tell the player's state"
              : recorded_play.cut != std::string::npos ? ("steady play ended in the timed frames: " + recorded_play.cut_by).c_str()
                                                       : "steady play lasted through the timed frames");

  const std::vector<std::string> replay_args = {"--profile", demo + "/demo_mission.profile", "--replay", replay};
  drev::bench::AlternatingTurns& t = drev::bench::Turns("mission headset frame");
  drev::bench::mission::PlayedWindows sum;  // the counted windows of every played run
  int cut_runs = 0, untold_runs = 0;
  std::vector<double> play_period, replay_period;
  for (int turn = 0; turn < turns; ++turn) {
    RunFigures play, back;
    const std::string n = std::to_string(turn);
    // The replay's window lasts as long as the played window did (the recording's when the
    // replay goes first), so the playback clock covers the same recorded frames.
    if (turn % 2 == 0) {
      play = Run(folder, "play" + n, PlayScript(), play_args, timed_env);
      back = Run(folder, "replay" + n, ReplayScript(), replay_args, {}, play.seconds > 0 ? play.seconds : recorded.seconds);
    } else {
      back = Run(folder, "replay" + n, ReplayScript(), replay_args, {}, recorded.seconds);
      play = Run(folder, "play" + n, PlayScript(), play_args, timed_env);
    }
    if (!play.ok || !back.ok) continue;
    const drev::bench::mission::PlayedWindows& w = play.play;
    std::printf("[mission-bench] turn %d: play %d frames p50 %.3f ms p95 %.3f ms (every %.3f ms); replay %d frames "
                "p50 %.3f ms p95 %.3f ms (every %.3f ms); allocations in %d whole windows: produce %lld, server %lld, "
                "render worker %lld\n",
                turn, play.frames, play.p50, play.p95, play.period, back.frames, back.p50, back.p95, back.period,
                w.windows, w.produce, w.server, w.render);
    if (!w.told) {
      ++untold_runs;
      std::printf("[mission-bench] turn %d: the played run's log does not tell the player's state (no \"(player "
                  "state\" line before the timed frames): a death cannot be told from play, so none of its windows "
                  "count\n",
                  turn);
    } else if (w.cut != std::string::npos) {
      ++cut_runs;
      std::printf("[mission-bench] turn %d: steady play ended in the timed frames (\"%s\"): the windows are counted up "
                  "to it, the one it fell in%s discarded\n",
                  turn, w.cut_by.c_str(),
                  w.discarded ? (" and " + std::to_string(w.discarded) + " ended too near it to tell apart").c_str() : "");
    }
    t.Add(back.p50, play.p50);
    play_period.push_back(play.period);
    replay_period.push_back(back.period);
    if (!w.told) continue;
    sum.produce += w.produce;
    sum.server += w.server;
    sum.render += w.render;
    sum.other += w.other;
    sum.driver_render += w.driver_render;
    sum.driver_other += w.driver_other;
    sum.windows += w.windows;
    sum.discarded += w.discarded;
    for (const auto& [site, count] : w.sites) sum.sites[site] += count;
  }
  if (t.Count() == 0) {
    std::printf("[mission-bench] no turn finished\n");
    return 0;
  }
  std::printf("[mission-bench] %zu turns: play frame p50 median %.3f ms (every %.3f ms), replay %.3f ms (every %.3f ms)\n",
              t.Count(), t.MedianSubjectSeconds(), drev::bench::AlternatingTurns::Median(play_period),
              t.MedianBaselineSeconds(), drev::bench::AlternatingTurns::Median(replay_period));
  if (cut_runs > 0)
    std::printf("[mission-bench] %d of %zu played runs left steady play inside the timed frames (a death or the game "
                "leaving play); their windows from there on are not counted\n",
                cut_runs, t.Count());
  const long long allocations = sum.Ours();
  bool failed = false;
  if (untold_runs > 0) {
    failed = true;
    std::printf("[mission-bench] FAILED: %d played runs did not tell the player's state; steady play cannot be told "
                "apart\n",
                untold_runs);
    drev::bench::PrintGoal("allocations in steady play (not told)", static_cast<double>(allocations), "", "0", false);
  } else if (sum.windows > 0) {
    if (record_sites) PrintSites(sum.sites);
    std::printf("[mission-bench] allocations in %d whole 5 s windows of play: %lld (produce %lld, server %lld, render "
                "worker %lld), %lld on other threads; inside GL driver calls (not ours): %lld on the render worker, "
                "%lld on other threads\n",
                sum.windows, allocations, sum.produce, sum.server, sum.render, sum.other, sum.driver_render,
                sum.driver_other);
    drev::bench::PrintGoal("allocations in steady play", static_cast<double>(allocations), "", "0", allocations == 0);
  } else {
    failed = true;
    std::printf("[mission-bench] FAILED: no whole allocation window of steady play inside the timed frames\n");
    drev::bench::PrintGoal("allocations in steady play (no window)", 0.0, "", "0", false);
  }
  drev::bench::PrintTurnsGoal("mission headset frame / replay playback (p50, 256 px eyes)", t,
                              drev::bench::Ratio::kSubjectOverBaseline, 1.2);
  return failed ? 1 : 0;
}
