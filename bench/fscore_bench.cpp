// Folder listing and name search against `find` doing the same work, in
// one run: a 20,000-entry folder listed with one metadata read per entry,
// and a 200,000-entry tree searched for a part of a name, ignoring case.
// Prints the ratio of each pair at the end; the goals are at most 1.5 for
// the listing and 1.2 for the search.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/fscore.h"
#include "helpers/compare.h"

namespace {

using tw::fscore::SortKey;
using tw::bench::fixture_root;

constexpr int kListEntries = 20000;
// 200 folders of 9 folders of 110 files: 200 + 1,800 + 198,000 entries.
constexpr int kTop = 200, kSub = 9, kFiles = 110;

using tw::bench::exists;
using tw::bench::make_dir;
using tw::bench::touch;

const std::string& search_tree() {
  static const std::string dir = [] {
    std::string root = fixture_root(), d = root + "/tree200k";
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

void BM_list_dir(benchmark::State& state) {
  const std::string& dir = tw::bench::list20k_folder();
  for (auto _ : state) {
    auto l = tw::fscore::list_dir(dir, true, SortKey::Name, false);
    if (!l || l->total != kListEntries || l->truncated) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(l);
  }
}

void BM_find_list(benchmark::State& state) {
  const std::string& dir = tw::bench::list20k_folder();
  for (auto _ : state)
    if (!tw::bench::run_quiet({"find", dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%s %T@\n"}))
      state.SkipWithError("find failed");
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
  for (auto _ : state)
    if (!tw::bench::run_quiet({"find", dir, "-iname", "*q*"})) state.SkipWithError("find failed");
}

BENCHMARK(BM_list_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_search_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_search)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Built before the runs, so no run pays for them.
  tw::bench::list20k_folder();
  search_tree();
  // The ratios are of the medians (of the single runs when flags are given).
  return tw::bench::main_repeated(argc, argv,
                                  {{"BM_list_dir/real_time", "BM_find_list/real_time"},
                                   {"BM_list_dir/real_time_median", "BM_find_list/real_time_median"},
                                   {"BM_search_dir/real_time", "BM_find_search/real_time"},
                                   {"BM_search_dir/real_time_median", "BM_find_search/real_time_median"}});
}
