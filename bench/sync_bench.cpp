// Planning a sync of two 100,000-entry trees beside `rsync -an --delete`
// on the same trees, in one run: 100 folders of 999 files on each side;
// half the files equal, a quarter changed (other size and time), and a
// quarter missing on the right, which holds as many files of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/sync_dir.h"
#include "helpers/compare.h"

namespace {

using tw::bench::fixture_root;

constexpr int kFolders = 100, kFiles = 999;  // 100 + 99,900 entries a side
constexpr int64_t kTime = 1'700'000'000;

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void make_file(const std::string& path, size_t size, int64_t mtime) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || (size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  struct timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ::futimens(fd, t);
  ::close(fd);
}

struct Trees {
  std::string left, right;
};

// Built once; a marker beside the trees says they are complete.
const Trees& trees() {
  static const Trees t = [] {
    const std::string root = fixture_root() + "/sync100k";
    Trees out{root + "/left", root + "/right"};
    struct stat st;
    if (::stat((root + ".done").c_str(), &st) != 0) {
      make_dir(fixture_root());
      make_dir(root);
      make_dir(out.left);
      make_dir(out.right);
      for (int d = 0; d < kFolders; ++d) {
        const std::string sub = "/dir" + std::to_string(d);
        make_dir(out.left + sub);
        make_dir(out.right + sub);
        for (int f = 0; f < kFiles; ++f) {
          const std::string name = sub + "/file-" + std::to_string(f) + ".dat";
          make_file(out.left + name, 100, kTime);
          switch (f % 4) {
            case 0:
            case 1: make_file(out.right + name, 100, kTime); break;
            case 2: make_file(out.right + name, 90, kTime - 3600); break;
            case 3: make_file(out.right + sub + "/extra-" + std::to_string(f) + ".dat", 100, kTime); break;
          }
        }
      }
      make_file(root + ".done", 0, kTime);
    }
    return out;
  }();
  return t;
}

void BM_plan_sync(benchmark::State& state) {
  const Trees& t = trees();
  for (auto _ : state) {
    auto plan = tw::sync_dir::plan_sync_with_limit(t.left, t.right, tw::SyncDirection::Ltr, true, 1'000'000, 600);
    if (!plan || plan->truncated || plan->scanned != 200'000 || plan->deleteR != 24'900)
      tw::bench::fail(state, "unexpected plan");
    benchmark::DoNotOptimize(plan);
  }
}

void BM_rsync_dry_run(benchmark::State& state) {
  const Trees& t = trees();
  for (auto _ : state)
    if (!tw::bench::run_quiet({"rsync", "-an", "--delete", t.left + "/", t.right + "/"}))
      tw::bench::fail(state, "rsync failed");
}

BENCHMARK(BM_plan_sync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_rsync_dry_run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  trees();
  return tw::bench::main_with_ratios(
      argc, argv, {{"BM_plan_sync/min_time:2.000/real_time", "BM_rsync_dry_run/min_time:2.000/real_time"}});
}
