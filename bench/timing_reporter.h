#pragma once
// A console reporter that also keeps each benchmark's real time per iteration, so a
// benchmark program can print its figures as ratios against baselines from the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace drev::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }

  // Seconds per iteration of the benchmark with this full name, or of the first one whose
  // name is this followed by "/" and its arguments; 0 when it did not run.
  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it != seconds_.end()) return it->second;
    it = seconds_.lower_bound(name + "/");
    if (it != seconds_.end() && it->first.compare(0, name.size() + 1, name + "/") == 0) return it->second;
    return 0.0;
  }
  bool Has(const std::string& name) const { return Seconds(name) > 0.0; }
  double Nanoseconds(const std::string& name) const { return Seconds(name) * 1e9; }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace drev::bench
