// SFTP beside OpenSSH's `sftp` client in one run, against OpenSSH's sshd
// on loopback (started by tests/peers/sshd.sh; needs root): downloading and
// uploading a 256 MiB file, and listing a folder of 10,000 entries (`sftp
// -b` with `ls -l`). Each side connects, logs in with the same key and does
// the work, every iteration. Fixtures live under build/bench-tmp, or
// TW_BENCH_TMP.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/compare.h"
#include "helpers/process.h"
#include "remote/sftp.h"

namespace {

namespace fs = std::filesystem;
using tw::bench::fixture_root;
using tw::bench::run_quiet;

constexpr uint64_t kBigBytes = uint64_t{256} << 20;
constexpr int kListEntries = 10000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sftp_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Fixture {
  std::string root, state, host_key, client_key, big, listing, down, up;
  uint16_t port = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void make_big(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == kBigBytes) return;
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot write " + p);
  for (uint64_t done = 0; done < kBigBytes; done += block.size()) {
    block[0] = static_cast<char>(done >> 20);
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) die("cannot write " + p);
  }
  ::close(fd);
}

void make_listing(const std::string& d) {
  std::string done = d + ".done";
  if (fs::exists(done)) return;
  fs::remove_all(d);
  fs::create_directories(d);
  for (int i = 0; i < kListEntries; ++i) {
    std::string name = d + "/entry-" + std::to_string(i) + (i % 10 == 0 ? "" : ".txt");
    if (i % 10 == 0) fs::create_directories(name);
    else std::ofstream(name) << i;
  }
  std::ofstream(done) << "";
}

void start_server() {
  Fixture& f = fixture();
  f.root = fixture_root() + "/sftp";
  fs::create_directories(f.root);
  f.state = f.root + "/sshd-state";
  f.host_key = f.root + "/host_ed25519";
  f.client_key = f.root + "/client_ed25519";
  f.big = f.root + "/big.bin";
  f.listing = f.root + "/list10k";
  f.down = f.root + "/down";
  f.up = f.root + "/up";
  make_big(f.big);
  make_listing(f.listing);
  if (!fs::exists(f.client_key) &&
      !run_quiet({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f.client_key}))
    die("ssh-keygen failed");
  for (int attempt = 0; attempt < 5 && f.port == 0; ++attempt) {
    uint16_t port = tw::test::free_port();
    if (run_quiet({"bash", std::string(TW_PEERS_DIR) + "/sshd.sh", "start", f.state, std::to_string(port), f.host_key}))
      f.port = port;
  }
  if (f.port == 0) die("sshd did not start (this benchmark needs root)");
  fs::copy_file(f.client_key + ".pub", f.state + "/authorized_keys", fs::copy_options::overwrite_existing);
}

void stop_server() { run_quiet({"bash", std::string(TW_PEERS_DIR) + "/sshd.sh", "stop", fixture().state}); }

tw::RemoteConn conn() {
  tw::RemoteConn c;
  c.name = "bench";
  c.host = "127.0.0.1";
  c.port = fixture().port;
  c.username = "root";
  c.auth = "key";
  c.keyPath = fixture().client_key;
  return c;
}

// `sftp -b` reading its commands from a file.
bool run_sftp(const std::string& commands) {
  const Fixture& f = fixture();
  std::string batch = f.root + "/batch.txt";
  std::ofstream(batch) << commands;
  return run_quiet({"sftp", "-q", "-b", batch, "-i", f.client_key, "-P", std::to_string(f.port), "-o",
                    "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                    "-o", "LogLevel=ERROR", "root@127.0.0.1"});
}

std::shared_ptr<tw::SftpClient> connect_or_skip(benchmark::State& state) {
  auto c = tw::SftpClient::connect(conn(), std::nullopt);
  if (!c) {
    state.SkipWithError(c.error().text().c_str());
    return nullptr;
  }
  return *c;
}

void fresh(const std::string& d) {
  fs::remove_all(d);
  fs::create_directories(d);
  ::sync();
}

void download_ours(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fresh(f.down);
    state.ResumeTiming();
    auto client = connect_or_skip(state);
    if (!client) break;
    auto r = client->download_to_dir(f.big, false, f.down);
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void download_sftp(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fresh(f.down);
    state.ResumeTiming();
    if (!run_sftp("get " + f.big + " " + f.down + "/big.bin\n")) state.SkipWithError("sftp get failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void upload_ours(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fresh(f.up);
    state.ResumeTiming();
    auto client = connect_or_skip(state);
    if (!client) break;
    auto r = client->upload_from(f.big, f.up);
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void upload_sftp(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fresh(f.up);
    state.ResumeTiming();
    if (!run_sftp("put " + f.big + " " + f.up + "/big.bin\n")) state.SkipWithError("sftp put failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void list_ours(benchmark::State& state) {
  for (auto _ : state) {
    auto client = connect_or_skip(state);
    if (!client) break;
    auto r = client->list("bench", fixture().listing);
    if (!r) state.SkipWithError(r.error().text().c_str());
    else if (r->size() != static_cast<size_t>(kListEntries)) state.SkipWithError("wrong entry count");
  }
}

void list_sftp(benchmark::State& state) {
  for (auto _ : state)
    if (!run_sftp("ls -l " + fixture().listing + "\n")) state.SkipWithError("sftp ls failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) die("needs root: sshd switches to the logged-in user");
  fs::create_directories(fixture_root());
  start_server();
  struct Case {
    std::string name;
    void (*ours)(benchmark::State&);
    void (*theirs)(benchmark::State&);
    int iterations;
  };
  const std::vector<Case> cases = {{"Download256M", download_ours, download_sftp, 2},
                                   {"Upload256M", upload_ours, upload_sftp, 2},
                                   {"List10k", list_ours, list_sftp, 5}};
  tw::bench::Pairs pairs;
  for (const auto& c : cases)
    tw::bench::register_pair(pairs, "BM_Ours" + c.name, c.ours, "BM_Sftp" + c.name, c.theirs, c.iterations);
  int rc = tw::bench::main_repeated(argc, argv, pairs, 5);
  stop_server();
  fs::remove_all(fixture().down);
  fs::remove_all(fixture().up);
  return rc;
}
