// Batch rename: planning alone at 1,000 to 100,000 items (with the fitted
// growth), the whole apply of 10,000 files (plan, two stages) beside a
// shell loop of `mv -n` doing the same renames, and the console program's
// `rename --batch` of 10,000 and 100,000 files beside perl `rename` giving
// them the same prefix, in one run, repeated and interleaved. Beside both,
// the floor of any two-stage batch: the same folder's two no-replace
// renames per entry done in this process and nothing else (no start, plan,
// journal or report); the goal is the console program at most 1.1 times
// that floor at both sizes. Prints the ratios at the end.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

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

// Only the renames: every name to its temporary name, then each on to its
// new one, both without replacing.
void two_stage_floor(benchmark::State& st, int count) {
  for (auto _ : st) {
    st.PauseTiming();
    ProcessRun r = fresh_run("floor", count);
    std::vector<std::string> from(count), temp(count), to(count);
    for (int i = 0; i < count; ++i) {
      from[i] = file_name(i);
      temp[i] = tw::rename_batch::temp_name(::getpid(), i, from[i]);
      to[i] = "r_" + from[i];
    }
    int fd = ::open(r.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    st.ResumeTiming();
    auto move = [fd](const std::string& a, const std::string& b) {
      return ::renameat2(fd, a.c_str(), fd, b.c_str(), RENAME_NOREPLACE) == 0;
    };
    bool ok = fd >= 0;
    for (int i = 0; ok && i < count; ++i) ok = move(from[i], temp[i]);
    for (int i = 0; ok && i < count; ++i) ok = move(temp[i], to[i]);
    st.PauseTiming();
    if (fd >= 0) ::close(fd);
    if (!ok) tw::bench::fail(st, "a rename failed");
    check_renamed(st, r, count);
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * count);
}

std::vector<std::string> cli_argv(const ProcessRun& r) { return {TW_CLI_PATH, "rename", "--batch", r.plan}; }
std::vector<std::string> perl_argv(const ProcessRun& r) {
  return {"bash", "-c", "cd \"$1\" && exec rename 's/^/r_/' < \"$2\"", "perl-rename", r.dir, r.names};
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
    // How far the two stages alone are from perl, and ours from them.
    pairs.emplace_back(floor + suffix + "_median", perl + suffix + "_median");
    pairs.emplace_back(cli + suffix + "_median", floor + suffix + "_median");
  }
  // Repeated and interleaved: load from other work hits both sides alike.
  return tw::bench::main_repeated(argc, argv, pairs, 3);
}
