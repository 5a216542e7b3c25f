// The console program beside `ls`, in one run and as whole processes:
// `tarnwick list` of a 20,000-entry folder beside `ls -la` of it (goal: at
// most 1.2 times its time), and `tarnwick --version` beside `ls --version`,
// which is mostly the cost of starting. Output goes to /dev/null for both.
#include <string>

#include "helpers/compare.h"

namespace {

const std::string kCli = TW_CLI_PATH;

void run(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state)
    if (!tw::bench::run_quiet(argv)) state.SkipWithError("the program failed");
}

void BM_tarnwick_list(benchmark::State& state) { run(state, {kCli, "list", tw::bench::list20k_folder()}); }
void BM_ls_list(benchmark::State& state) { run(state, {"ls", "-la", tw::bench::list20k_folder()}); }
void BM_tarnwick_version(benchmark::State& state) { run(state, {kCli, "--version"}); }
void BM_ls_version(benchmark::State& state) { run(state, {"ls", "--version"}); }

BENCHMARK(BM_tarnwick_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ls_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tarnwick_version)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ls_version)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tw::bench::list20k_folder();  // built before the runs
  return tw::bench::main_repeated(argc, argv,
                                  {{"BM_tarnwick_list/real_time", "BM_ls_list/real_time"},
                                   {"BM_tarnwick_list/real_time_median", "BM_ls_list/real_time_median"},
                                   {"BM_tarnwick_version/real_time", "BM_ls_version/real_time"},
                                   {"BM_tarnwick_version/real_time_median", "BM_ls_version/real_time_median"}});
}
