// Batch rename: planning alone at 1,000 to 100,000 items (with the fitted
// growth), the whole apply of 10,000 files (plan, two stages) beside a
// shell loop of `mv -n` doing the same renames, and the console program's
// `rename --batch` of 10,000 and 100,000 files beside perl `rename` giving
// them the same prefix, in one run, repeated and interleaved. Beside both,
// the floor of any two-stage batch: the same folder's two no-replace
// renames per entry done in this process and nothing else (no start, plan,
// journal or report). The goal is the console program at most 1.1 times
// that floor at both sizes, measured in pairs: each pair renames two fresh
// folders made alike, one by the console program and one by the floor,
// back to back, and the median of the pairs' ratios is the figure (a
// pair's two runs share the load of the moment, where whole repetitions
// run minutes apart). Prints the ratios at the end.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "files/rename_batch.h"
#include "helpers/compare.h"
#include "support/json_value.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;

std::string bench_root() {
  const char* base = std::getenv("TW_BENCH_TMP");
  std::string root = std::string(base && *base ? base : "/var/tmp") + "/tw-bench-rename";
  fs::create_directories(root);
  return root;
}

std::string file_name(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%05d.%s", i % 3 ? "Report" : "photo", i, i % 7 ? "txt" : "JPG");
  return name;
}

// A fresh folder of `count` empty files, and the items naming them.
std::string fresh_folder(const std::string& name, std::vector<tw::BatchItem>* items, int count = kFiles) {
  std::string dir = bench_root() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    std::string n = file_name(i);
    int fd = ::open((dir + "/" + n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(n.c_str());
      std::exit(1);
    }
    ::close(fd);
    if (items) items->push_back({dir + "/" + n, n, false});
  }
  return dir;
}

std::vector<tw::RenameRule> prefix_rule() { return {tw::RenameRule{tw::InsertRule{tw::RulePosition::Prefix, "r_"}}}; }

// Planning grows linearly: the fitted complexity is printed after the runs.
void BM_Plan(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  std::vector<tw::BatchItem> items;
  std::string dir = fresh_folder("plan", &items, count);
  auto rules =
      std::vector<tw::RenameRule>{tw::RenameRule{tw::ReplaceRule{"report", "doc", false, false, tw::RuleScope::Stem}},
                                  tw::RenameRule{tw::NumberRule{tw::RulePosition::Suffix, 1, 1, 5, "_"}},
                                  tw::RenameRule{tw::CaseRule{tw::CaseMode::Lower, tw::RuleScope::Ext}}};
  for (auto _ : st) {
    auto plan = tw::rename_batch::plan_dir(dir, items, rules);
    if (!plan || plan->okCount != static_cast<uint64_t>(count)) tw::bench::fail(st, "plan failed");
    benchmark::DoNotOptimize(plan);
  }
  st.SetItemsProcessed(st.iterations() * count);
  st.SetComplexityN(count);
}
BENCHMARK(BM_Plan)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

