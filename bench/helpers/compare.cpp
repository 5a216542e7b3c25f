#include "helpers/compare.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "helpers/process.h"

namespace tw::bench {

bool run_quiet(const std::vector<std::string>& argv) { return test::run_program(argv, true) == 0; }

std::string fixture_root() {
  const char* env = std::getenv("TW_BENCH_TMP");
  return env && *env ? env : TW_BENCH_TMP_DEFAULT;
}

namespace {

class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main_with_ratios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [ours, theirs] : pairs) {
    auto a = reporter.seconds.find(ours), b = reporter.seconds.find(theirs);
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) continue;
    std::printf("ratio %s / %s = %.3f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace tw::bench
