// The newest 200 records of a 1,000,000-line operation log, beside
// `tail -n 200` of the same file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "helpers/compare.h"
#include "store/state.h"
#include "support/json_value.h"

namespace {

// The static initialiser runs once per process, and it writes the log only when none exists, so
// later runs reuse the file; delete it after changing the record format or count.
const std::string& log_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TW_BENCH_TMP");
    std::string d = std::string(base ? base : "/var/tmp") + "/tw-bench-state-log";
    std::filesystem::create_directories(d);
    std::string path = d + "/state-log.ndjson";
    if (!std::filesystem::exists(path)) {
      std::string chunk;
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (int i = 0; i < 1'000'000; ++i) {
        chunk += R"({"action":"visit","detail":"/home/user/projects/item-)" + std::to_string(i) +
                 R"(","section":"recents","ts":1797400000000})"
                 "\n";
        // Flushing just past 1 MiB keeps the million lines from piling up in memory; the write
        // after the loop takes the remainder.
        if (chunk.size() > (1 << 20)) {
          (void)::write(fd, chunk.data(), chunk.size());
          chunk.clear();
        }
      }
      (void)::write(fd, chunk.data(), chunk.size());
      ::close(fd);
    }
    return d;
  }();
  return dir;
}

void BM_ReadLog200(benchmark::State& st) {
  auto store = tw::StateStore::make(log_dir());
  for (auto _ : st) {
    auto v = store.read_log(200);
    // A reader that returns too few records fails here instead of posting a flattering time.
    if (v.size() != 200) tw::bench::fail(st, "short read");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadLog200)->Unit(benchmark::kMicrosecond);

void BM_Tail200(benchmark::State& st) {
  // Calling log_dir() ahead of the loop keeps the building of the file out of the timing.
  const std::string path = log_dir() + "/state-log.ndjson";
  for (auto _ : st)
    if (!tw::bench::run_quiet({"tail", "-n", "200", path})) tw::bench::fail(st, "tail failed");
}
BENCHMARK(BM_Tail200)->Unit(benchmark::kMicrosecond);

}  // namespace

// Both names must match the registered ones exactly; a ratio under 1 means read_log was faster.
int main(int argc, char** argv) { return tw::bench::main_with_ratios(argc, argv, {{"BM_ReadLog200", "BM_Tail200"}}); }
