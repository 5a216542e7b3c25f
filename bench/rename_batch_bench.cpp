// Batch rename: planning alone at 1,000 to 100,000 items (with the fitted
// growth), and the whole apply of 10,000 files (plan, two stages) beside a
// shell loop of `mv -n` doing the same renames, in one run. Prints the
// ratio apply / mv at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/rename_batch.h"
#include "helpers/compare.h"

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
  auto rules = std::vector<tw::RenameRule>{
      tw::RenameRule{tw::ReplaceRule{"report", "doc", false, false, tw::RuleScope::Stem}},
      tw::RenameRule{tw::NumberRule{tw::RulePosition::Suffix, 1, 1, 5, "_"}},
      tw::RenameRule{tw::CaseRule{tw::CaseMode::Lower, tw::RuleScope::Ext}}};
  for (auto _ : st) {
    auto plan = tw::rename_batch::plan_dir(dir, items, rules);
    if (!plan || plan->okCount != static_cast<uint64_t>(count)) st.SkipWithError("plan failed");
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
    if (!report || report->done != kFiles) st.SkipWithError("apply failed");
  }
  st.SetItemsProcessed(st.iterations() * kFiles);
}
BENCHMARK(BM_Apply10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MvLoop10k(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    std::string dir = fresh_folder("mv", nullptr);
    st.ResumeTiming();
    if (!tw::bench::run_quiet({"bash", "-c", "cd \"$1\" && for f in *; do mv -n -- \"$f\" \"r_$f\"; done", "mv-loop",
                               dir}))
      st.SkipWithError("mv loop failed");
  }
  st.SetItemsProcessed(st.iterations() * kFiles);
}
BENCHMARK(BM_MvLoop10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tw::bench::main_with_ratios(
      argc, argv, {{"BM_Apply10k/iterations:5/real_time", "BM_MvLoop10k/iterations:1/real_time"}});
}
