/*
 * Runs paired benchmarks and turns their times into ratios. Registration comes first and fills two
 * stores: the caller's list of name pairs, and a process-wide list of per-pair times that the
 * benchmark bodies append to while they run. `main_with_ratios` then runs the library with a
 * reporter that keeps each reported time by name, looks the name pairs up in it, and prints the
 * per-pair statistics last. The rest builds fixtures on disk and ends a run that cannot go on.
 */
#include "helpers/compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "helpers/process.h"

namespace tw::bench {

bool run_quiet(const std::vector<std::string>& argv) { return test::run_program(argv, true) == 0; }

std::string fixture_root() {
  const char* env = std::getenv("TW_BENCH_TMP");
  // A variable set to the empty string counts as unset.
  return env && *env ? env : TW_BENCH_TMP_DEFAULT;
}

namespace {

// Whether the runs are repeated (`--benchmark_repetitions` above 1, given
// or set by main_repeated).
bool g_repeated = false;

std::vector<std::function<void()>>& stop_work() {
  static std::vector<std::function<void()>> work;
  return work;
}

// A flag beats the environment and the last flag beats earlier ones. With neither, `atoi` of the
// empty text gives 0, so the answer is false.
bool repeats(int argc, char** argv) {
  const char* env = std::getenv("BENCHMARK_REPETITIONS");
  std::string value = env ? env : "";
  const std::string flag = "--benchmark_repetitions=";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(flag)) value = argv[i] + flag.size();
  return std::atoi(value.c_str()) > 1;
}

// The times of each paired benchmark, in seconds: ours and theirs per pair.
struct PairTimes {
  std::string name;
  // Filled together, so index i in both belongs to the same pair.
  std::vector<double> ours, theirs;
};
std::vector<PairTimes>& paired() {
  static std::vector<PairTimes> all;
  return all;
}

// The value at fraction `q` of the sorted values.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  // The nearest rank, without interpolation: for 10 values, q = 0.25 gives 2.25 + 0.5, cut to
  // index 2, and q = 0.5 gives index 5, the upper of the two middle values. `v` must not be empty,
  // as size() - 1 would wrap.
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void print_paired() {
  for (const PairTimes& p : paired()) {
    // A benchmark that was registered but filtered out of the run has no times.
    if (p.ours.empty()) continue;
    std::vector<double> ratios;
    for (size_t i = 0; i < p.ours.size(); ++i) ratios.push_back(p.ours[i] / p.theirs[i]);
    // The two fastest times may come from different pairs, unlike the ratios above.
    const double least_ours = *std::min_element(p.ours.begin(), p.ours.end()),
                 least_theirs = *std::min_element(p.theirs.begin(), p.theirs.end());
    std::printf(
        "paired %s: %zu pairs, ratio median %.3f (quartiles %.3f-%.3f); ours median %.1f ms, theirs %.1f ms; "
        "fastest %.1f ms and %.1f ms (ratio %.3f)\n",
        p.name.c_str(), ratios.size(), quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75),
        quantile(p.ours, 0.5) * 1e3, quantile(p.theirs, 0.5) * 1e3, least_ours * 1e3, least_theirs * 1e3,
        least_ours / least_theirs);
  }
}

class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  // Runs that share a name overwrite each other, so the last one reported stays. The base class
  // still prints the table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

void fail(benchmark::State& state, const std::string& why) {
  // Here `fail` returns to the benchmark, whose code after the call still runs.
  if (!g_repeated) return state.SkipWithError(why.c_str());
  // `_Exit` does not promise to flush stdio, so the results printed so far are pushed out by hand.
  std::fflush(stdout);
  std::fprintf(stderr, "benchmark stopped: %s\n", why.c_str());
  auto& work = stop_work();
  for (auto it = work.rbegin(); it != work.rend(); ++it) (*it)();
  // Out of the library's run at once: nothing of it is left to unwind.
  std::_Exit(1);
}

void on_stop(std::function<void()> cleanup) { stop_work().push_back(std::move(cleanup)); }

