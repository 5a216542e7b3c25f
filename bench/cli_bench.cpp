// The console program beside `ls`, in one run and as whole processes:
// `tarnwick list` of a 20,000-entry folder beside `ls -la` of it (goal: at
// most 1.2 times its time), and the commands that are mostly the cost of
// starting, `--version`, `list` of a three-file folder and `fav list`, each
// beside `ls -la` of that small folder (goal: at most 1.5 times). Output
// goes to /dev/null for both; the state is a fixture of its own.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "helpers/compare.h"

namespace {

const std::string kCli = TW_CLI_PATH;

void run(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state)
    if (!tw::bench::run_quiet(argv)) tw::bench::fail(state, "the program failed");
}

// Three files, and a state (APPDATA, inherited by every run) with three
// favourites, made once.
const std::string& small_folder() {
  static const std::string dir = [] {
    const std::string root = tw::bench::fixture_root(), d = root + "/cli-small", state = root + "/cli-state";
    ::setenv("APPDATA", state.c_str(), 1);
    if (!tw::bench::exists(root + "/cli-small.done")) {
      tw::bench::make_dir(root);
      tw::bench::make_dir(d);
      tw::bench::make_dir(state);
      for (const char* n : {"/a.txt", "/b.jpg", "/c.md"}) {
        tw::bench::touch(d + n);
        if (!tw::bench::run_quiet({kCli, "fav", "add", d + n})) std::exit(1);
      }
      tw::bench::touch(root + "/cli-small.done");
    }
    return d;
  }();
  return dir;
}

void BM_tarnwick_list(benchmark::State& state) { run(state, {kCli, "list", tw::bench::list20k_folder()}); }
void BM_ls_list(benchmark::State& state) { run(state, {"ls", "-la", tw::bench::list20k_folder()}); }
void BM_tarnwick_version(benchmark::State& state) { run(state, {kCli, "--version"}); }
void BM_tarnwick_list_small(benchmark::State& state) { run(state, {kCli, "list", small_folder()}); }
void BM_tarnwick_fav_list(benchmark::State& state) { run(state, {kCli, "fav", "list"}); }
void BM_ls_small(benchmark::State& state) { run(state, {"ls", "-la", small_folder()}); }

// The fastest repetition too: on a loaded machine it is the steadiest.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define TW_CLI_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least)
TW_CLI_BENCH(BM_tarnwick_list);
TW_CLI_BENCH(BM_ls_list);
TW_CLI_BENCH(BM_tarnwick_version);
TW_CLI_BENCH(BM_tarnwick_list_small);
TW_CLI_BENCH(BM_tarnwick_fav_list);
TW_CLI_BENCH(BM_ls_small);

}  // namespace

int main(int argc, char** argv) {
  // Built before the runs.
  tw::bench::list20k_folder();
  small_folder();
  tw::bench::Pairs pairs;
  for (const char* stat : {"_mean", "_median", "_min"}) {
    const std::string s = std::string("/real_time") + stat;
    pairs.emplace_back("BM_tarnwick_list" + s, "BM_ls_list" + s);
    for (const char* ours : {"BM_tarnwick_version", "BM_tarnwick_list_small", "BM_tarnwick_fav_list"})
      pairs.emplace_back(ours + s, "BM_ls_small" + s);
  }
  return tw::bench::main_repeated(argc, argv, pairs);
}
