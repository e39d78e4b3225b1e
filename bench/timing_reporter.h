#pragma once
// A console reporter that also keeps each benchmark's real time per iteration, so a
// benchmark program can print its figures as ratios against baselines from the same run.
// With repetitions, a benchmark's figure is the median of its repetitions (these
// machines are shared; one slow repetition must not decide a ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace drev::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      benchmark::BenchmarkName name = run.run_name;
      name.repetitions.clear();
      name.min_time.clear();
      name.min_warmup_time.clear();
      samples_[name.str()].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }

  // Seconds per iteration (the median over repetitions) of the benchmark with this full
  // name, or of the first one whose name is this followed by "/" and its arguments; 0
  // when it did not run.
  double Seconds(const std::string& name) const {
    auto it = samples_.find(name);
    if (it == samples_.end()) {
      it = samples_.lower_bound(name + "/");
      if (it == samples_.end() || it->first.compare(0, name.size() + 1, name + "/") != 0) return 0.0;
    }
    std::vector<double> s = it->second;
    std::sort(s.begin(), s.end());
    size_t n = s.size();
    return n % 2 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
  }
  bool Has(const std::string& name) const { return Seconds(name) > 0.0; }
  double Nanoseconds(const std::string& name) const { return Seconds(name) * 1e9; }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

// Keeps the fastest repetition of each benchmark, by "name" or "name/arguments".
class FastestRunReporter : public TimingReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    TimingReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto it = fastest_.find(name);
      if (it == fastest_.end() || seconds < it->second) fastest_[name] = seconds;
    }
  }
  bool Has(const std::string& name) const { return fastest_.count(name) != 0; }
  double Seconds(const std::string& name) const { return Has(name) ? fastest_.at(name) : 0.0; }

 private:
  std::map<std::string, double> fastest_;
};

// Runs the benchmarks the command line selects, in random interleaving (a slow spell of
// a shared machine then spreads over every benchmark instead of one), into the reporter.
inline void RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter* reporter) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(reporter);
}

// One goal line: what was measured, the figure, the goal and PASS or SHORT.
inline void PrintGoal(const std::string& what, double figure, const char* unit, const char* goal, bool pass) {
  std::printf("%-58s %10.3f %-4s goal %-12s %s\n", what.c_str(), figure, unit, goal, pass ? "PASS" : "SHORT");
}

}  // namespace drev::bench
