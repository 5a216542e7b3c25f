// Side-by-side benchmarks: Google Benchmark runs our code and the tool a
// user would reach for in the same run; at the end each pair's ratio of
// mean real times is printed ("ours / theirs").
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tw::bench {

// Runs a program with an argument list, input from and output to
// /dev/null; true when it exited 0.
bool run_quiet(const std::vector<std::string>& argv);

// The folder for fixtures: "TW_BENCH_TMP" when set, else bench-tmp in the
// build folder.
std::string fixture_root();

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Ends a run that cannot measure, with `why` as its error. When the runs
// are repeated the program stops instead, printing `why`, with status 1:
// Debian 12's Google Benchmark (1.7.1) crashes (SIGSEGV) computing the
// aggregates of repetitions whose first one failed.
void fail(benchmark::State& state, const std::string& why);

// Work `fail` does before it stops the program (servers to stop, fixtures
// to remove), the latest first.
void on_stop(std::function<void()> cleanup);

// Pairs are (our benchmark name, the tool's benchmark name).
int main_with_ratios(int argc, char** argv, Pairs pairs);

// The same, and when no flag is given the runs are repeated `repetitions`
// times and interleaved (load from other work hits both sides alike),
// reporting only the aggregates, so ratios of medians can be asked for.
int main_repeated(int argc, char** argv, Pairs pairs, int repetitions = 7);

// Registers our side and the tool's, each run `iterations` times per
// repetition (real time in milliseconds, with the fastest repetition as the
// statistic "min"), and adds their pairs of means, minimums and medians.
void register_pair(Pairs& pairs, const std::string& ours, std::function<void(benchmark::State&)> run_ours,
                   const std::string& theirs, std::function<void(benchmark::State&)> run_theirs, int iterations);

// Registers one side alone, as `register_pair` registers each of its two,
// and returns the suffix of its aggregates' names ("/iterations:N/real_time").
std::string register_side(const std::string& name, std::function<void(benchmark::State&)> run, int iterations);

// Registers ours and theirs timed side by side, one pair per iteration:
// `run(state, pair)` makes the pair's fixtures and times the two back to back
// (the pair's number lets it change which goes first), giving their
// seconds. The table shows our times; at the end the median of the
// per-pair ratios (over every repetition) is printed with its quartiles,
// beside each side's median and fastest time. Load that comes and goes
// hits the two runs of one pair alike, where whole repetitions run
// minutes apart.
void register_paired(const std::string& name, std::function<std::pair<double, double>(benchmark::State&, int pair)> run,
                     int pairs);

// Fixture building; a failure ends the benchmark with the system's message.
void touch(const std::string& path);     // an empty file, unless it exists
void make_dir(const std::string& path);  // unless it exists
bool exists(const std::string& path);

// A folder of 20,000 empty files with mixed names, built once under the
// fixture root (a marker beside it says it is complete).
const std::string& list20k_folder();

}  // namespace tw::bench
