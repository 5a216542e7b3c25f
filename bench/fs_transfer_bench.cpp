// Copying beside `cp` in one run: a 1 GiB file and a tree of 10,000 small
// files, each into another folder of the same volume and into /dev/shm
// (those cases only when /dev/shm exists, is another volume and has room).
// The copy is removed after each iteration, outside the timed part.
// Fixtures live under build/bench-tmp, or TW_BENCH_TMP.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/fs_transfer.h"
#include "helpers/compare.h"

namespace {

namespace fs = std::filesystem;
using tw::bench::fixture_root;

constexpr uint64_t kBigBytes = uint64_t{1} << 30;
constexpr int kTreeDirs = 100, kTreeFiles = 100;  // 10,000 files in 100 folders

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void write_file(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) die(path);
  ::close(fd);
}

// Real data, not a sparse file: every block is written.
const std::string& big_file() {
  static const std::string path = [] {
    std::string dir = fixture_root() + "/copy-src", p = dir + "/big.bin";
    fs::create_directories(dir);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != kBigBytes) {
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
      int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) die(p);
      for (uint64_t done = 0; done < kBigBytes; done += block.size()) {
        block[0] = static_cast<char>(done >> 20);
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) die(p);
      }
      ::close(fd);
    }
    return p;
  }();
  return path;
}

const std::string& small_tree() {
  static const std::string path = [] {
    std::string root = fixture_root(), d = root + "/copy-src/tree10k", done = root + "/copy-src/tree10k.done";
    if (!fs::exists(done)) {
      fs::remove_all(d);
      for (int a = 0; a < kTreeDirs; ++a) {
        std::string sub = d + "/dir" + std::to_string(a);
        fs::create_directories(sub);
        for (int b = 0; b < kTreeFiles; ++b)
          write_file(sub + "/file" + std::to_string(b) + ".txt",
                     std::string(512 + (a * 37 + b * 101) % 3584, 'a' + b % 26));
      }
      write_file(done, "");
    }
    return d;
  }();
  return path;
}

// A fresh, empty destination folder for one iteration, with the earlier
// copy's writes flushed so that each iteration starts from the same state.
std::string fresh_dest(const std::string& base) {
  std::string d = base + "/copy-dst";
  fs::remove_all(d);
  fs::create_directories(d);
  ::sync();
  return d;
}

void copy_ours(benchmark::State& state, const std::string& src, const std::string& base) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dest = fresh_dest(base);
    state.ResumeTiming();
    auto r = tw::fscore::copy_path(src, dest, false);
    if (!r) tw::bench::fail(state, "copy " + src + ": " + r.error().text());
  }
  fs::remove_all(base + "/copy-dst");
}

void copy_cp(benchmark::State& state, const std::string& src, const std::string& base) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dest = fresh_dest(base);
    state.ResumeTiming();
    if (!tw::bench::run_quiet({"cp", "-r", src, dest})) tw::bench::fail(state, "cp -r " + src + " failed");
  }
  fs::remove_all(base + "/copy-dst");
}

// /dev/shm when it is another volume with room for `bytes` more.
bool shm_usable(uint64_t bytes) {
  struct stat shm {
  }, here{};
  struct statvfs vfs {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(fixture_root().c_str(), &here) != 0) return false;
  if (shm.st_dev == here.st_dev || ::statvfs("/dev/shm", &vfs) != 0) return false;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize > bytes + (uint64_t{256} << 20);
}

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(fixture_root());
  const std::string big = big_file(), tree = small_tree();
  const std::string same = fixture_root(), shm = "/dev/shm/tw-bench-" + std::to_string(::getpid());
  struct Case {
    std::string name, src, base;
    int iterations;
  };
  std::vector<Case> cases = {{"Large_SameVolume", big, same, 2}, {"Tree_SameVolume", tree, same, 3}};
  if (shm_usable(kBigBytes)) {
    fs::create_directories(shm);
    cases.push_back({"Large_DevShm", big, shm, 2});
    cases.push_back({"Tree_DevShm", tree, shm, 3});
  } else {
    std::printf("skipping the /dev/shm cases: missing, the same volume, or too small\n");
  }
  // The fastest of the repeated runs is the one least disturbed by other
  // work on the machine; the median is printed beside it.
  tw::bench::Pairs pairs;
  for (const auto& c : cases)
    tw::bench::register_pair(
        pairs, "BM_Copy" + c.name, [c](benchmark::State& s) { copy_ours(s, c.src, c.base); }, "BM_Cp" + c.name,
        [c](benchmark::State& s) { copy_cp(s, c.src, c.base); }, c.iterations);
  tw::bench::on_stop([same, shm] {
    fs::remove_all(same + "/copy-dst");
    fs::remove_all(shm);
  });
  int rc = tw::bench::main_repeated(argc, argv, pairs, 7);
  fs::remove_all(shm);
  return rc;
}
