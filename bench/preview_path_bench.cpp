// The batch-rename preview's native path at 10,000 items, as one edit of the
// dialog runs it on the main thread: the page's message text through the
// bridge core (reading, decoding, planning against the folder, writing the
// reply into its envelope), beside floors measured over the same bytes in
// the same run: a plain copy of the message and the reply, a generic parse
// of the message, and the folder's listing alone; and the same preview as
// the window's transport answers it, its entries as a table. Prints the
// ratios at the end (medians of interleaved repetitions). Beside it, a
// 20,000-entry listing written as the window's table against the same
// listing written plainly.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/fscore.h"
#include "files/rename_batch.h"
#include "helpers/compare.h"
#include "shell/bridge.h"
#include "shell/tables.h"
#include "support/json_value.h"
#include "support/os.h"

namespace {

constexpr int kItems = 10000;

// The folder of the benchmark, 10,000 empty files built once.
const std::string& folder() {
  static const std::string dir = [] {
    std::string root = tw::bench::fixture_root(), d = root + "/preview10k";
    if (!tw::bench::exists(root + "/preview10k.done")) {
      tw::bench::make_dir(root);
      tw::bench::make_dir(d);
      for (int i = 0; i < kItems; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file-%05d.txt", i);
        tw::bench::touch(d + name);
      }
      tw::bench::touch(root + "/preview10k.done");
    }
    return d;
  }();
  return dir;
}

// The message the dialog sends for the find text "file-0": every selected
// entry and the rules, as the page's JSON.stringify writes them.
const std::string& message() {
  static const std::string text = [] {
    tw::json::Writer w;
    w.raw(R"({"kind":"invoke","cmd":"rename_batch_preview","args":{"args":{"dir":)");
    w.string(folder());
    w.raw(R"(,"items":[)");
    for (int i = 0; i < kItems; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file-%05d.txt", i);
      if (i) w.raw(",");
      w.raw(R"({"path":)");
      w.string(folder() + "/" + name);
      w.raw(R"(,"name":)");
      w.string(name);
      w.raw(R"(,"isDir":false})");
    }
    w.raw(R"(],"rules":[{"kind":"replace","find":"file-0","replacement":"","regex":false,)"
          R"("caseSensitive":false,"scope":"stem"}]}}})");
    return std::move(w.out);
  }();
  return text;
}

tw::bridge::Port port() {
  tw::bridge::Port p;  // no application: the preview needs none
  return p;
}

// The window's port writes long lists as tables.
tw::bridge::Port window_port() {
  tw::bridge::Port p = port();
  p.tables_from = 8;
  return p;
}

std::string preview_once(const tw::bridge::Port& p) {
  std::optional<tw::bridge::Answer> got;
  tw::bridge::handle_text(p, message(), "main", [&](tw::bridge::Answer a) { got = std::move(a); });
  return got ? std::move(got->envelope) : std::string();
}

std::string preview_once() {
  static const tw::bridge::Port p = port();
  return preview_once(p);
}

const std::string& reply() {
  static const std::string r = preview_once();
  return r;
}

void BM_PreviewMessage10k(benchmark::State& st) {
  if (!reply().starts_with(R"({"ok":true,"value":{"plan":)")) tw::bench::fail(st, "the preview failed");
  for (auto _ : st) {
    std::string r = preview_once();
    benchmark::DoNotOptimize(r.data());
  }
}

// The same as the window's transport answers it, with the plan's entries
// as a table.
void BM_PreviewTables10k(benchmark::State& st) {
  static const tw::bridge::Port p = window_port();
  if (!preview_once(p).starts_with(R"({"ok":true,"tables":true,)")) tw::bench::fail(st, "no table");
  for (auto _ : st) {
    std::string r = preview_once(p);
    benchmark::DoNotOptimize(r.data());
  }
}

// A copy of the message and of the reply: the least any path must do.
void BM_CopyBytes10k(benchmark::State& st) {
  const std::string& in = message();
  const std::string& out = reply();
  for (auto _ : st) {
    std::string a(in.size(), '\0'), b(out.size(), '\0');
    std::memcpy(a.data(), in.data(), in.size());
    std::memcpy(b.data(), out.data(), out.size());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}

// A generic parse of the message into a tree, and nothing else.
void BM_GenericParse10k(benchmark::State& st) {
  for (auto _ : st) {
    auto v = nlohmann::json::parse(message());
    benchmark::DoNotOptimize(v);
  }
}

// The folder's names alone, which every plan reads.
void BM_ListFolder10k(benchmark::State& st) {
  for (auto _ : st) {
    auto names = tw::rename_batch::list_names(folder());
    if (!names || names->size() != kItems) tw::bench::fail(st, "listing failed");
    benchmark::DoNotOptimize(names);
  }
}

// Planning alone over the decoded arguments, to show what is left around it.
void BM_PlanOnly10k(benchmark::State& st) {
  std::vector<tw::BatchItem> items;
  for (int i = 0; i < kItems; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%05d.txt", i);
    items.push_back({folder() + "/" + name, name, false});
  }
  const std::vector<tw::RenameRule> rules{
      tw::RenameRule{tw::ReplaceRule{"file-0", "", false, false, tw::RuleScope::Stem}}};
  for (auto _ : st) {
    auto plan = tw::rename_batch::plan_dir(folder(), items, rules);
    if (!plan || plan->entries.size() != kItems) tw::bench::fail(st, "plan failed");
    benchmark::DoNotOptimize(plan);
  }
}

// A folder's listing of 20,000 entries, read once.
const tw::Listing& listing20k() {
  static const tw::Listing l = [] {
    tw::fscore::WalkBounds unbounded;
    unbounded.deadline = std::chrono::hours(1);
    auto got = tw::fscore::list_dir(tw::bench::list20k_folder(), true, tw::fscore::SortKey::Name, false, std::nullopt,
                                    unbounded);
    return got ? std::move(*got) : tw::Listing{};
  }();
  return l;
}

// The listing written as the window's transport writes it, its entries as
// one table: the writing alone, without the folder's reading.
void BM_ListingTable20k(benchmark::State& st) {
  if (listing20k().entries.size() != 20000) tw::bench::fail(st, "listing failed");
  for (auto _ : st) {
    tw::tables::TableWriter tables(8);
    tw::json::Writer w;
    w.lists = &tables;
    w.write(listing20k());
    if (!tables.wrote_table) tw::bench::fail(st, "no table");
    benchmark::DoNotOptimize(w.out.data());
  }
}

// The same listing written plainly, a record per entry.
void BM_ListingPlain20k(benchmark::State& st) {
  if (listing20k().entries.size() != 20000) tw::bench::fail(st, "listing failed");
  for (auto _ : st) {
    tw::json::Writer w;
    w.write(listing20k());
    benchmark::DoNotOptimize(w.out.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the application sets it up.
  tw::os::tune_heap();
  tw::bench::Pairs pairs;
  const int iterations = 10;
  tw::bench::register_pair(pairs, "BM_PreviewMessage10k", BM_PreviewMessage10k, "BM_CopyBytes10k", BM_CopyBytes10k,
                           iterations);
  // The same preview against the other floors: its pairs' names repeat.
  benchmark::RegisterBenchmark("BM_PreviewTables10k", BM_PreviewTables10k)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_GenericParse10k", BM_GenericParse10k)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ListFolder10k", BM_ListFolder10k)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_PlanOnly10k", BM_PlanOnly10k)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  tw::bench::register_pair(pairs, "BM_ListingTable20k", BM_ListingTable20k, "BM_ListingPlain20k", BM_ListingPlain20k,
                           50);
  const std::string suffix = "/iterations:" + std::to_string(iterations) + "/real_time";
  pairs.emplace_back("BM_PreviewTables10k" + suffix + "_median", "BM_CopyBytes10k" + suffix + "_median");
  for (const char* peer : {"BM_GenericParse10k", "BM_ListFolder10k", "BM_PlanOnly10k"})
    pairs.emplace_back("BM_PreviewMessage10k" + suffix + "_median", peer + suffix + "_median");
  return tw::bench::main_repeated(argc, argv, std::move(pairs));
}
