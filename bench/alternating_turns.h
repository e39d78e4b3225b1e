#pragma once
// Ratios that hold on a loaded machine: a benchmark's subject and its baseline are timed
// in alternating turns inside one loop (which side goes first alternates too), so a slow
// spell of the shared machine falls on both sides of the turns it touches. Each turn gives
// one ratio; the figure is the median ratio over the turns, printed with their spread, and
// the verdict uses the median. Fewer than kMinTurns turns is no verdict (SHORT).
//
//   drev::bench::AlternatingTurns& t = drev::bench::Turns("visibility");
//   for (auto _ : state) t.Turn([&] { Baseline(); }, [&] { Subject(); });
//   ...
//   drev::bench::PrintTurnsGoal("Visibility: re-marking vs unchanged", t,
//                               drev::bench::Ratio::kBaselineOverSubject, 1.2);
//
// A side that takes only microseconds repeats its work inside its lambda so each turn's
// time stays well above the clock's resolution.
//
// Sides that run wholly on the calling thread (no GL driver threads, no workers, no
// waits) can be timed on that thread's CPU clock instead (UseThreadClock): on a machine
// loaded far beyond its cores the steady clock also counts the time the thread waits to
// be scheduled, which falls on whichever side happens to run then and spreads the turns
// by a factor of ten or more; the thread's clock counts only the time it ran (in the
// kernel too, so reads from the page cache count in full).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drev::bench {

inline constexpr size_t kMinTurns = 5;

// Seconds of CPU time the calling thread has used, user and kernel.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Which way a ratio is taken and which way it must go.
enum class Ratio {
  kBaselineOverSubject,  // baseline time / subject time; the goal is a minimum
  kSubjectOverBaseline,  // subject time / baseline time; the goal is a maximum
};

class AlternatingTurns {
 public:
  // Runs one turn: both sides once, the first side alternating from turn to turn, each
  // timed on the steady clock.
  template <class Baseline, class Subject>
  void Turn(Baseline&& baseline, Subject&& subject) {
    Turn(baseline, subject, 1, 1);
  }
  // The same where each side repeats its work (baseline_ops and subject_ops times): the
  // turn's ratio compares the time per operation.
  template <class Baseline, class Subject>
  void Turn(Baseline&& baseline, Subject&& subject, int baseline_ops, int subject_ops) {
    const bool baseline_first = turns_.size() % 2 == 0;
    const double t0 = Now();
    if (baseline_first) baseline(); else subject();
    const double t1 = Now();
    if (baseline_first) subject(); else baseline();
    const double t2 = Now();
    const double first = t1 - t0, second = t2 - t1;
    Add((baseline_first ? first : second) / std::max(baseline_ops, 1),
        (baseline_first ? second : first) / std::max(subject_ops, 1));
  }

  // Times the turns on the calling thread's CPU clock (see the top of this file); only
  // for sides that do all their work on the calling thread.
  void UseThreadClock() { thread_clock_ = true; }
  // Seconds on the clock the turns use.
  double Now() const {
    return thread_clock_ ? ThreadSeconds()
                         : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // A turn timed by the caller (seconds of each side, or of one operation of each).
  void Add(double baseline_seconds, double subject_seconds) { turns_.push_back({baseline_seconds, subject_seconds}); }

  size_t Count() const { return turns_.size(); }
  void Clear() { turns_.clear(); }

  // Per-turn ratios, sorted; turns with a side of no time are left out.
  std::vector<double> Ratios(Ratio kind) const {
    std::vector<double> r;
    for (const auto& [base, subject] : turns_) {
      if (base <= 0 || subject <= 0) continue;
      r.push_back(kind == Ratio::kBaselineOverSubject ? base / subject : subject / base);
    }
    std::sort(r.begin(), r.end());
    return r;
  }
  double MedianRatio(Ratio kind) const { return Median(Ratios(kind)); }
  // Median seconds of one side over the turns.
  double MedianBaselineSeconds() const { return MedianOf(true); }
  double MedianSubjectSeconds() const { return MedianOf(false); }

  static double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }

 private:
  double MedianOf(bool baseline) const {
    std::vector<double> v;
    for (const auto& t : turns_) v.push_back(baseline ? t.first : t.second);
    return Median(std::move(v));
  }
  std::vector<std::pair<double, double>> turns_;  // baseline, subject seconds
  bool thread_clock_ = false;
};

// The process's turn records by name, so a benchmark's main can print them after the run.
inline AlternatingTurns& Turns(const std::string& name) {
  static std::map<std::string, AlternatingTurns> all;
  return all[name];
}

// One goal line from the turns: the median ratio, the spread of the turns (lowest and
// highest ratio), the goal and PASS or SHORT. PASS needs at least kMinTurns turns and a
// median on the goal's side. Prints nothing for a record without turns; returns the verdict.
inline bool PrintTurnsGoal(const std::string& what, const AlternatingTurns& turns, Ratio kind, double goal) {
  const std::vector<double> r = turns.Ratios(kind);
  if (r.empty()) return false;
  const double median = AlternatingTurns::Median(r);
  const bool enough = r.size() >= kMinTurns;
  const bool pass = enough && (kind == Ratio::kBaselineOverSubject ? median >= goal : median <= goal);
  std::printf("%-58s %8.3f x  turns %zu, spread %.3f-%.3f  goal %s %.2f %s%s\n", what.c_str(), median, r.size(),
              r.front(), r.back(), kind == Ratio::kBaselineOverSubject ? ">=" : "<=", goal, pass ? "PASS" : "SHORT",
              enough ? "" : " (too few turns)");
  return pass;
}

}  // namespace drev::bench
