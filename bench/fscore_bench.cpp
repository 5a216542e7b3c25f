// Folder listing and name search against `find` doing the same work, in
// one run: a 20,000-entry folder listed with one metadata read per entry,
// and a 200,000-entry tree searched for a part of a name, ignoring case.
// Prints the ratio of each pair at the end; the goals are at most 1.5 for
// the listing and 1.2 for the search.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/fscore.h"
#include "helpers/compare.h"

namespace {

using tw::bench::fixture_root;
using tw::fscore::SortKey;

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

// The walks without the command's 5 s cut-off: a walk cut short measures
// nothing (a cold cache or a loaded machine can take the first past it).
tw::fscore::WalkBounds unbounded() {
  tw::fscore::WalkBounds b;
  b.deadline = std::chrono::hours(1);
  return b;
}

// One run of each side; each returns what went wrong, or "".
std::string list_once() {
  auto l = tw::fscore::list_dir(tw::bench::list20k_folder(), true, SortKey::Name, false, std::nullopt, unbounded());
  if (!l) return "listing failed: " + l.error().text();
  if (l->total != kListEntries || l->truncated)
    return "listing of " + std::to_string(l->total) + " entries" + (l->truncated ? " (truncated)" : "") +
           ", expected " + std::to_string(kListEntries) + ": remove " + fixture_root() +
           "/list20k.done to build it again";
  benchmark::DoNotOptimize(l);
  return "";
}

std::string find_list_once() {
  const std::string& dir = tw::bench::list20k_folder();
  return tw::bench::run_quiet({"find", dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%s %T@\n"})
             ? ""
             : "find failed listing " + dir;
}

std::string search_once() {
  constexpr uint64_t entries = uint64_t(kTop) * (1 + kSub * (1 + kFiles));
  auto r = tw::fscore::search_dir(search_tree(), "q", SIZE_MAX, false, unbounded());
  if (!r) return "search failed: " + r.error().text();
  if (r->truncated || r->scanned != entries)
    return "search scanned " + std::to_string(r->scanned) + " entries" + (r->truncated ? " (truncated)" : "") +
           ", expected " + std::to_string(entries) + ": remove " + fixture_root() + "/tree200k.done to build it again";
  benchmark::DoNotOptimize(r);
  return "";
}

std::string find_search_once() {
  const std::string& dir = search_tree();
  return tw::bench::run_quiet({"find", dir, "-iname", "*q*"}) ? "" : "find failed searching " + dir;
}

void each(benchmark::State& state, std::string (*once)()) {
  for (auto _ : state)
    if (std::string e = once(); !e.empty()) {
      tw::bench::fail(state, e);
      break;
    }
}

void BM_list_dir(benchmark::State& state) { each(state, list_once); }
void BM_find_list(benchmark::State& state) { each(state, find_list_once); }
void BM_search_dir(benchmark::State& state) { each(state, search_once); }
void BM_find_search(benchmark::State& state) { each(state, find_search_once); }

BENCHMARK(BM_list_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_search_dir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_search)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Built and read once before the runs, so no run pays for them or reads
  // them cold; a fixture that cannot be measured stops here and says why.
  for (auto once : {list_once, find_list_once, search_once, find_search_once})
    if (std::string e = once(); !e.empty()) {
      std::fprintf(stderr, "fscore_bench: %s\n", e.c_str());
      return 1;
    }
  // The ratios are of the medians (of the single runs when flags are given).
  return tw::bench::main_repeated(argc, argv,
                                  {{"BM_list_dir/real_time", "BM_find_list/real_time"},
                                   {"BM_list_dir/real_time_median", "BM_find_list/real_time_median"},
                                   {"BM_search_dir/real_time", "BM_find_search/real_time"},
                                   {"BM_search_dir/real_time_median", "BM_find_search/real_time_median"}});
}
