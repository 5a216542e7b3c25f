// SFTP beside OpenSSH's `sftp` client in one run, against OpenSSH's sshd
// and rclone's SFTP server on loopback (started by tests/peers/; sshd needs
// root): downloading a 256 MiB file (sftp followed by sync -f, as our
// downloads reach the disk before they have their names), uploading it, and
// listing a folder of 10,000 entries (`sftp -b` with `ls -l`). Each side
// connects, logs in with the same key and does the work, every iteration.
// rclone announces no OpenSSH limits, so its uploads go in 32 KiB writes.
// Fixtures live under build/bench-tmp, or TW_BENCH_TMP.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
  std::string root, client_key, big, listing, down, up;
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

void make_fixture() {
  Fixture& f = fixture();
  f.root = fixture_root() + "/sftp";
  fs::create_directories(f.root);
  f.client_key = f.root + "/client_ed25519";
  f.big = f.root + "/big.bin";
  f.listing = f.root + "/list10k";
  f.down = f.root + "/down";
  f.up = f.root + "/up";
  make_big(f.big);
  make_listing(f.listing);
  if (!fs::exists(f.client_key) && !run_quiet({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f.client_key}))
    die("ssh-keygen failed");
}

// One server, serving the fixture folder: sshd as root (paths as on disk),
// rclone with the fixture folder as its root.
struct Server {
  std::string label, script, state, user, prefix;
  uint16_t port = 0;

  // A fixture path as this server names it.
  std::string path(const std::string& on_disk) const {
    return prefix.empty() ? on_disk : on_disk.substr(prefix.size());
  }
  tw::RemoteConn conn() const {
    tw::RemoteConn c;
    c.name = "bench";
    c.host = "127.0.0.1";
    c.port = port;
    c.username = user;
    c.auth = "key";
    c.keyPath = fixture().client_key;
    return c;
  }
  void stop() const { run_quiet({"bash", script, "stop", state}); }
};

Server start_sshd() {
  const Fixture& f = fixture();
  Server s{"sshd", std::string(TW_PEERS_DIR) + "/sshd.sh", f.root + "/sshd-state", "root", ""};
  for (int attempt = 0; attempt < 5 && s.port == 0; ++attempt) {
    uint16_t port = tw::test::free_port();
    if (run_quiet({"bash", s.script, "start", s.state, std::to_string(port), f.root + "/host_ed25519"})) s.port = port;
  }
  if (s.port == 0) die("sshd did not start (this benchmark needs root)");
  fs::copy_file(f.client_key + ".pub", s.state + "/authorized_keys", fs::copy_options::overwrite_existing);
  return s;
}

Server start_rclone() {
  const Fixture& f = fixture();
  Server s{"rclone", std::string(TW_PEERS_DIR) + "/rclone_sftp.sh", f.root + "/rclone-state", "bench", f.root};
  ::setenv("TW_PEER_PASSWORD", "unused-password", 1);
  ::setenv("TW_PEER_AUTHORIZED_KEYS", (f.client_key + ".pub").c_str(), 1);
  for (int attempt = 0; attempt < 5 && s.port == 0; ++attempt) {
    uint16_t port = tw::test::free_port();
    if (run_quiet({"bash", s.script, "start", s.state, std::to_string(port), f.root, s.user,
                   f.root + "/rclone_host_ed25519"}))
      s.port = port;
  }
  ::unsetenv("TW_PEER_PASSWORD");
  ::unsetenv("TW_PEER_AUTHORIZED_KEYS");
  if (s.port == 0) die("rclone serve sftp did not start");
  return s;
}

// `sftp -b` reading its commands from a file.
bool run_sftp(const Server& s, const std::string& commands) {
  const Fixture& f = fixture();
  std::string batch = f.root + "/batch-" + s.label + ".txt";
  std::ofstream(batch) << commands;
  return run_quiet({"sftp", "-q", "-b", batch, "-i", f.client_key, "-P", std::to_string(s.port), "-o",
                    "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
                    "LogLevel=ERROR", s.user + "@127.0.0.1"});
}

std::shared_ptr<tw::SftpClient> connect_or_skip(const Server& s, benchmark::State& state) {
  auto c = tw::SftpClient::connect(s.conn(), std::nullopt);
  if (!c) {
    tw::bench::fail(state, s.label + ": connect: " + c.error().text());
    return nullptr;
  }
  return *c;
}

