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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drev::bench {

inline constexpr size_t kMinTurns = 5;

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
    using Clock = std::chrono::steady_clock;
    const bool baseline_first = turns_.size() % 2 == 0;
    const Clock::time_point t0 = Clock::now();
    if (baseline_first) baseline(); else subject();
    const Clock::time_point t1 = Clock::now();
    if (baseline_first) subject(); else baseline();
    const Clock::time_point t2 = Clock::now();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    Add((baseline_first ? first : second) / std::max(baseline_ops, 1),
        (baseline_first ? second : first) / std::max(subject_ops, 1));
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
