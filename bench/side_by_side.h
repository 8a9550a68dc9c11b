// The console reporter of the benchmarks that measure one of ours beside an
// anchor in the same run: the usual table, then the two rates and their
// ratio against the goal.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Rate {
  // A benchmark's name (its items per second) or a counter's name.
  std::string key;
  std::string label;
};

struct Comparison {
  std::string title;  // what is counted, per second
  Rate ours;
  Rate anchor;
  std::string anchorName;  // "OpenSSL", "the direct calls"
  int goalPercent = 70;
  int decimals = 0;
};

class SideBySide : public benchmark::ConsoleReporter {
 public:
  explicit SideBySide(Comparison c) : ConsoleReporter(OO_Tabular), c_(std::move(c)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A run's rate, or the median of repeated runs when they were repeated.
    for (const auto& r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type != Run::RT_Iteration && !median) || r.error_occurred) continue;
      for (const auto& [name, counter] : r.counters) {
        if (name == "items_per_second")
          rates_[r.run_name.function_name] = counter.value;
        else
          rates_[name] = counter.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    double ours = rates_[c_.ours.key], anchor = rates_[c_.anchor.key];
    int width = static_cast<int>(std::max(c_.ours.label.size(), c_.anchor.label.size()));
    std::printf("\n%s per second\n", c_.title.c_str());
    std::printf("  %-*s  %10.*f /s\n", width, c_.ours.label.c_str(), c_.decimals, ours);
    std::printf("  %-*s  %10.*f /s\n", width, c_.anchor.label.c_str(), c_.decimals, anchor);
    if (anchor > 0)
      std::printf("  ratio %.1f%% of %s (goal: at least %d%%)\n", 100.0 * ours / anchor,
                  c_.anchorName.c_str(), c_.goalPercent);
  }

 private:
  Comparison c_;
  std::map<std::string, double> rates_;
};

}  // namespace bench