int main_with_ratios(int argc, char** argv, Pairs pairs) {
  // Must come before `Initialize`, which removes the flags it knows from argv.
  g_repeated = repeats(argc, argv);
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [ours, theirs] : pairs) {
    auto a = reporter.seconds.find(ours), b = reporter.seconds.find(theirs);
    // Names that did not run are passed over, such as the "_median" ones when nothing is repeated.
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) continue;
    std::printf("ratio %s / %s = %.3f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
  }
  print_paired();
  benchmark::Shutdown();
  return 0;
}

int main_repeated(int argc, char** argv, Pairs pairs, int repetitions) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions),
              mix = "--benchmark_enable_random_interleaving=true", agg = "--benchmark_report_aggregates_only=true";
  // Any argument of the user's, even a lone filter, turns off all three defaults. The strings are
  // locals that outlive the call below.
  if (argc == 1) args.insert(args.end(), {reps.data(), mix.data(), agg.data()});
  int n = static_cast<int>(args.size());
  return main_with_ratios(n, args.data(), std::move(pairs));
}

std::string register_side(const std::string& name, std::function<void(benchmark::State&)> run, int iterations) {
  auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  benchmark::RegisterBenchmark(name.c_str(), std::move(run))
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ComputeStatistics("min", least);
  // Must match what the library appends for the `Iterations` and `UseRealTime` calls above, or the
  // pairs' lookups find nothing.
  return "/iterations:" + std::to_string(iterations) + "/real_time";
}

void register_pair(Pairs& pairs, const std::string& ours, std::function<void(benchmark::State&)> run_ours,
                   const std::string& theirs, std::function<void(benchmark::State&)> run_theirs, int iterations) {
  const std::string suffix = register_side(ours, std::move(run_ours), iterations);
  register_side(theirs, std::move(run_theirs), iterations);
  for (const char* stat : {"", "_min", "_median"}) pairs.emplace_back(ours + suffix + stat, theirs + suffix + stat);
}

void register_paired(const std::string& name, std::function<std::pair<double, double>(benchmark::State&, int pair)> run,
                     int pairs) {
  // The benchmark keeps an index, not a reference, because later registrations can reallocate the
  // vector.
  const size_t slot = paired().size();
  paired().push_back({name, {}, {}});
  benchmark::RegisterBenchmark(name.c_str(),
                               [slot, run = std::move(run)](benchmark::State& st) {
                                 PairTimes& times = paired()[slot];
                                 for (auto _ : st) {
                                   // The pair number goes on across repetitions: with 10 pairs,
                                   // the second repetition starts at 10.
                                   const auto [ours, theirs] = run(st, static_cast<int>(times.ours.size()));
                                   st.SetIterationTime(ours);
                                   times.ours.push_back(ours);
                                   times.theirs.push_back(theirs);
                                 }
                               })
      ->Iterations(pairs)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

void make_dir(const std::string& path) {
  // Creates the last path component only, so the parent must already be there.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

bool exists(const std::string& path) {
  struct stat st;
  // `lstat` does not follow links, so a dangling symlink exists too; any error reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

const std::string& list20k_folder() {
  static const std::string dir = [] {
    std::string root = fixture_root(), d = root + "/list20k";
    // The marker is written last, so an interrupted build is run again over the files it left. A
    // change to the names below has no effect while an old marker remains.
    if (!exists(root + "/list20k.done")) {
      make_dir(root);
      make_dir(d);
      for (int i = 0; i < 20000; ++i) {
        char name[64];
        // Every third name starts with "photo" and every seventh ends in "JPG": 0 gives
        // photo-00000.JPG, 1 Report-00001.txt, 7 Report-00007.JPG.
        std::snprintf(name, sizeof name, "/%s-%05d.%s", i % 3 ? "Report" : "photo", i, i % 7 ? "txt" : "JPG");
        touch(d + name);
      }
      touch(root + "/list20k.done");
    }
    return d;
  }();
  return dir;
}

}  // namespace tw::bench
