/*
 * Runs the registered benchmarks, prints the usual console table, then divides the first time of
 * each name pair by the second. The reporter stores times by benchmark name while it prints, so
 * the ratios can only be worked out after the run. Benchmarks that measure an external program
 * start it through run_quiet, which blocks until that program ends.
 */
#include "support/compare.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

extern char** environ;

namespace tw::bench {

bool run_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers borrow from argv's strings, which must stay unchanged until the spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    // A benchmark that was filtered out or failed has no entry, so its pair prints no ratio.
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) continue;
    std::printf("ratio %s / %s = %.3f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace tw::bench