void BM_Apply10k(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<tw::BatchItem> items;
    std::string dir = fresh_folder("apply", &items);
    st.ResumeTiming();
    auto report = tw::rename_batch::apply_batch(dir, items, prefix_rule());
    if (!report || report->done != kFiles) tw::bench::fail(st, "apply failed");
  }
  st.SetItemsProcessed(st.iterations() * kFiles);
}
BENCHMARK(BM_Apply10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MvLoop10k(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    std::string dir = fresh_folder("mv", nullptr);
    st.ResumeTiming();
    if (!tw::bench::run_quiet(
            {"bash", "-c", "cd \"$1\" && for f in *; do mv -n -- \"$f\" \"r_$f\"; done", "mv-loop", dir}))
      tw::bench::fail(st, "mv loop failed");
  }
  st.SetItemsProcessed(st.iterations() * kFiles);
}
BENCHMARK(BM_MvLoop10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Writes `text` to `path`, or ends the benchmark.
void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// A fresh folder of `count` files for one run of either program, with the
// names listed beside it: as a plan file for ours (the prefix rule) and one
// a line for perl's.
struct ProcessRun {
  std::string dir, plan, names;
};
ProcessRun fresh_run(const std::string& name, int count) {
  ProcessRun r;
  r.dir = fresh_folder(name, nullptr, count);
  tw::json::Value items = tw::json::Value::array();
  std::string lines;
  for (int i = 0; i < count; ++i) {
    items.push_back(file_name(i));
    lines += file_name(i) + "\n";
  }
  tw::json::Value plan = {{"dir", r.dir},
                          {"items", std::move(items)},
                          {"rules", tw::json::Value::array({{{"kind", "insert"}, {"text", "r_"}}})}};
  r.plan = r.dir + ".plan.json";
  r.names = r.dir + ".names";
  write_text(r.plan, plan.dump());
  write_text(r.names, lines);
  // The fixture's own writes on disk first: whichever program syncs first
  // would otherwise pay for them.
  ::sync();
  return r;
}

// Removes a run's folder and the lists beside it.
void remove_run(const ProcessRun& r) {
  fs::remove_all(r.dir);
  fs::remove(r.plan);
  fs::remove(r.names);
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void check_renamed(benchmark::State& st, const ProcessRun& r, int count) {
  if (!tw::bench::exists(r.dir + "/r_" + file_name(0)) || !tw::bench::exists(r.dir + "/r_" + file_name(count - 1)))
    tw::bench::fail(st, "the files were not renamed");
}

// Times one program renaming a fresh folder of `count` files per iteration.
void time_rename(benchmark::State& st, int count, const char* name, std::vector<std::string> (*argv)(const ProcessRun&),
                 const char* failed) {
  for (auto _ : st) {
    st.PauseTiming();
    ProcessRun r = fresh_run(name, count);
    st.ResumeTiming();
    if (!tw::bench::run_quiet(argv(r))) tw::bench::fail(st, failed);
    st.PauseTiming();
    check_renamed(st, r, count);
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * count);
}

// Only the renames: every name of a fresh folder to its temporary name,
// then each on to its new one, both without replacing.
class FloorRun {
 public:
  FloorRun(const ProcessRun& r, int count) : from_(count), temp_(count), to_(count) {
    for (int i = 0; i < count; ++i) {
      from_[i] = file_name(i);
      temp_[i] = tw::rename_batch::temp_name(::getpid(), i, from_[i]);
      to_[i] = "r_" + from_[i];
    }
    fd_ = ::open(r.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~FloorRun() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The timed part.
  bool renames() const {
    bool ok = fd_ >= 0;
    for (size_t i = 0; ok && i < from_.size(); ++i) ok = move(from_[i], temp_[i]);
    for (size_t i = 0; ok && i < from_.size(); ++i) ok = move(temp_[i], to_[i]);
    return ok;
  }

 private:
  bool move(const std::string& a, const std::string& b) const {
    return ::renameat2(fd_, a.c_str(), fd_, b.c_str(), RENAME_NOREPLACE) == 0;
  }
  std::vector<std::string> from_, temp_, to_;
  int fd_ = -1;
};

void two_stage_floor(benchmark::State& st, int count) {
  for (auto _ : st) {
    st.PauseTiming();
    ProcessRun r = fresh_run("floor", count);
    FloorRun floor(r, count);
    st.ResumeTiming();
    const bool ok = floor.renames();
    st.PauseTiming();
    if (!ok) tw::bench::fail(st, "a rename failed");
    check_renamed(st, r, count);
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * count);
}

// The console program built with this benchmark, or the one that
// TW_BENCH_CLI names (an earlier build, to set beside).
std::string cli_path() {
  const char* other = std::getenv("TW_BENCH_CLI");
  return other && *other ? other : TW_CLI_PATH;
}
std::vector<std::string> cli_argv(const ProcessRun& r) { return {cli_path(), "rename", "--batch", r.plan}; }
std::vector<std::string> perl_argv(const ProcessRun& r) {
  return {"bash", "-c", "cd \"$1\" && exec rename 's/^/r_/' < \"$2\"", "perl-rename", r.dir, r.names};
}

// One pair: a fresh folder for each side, made alike, then the console
// program and the floor back to back, each after a sync (so neither
// writes out what the other left); which goes first alternates. Their
// seconds, ours first.
std::pair<double, double> cli_beside_floor(benchmark::State& st, int count, int pair) {
  const bool cli_first = pair % 2 != 0;
  ProcessRun first = fresh_run(cli_first ? "pair-cli" : "pair-floor", count),
             second = fresh_run(cli_first ? "pair-floor" : "pair-cli", count);
  const ProcessRun &cli = cli_first ? first : second, &floor = cli_first ? second : first;
  auto run_cli = [&] {
    const auto start = Clock::now();
    if (!tw::bench::run_quiet(cli_argv(cli))) tw::bench::fail(st, "tarnwick failed");
    const double seconds = seconds_since(start);
    check_renamed(st, cli, count);
    return seconds;
  };
  auto run_floor = [&] {
    FloorRun run(floor, count);
    const auto start = Clock::now();
    if (!run.renames()) tw::bench::fail(st, "a rename failed");
    const double seconds = seconds_since(start);
    check_renamed(st, floor, count);
    return seconds;
  };
  double ours, theirs;
  if (cli_first) {
    ours = run_cli();
    ::sync();
    theirs = run_floor();
  } else {
    theirs = run_floor();
    ::sync();
    ours = run_cli();
  }
  // The next pair's folders are made after these are gone, both alike.
  for (const ProcessRun* r : {&first, &second}) remove_run(*r);
  return {ours, theirs};
}

}  // namespace

int main(int argc, char** argv) {
  // The console program keeps its state and its journals in folders of
  // their own, on the same disk as the files.
  const std::string state = bench_root() + "/cli-state";
  fs::create_directories(state);
  ::setenv("APPDATA", state.c_str(), 1);
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  tw::bench::Pairs pairs = {
      {"BM_Apply10k/iterations:5/real_time_median", "BM_MvLoop10k/iterations:1/real_time_median"}};
  for (int count : {10000, 100000}) {
    const std::string cli = fmt::format("BM_CliRename/{}", count), perl = fmt::format("BM_PerlRename/{}", count),
                      floor = fmt::format("BM_TwoStageRenamesOnly/{}", count);
    tw::bench::register_pair(
        pairs, cli, [count](benchmark::State& st) { time_rename(st, count, "cli", cli_argv, "tarnwick failed"); }, perl,
        [count](benchmark::State& st) {
          time_rename(st, count, "perl", perl_argv, "perl rename failed (the Debian package `rename`)");
        },
        2);
    const std::string suffix = tw::bench::register_side(
        floor, [count](benchmark::State& st) { two_stage_floor(st, count); }, 2);
    // How far the two stages alone are from perl.
    pairs.emplace_back(floor + suffix + "_median", perl + suffix + "_median");
    // The goal's figure: ours beside the floor, pair by pair (many pairs
    // at 10,000, where a pair is short and its noise as large as the
    // margin).
    tw::bench::register_paired(
        fmt::format("BM_CliBesideFloor/{}", count),
        [count](benchmark::State& st, int pair) { return cli_beside_floor(st, count, pair); }, count == 10000 ? 15 : 3);
  }
  // Repeated and interleaved: load from other work hits both sides alike.
  return tw::bench::main_repeated(argc, argv, pairs, 3);
}