void fresh(const std::string& d) {
  fs::remove_all(d);
  fs::create_directories(d);
  ::sync();
}

using Run = std::function<void(benchmark::State&)>;

// The two sides of one pair.
struct Sides {
  Run ours, theirs;
};

// Runs `once` (false: it failed and said so) for every iteration, each
// into an empty folder `dir`, counting 256 MiB an iteration.
Run transfers(const std::string& dir, std::function<bool(benchmark::State&)> once) {
  return [dir, once](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      fresh(dir);
      state.ResumeTiming();
      if (!once(state)) break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
  };
}

// Our client's run of `op` on a fresh connection.
Run ours(const Server& s, const std::string& dir, std::function<tw::RemoteResult<std::string>(tw::SftpClient&)> op) {
  return transfers(dir, [&s, op](benchmark::State& state) {
    auto client = connect_or_skip(s, state);
    if (!client) return false;
    auto r = op(*client);
    if (!r) tw::bench::fail(state, s.label + ": " + r.error().text());
    return r.has_value();
  });
}

// `sftp -b` running `commands`, then `sync -f` on `flushed` when given (our
// downloads reach the disk before they have their names).
Run theirs(const Server& s, const std::string& dir, const std::string& commands, const std::string& flushed = "") {
  return transfers(dir, [&s, commands, flushed](benchmark::State& state) {
    if (!run_sftp(s, commands)) {
      tw::bench::fail(state, s.label + ": sftp failed");
      return false;
    }
    if (!flushed.empty() && !run_quiet({"sync", "-f", flushed})) {
      tw::bench::fail(state, "sync -f " + flushed + " failed");
      return false;
    }
    return true;
  });
}

Sides download(const Server& s) {
  const Fixture& f = fixture();
  return {ours(s, f.down, [&s, &f](tw::SftpClient& c) { return c.download_to_dir(s.path(f.big), false, f.down); }),
          theirs(s, f.down, "get " + s.path(f.big) + " " + f.down + "/big.bin\n", f.down + "/big.bin")};
}

Sides upload(const Server& s) {
  const Fixture& f = fixture();
  return {ours(s, f.up, [&s, &f](tw::SftpClient& c) { return c.upload_from(f.big, s.path(f.up)); }),
          theirs(s, f.up, "put " + f.big + " " + s.path(f.up) + "/big.bin\n")};
}

Sides list(const Server& s) {
  const Fixture& f = fixture();
  return {[&s, &f](benchmark::State& state) {
            for (auto _ : state) {
              auto client = connect_or_skip(s, state);
              if (!client) break;
              auto r = client->list("bench", s.path(f.listing));
              if (!r) tw::bench::fail(state, s.label + ": list: " + r.error().text());
              else if (r->size() != static_cast<size_t>(kListEntries))
                tw::bench::fail(state, s.label + ": " + std::to_string(r->size()) + " entries listed, expected " +
                                           std::to_string(kListEntries));
            }
          },
          [&s, &f](benchmark::State& state) {
            for (auto _ : state)
              if (!run_sftp(s, "ls -l " + s.path(f.listing) + "\n"))
                tw::bench::fail(state, s.label + ": sftp ls failed");
          }};
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) die("needs root: sshd switches to the logged-in user");
  fs::create_directories(fixture_root());
  make_fixture();
  const std::vector<Server> servers = {start_sshd(), start_rclone()};
  struct Case {
    std::string name;
    Sides (*sides)(const Server&);
    int iterations;
  };
  const std::vector<Case> cases = {{"Download256M", download, 2}, {"Upload256M", upload, 2}, {"List10k", list, 5}};
  tw::bench::Pairs pairs;
  for (const auto& s : servers)
    for (const auto& c : cases) {
      Sides sides = c.sides(s);
      tw::bench::register_pair(pairs, "BM_Ours" + c.name + "_" + s.label, sides.ours,
                               "BM_Sftp" + c.name + "_" + s.label, sides.theirs, c.iterations);
    }
  auto stop = [&servers] {
    for (const auto& s : servers) s.stop();
    fs::remove_all(fixture().down);
    fs::remove_all(fixture().up);
  };
  tw::bench::on_stop(stop);
  int rc = tw::bench::main_repeated(argc, argv, pairs, 7);
  stop();
  return rc;
}
