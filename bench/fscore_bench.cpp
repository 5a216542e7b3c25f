// Folder listing and name search against `find` doing the same work, in
// one run: a 20,000-entry folder listed with one metadata read per entry,
// and a 200,000-entry tree searched for a part of a name, ignoring case.
// Prints the ratio of each pair at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fscore.h"

extern char** environ;

namespace {

using tw::fscore::SortKey;

constexpr int kListEntries = 20000;
// 200 folders of 9 folders of 110 files: 200 + 1,800 + 198,000 entries.
constexpr int kTop = 200, kSub = 9, kFiles = 110;

std::string bench_root() {
  const char* env = std::getenv("TW_BENCH_TMP");
  return env && *env ? env : TW_BENCH_TMP_DEFAULT;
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
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Builds the fixture folders once; a marker beside each says it is complete.
const std::string& list_folder() {
  static const std::string dir = [] {
    std::string root = bench_root(), d = root + "/list20k";
    if (!exists(root + "/list20k.done")) {
      make_dir(root);
      make_dir(d);
      for (int i = 0; i < kListEntries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s-%05d.%s", i % 3 ? "Report" : "photo", i, i % 7 ? "txt" : "JPG");
        touch(d + name);
      }
      touch(root + "/list20k.done");
    }
    return d;
  }();
  return dir;
}

const std::string& search_tree() {
  static const std::string dir = [] {
    std::string root = bench_root(), d = root + "/tree200k";
    if (!exists(root + "/tree200k.done")) {
      make_dir(root);
      make_dir(d);
      for (int a = 0; a < kTop; ++a) {
        std::string top = d + "/dir" + std::to_string(a);
        make_dir(top);
        for (int b = 0; b < kSub; ++b) {
          std::string sub = top + "/sub" + std::to_string(b);
          make_dir(sub);
          for (int c = 0; c < kFiles; ++c) {
            // About one name in 50 holds a "q".
            char name[64];
            std::snprintf(name, sizeof name, "/%s-%03d.dat", c % 50 ? "report" : "Quarterly", c);
            touch(sub + name);
          }
        }
      }
      touch(root + "/tree200k.done");
    }
    return d;
  }();
  return dir;
}

// Runs a program with its output thrown away and waits for it.
void run_quiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

void BM_list_dir(benchmark::State& state) {
  const std::string& dir = list_folder();
  for (auto _ : state) {
    auto l = tw::fscore::list_dir(dir, true, SortKey::Name, false);
    if (!l || l->total != kListEntries || l->truncated) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(l);
  }
}

void BM_find_list(benchmark::State& state) {
  const std::string& dir = list_folder();
  for (auto _ : state) run_quiet({"find", dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%s %T@\n"});
}

void BM_search_dir(benchmark::State& state) {
  const std::string& dir = search_tree();
  for (auto _ : state) {
    auto r = tw::fscore::search_dir(dir, "q", SIZE_MAX, false);
    if (!r || r->truncated || r->scanned != uint64_t(kTop) * (1 + kSub * (1 + kFiles)))
      state.SkipWithError("unexpected search");
    benchmark::DoNotOptimize(r);
  }
}

void BM_find_search(benchmark::State& state) {
  const std::string& dir = search_tree();
  for (auto _ : state) run_quiet({"find", dir, "-iname", "*q*"});
}

BENCHMARK(BM_list_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_search_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_search)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the median (or the only) real time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.run_name.function_name;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !ms.contains(name)))
        ms[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Alternate the cases so that load from other work hits both sides alike.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=7", mix = "--benchmark_enable_random_interleaving=true",
              agg = "--benchmark_report_aggregates_only=true";
  if (argc == 1) args.insert(args.end(), {reps.data(), mix.data(), agg.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  list_folder();
  search_tree();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratio = [&](const char* ours, const char* theirs, double target) {
    if (!reporter.ms.contains(ours) || !reporter.ms.contains(theirs)) return;
    double r = reporter.ms[ours] / reporter.ms[theirs];
    std::printf("%-14s / %-14s = %.2f (target <= %.2f)%s\n", ours, theirs, r, target, r <= target ? "" : "  SLOWER");
  };
  ratio("BM_list_dir", "BM_find_list", 1.5);
  ratio("BM_search_dir", "BM_find_search", 1.2);
  return 0;
}
