// FTP and WebDAV beside `curl`, in one run against the servers the tests use
// on loopback: pyftpdlib and vsftpd for FTP, rclone's WebDAV server and
// Apache's mod_dav for WebDAV (vsftpd and Apache need root; without it they
// are left out, and said so). For each server: the download and the upload
// of a 256 MiB file (curl -o followed by sync -f, as our downloads reach
// the disk before they have their names; curl -T, and curl -T to a name of
// its own followed by the rename into place, as our uploads end) and the listing of a 10,000-entry
// folder (curl fetching the same LIST or PROPFIND), with a 1,000-entry
// folder beside it to show the listing grows linearly; and the upload of
// a 1 KiB file beside curl -T, what an upload costs beyond its bytes. Seven repetitions,
// interleaved, so ratios of medians can be read. Our side keeps its pooled
// connection, as a session does; curl connects every time. Fixtures live
// under build/bench-tmp, or TW_BENCH_TMP.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "helpers/compare.h"
#include "helpers/process.h"
#include "remote/ftp.h"
#include "remote/sftp.h"
#include "remote/webdav.h"

namespace {

namespace fs = std::filesystem;
using tw::bench::exists;
using tw::bench::make_dir;
using tw::bench::run_quiet;

const std::string kPeers = TW_PEERS_DIR;
const std::string kUser = "bench";
// vsftpd logs in a system user of this run's own, made and removed by its
// script: runs side by side would set each other's password.
const std::string kVsftpdUser = "tw-ftp-bench-" + std::to_string(::getpid());
constexpr uint64_t kBigBytes = uint64_t{256} << 20;

void stop_servers();

// Ends the run, stopping the servers started so far.
[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "ftpdav_bench: %s\n", why.c_str());
  stop_servers();
  std::exit(1);
}

std::string random_password() {
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 20; ++i) out += chars[rd() % (sizeof chars - 1)];
  return out;
}

// The served folder: a 256 MiB file of varied bytes, two listing folders,
// and an upload folder for each server (open to the server's own user).
struct Fixture {
  std::string root, big, small, out;
  Fixture() {
    std::string base = tw::bench::fixture_root();
    make_dir(base);
    root = base + "/ftpdav";
    make_dir(root);
    big = root + "/big.bin";
    if (!exists(root + "/big.done")) {
      std::ofstream file(big, std::ios::binary | std::ios::trunc);
      std::mt19937_64 gen(42);
      std::vector<uint64_t> block(1 << 17);  // 1 MiB
      for (int mb = 0; mb < 256; ++mb) {
        for (auto& w : block) w = gen();
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
      if (!file) die("cannot write " + big);
      tw::bench::touch(root + "/big.done");
    }
    small = root + "/small.bin";
    if (!exists(small)) {
      std::ofstream file(small, std::ios::binary | std::ios::trunc);
      file << std::string(1024, 'x');
      if (!file) die("cannot write " + small);
    }
    folder(1000);
    folder(10000);
    // Downloads land outside the served folder.
    out = root + "-out";
    make_dir(out);
  }
  void folder(int n) {
    std::string d = root + "/list" + std::to_string(n);
    if (exists(d + ".done")) return;
    make_dir(d);
    for (int i = 0; i < n; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/%s-%05d.%s", i % 3 ? "Report" : "photo", i, i % 7 ? "txt" : "JPG");
      tw::bench::touch(d + name);
    }
    tw::bench::touch(d + ".done");
  }
};

// An empty folder anyone may write in (the servers write as users of their own).
void fresh(const std::string& d) {
  fs::remove_all(d);
  fs::create_directories(d);
  fs::permissions(d, fs::perms::all);
  ::sync();
}

// One server, started by its peer script and stopped at the end.
struct Server {
  std::string label, kind, script, state, user;
  uint16_t port = 0;
  tw::RemoteConn conn;

  std::string url(const std::string& path) const {
    return (kind == "ftp" ? "ftp://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port) + path;
  }
  void stop() const {
    run_quiet({"bash", script, "stop", state});
    fs::remove_all(state);
  }
};

Server start(const std::string& label, const std::string& kind, const std::string& script_name, const std::string& root,
             const std::string& password, bool user_arg, const std::string& user) {
  Server s;
  s.label = label;
  s.kind = kind;
  s.script = kPeers + "/" + script_name;
  s.user = user;
  char tmpl[] = "/var/tmp/tw-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) die("mkdtemp");
  ::chmod(tmpl, 0755);  // Apache's workers keep their lock database inside
  s.state = tmpl;
  ::setenv("TW_PEER_PASSWORD", password.c_str(), 1);
  ::setenv("TW_VSFTPD_USER", kVsftpdUser.c_str(), 1);
  // rclone reads a folder once per entry of a listing when it caches
  // nothing (minutes for 10,000 entries, for either client): it keeps its
  // folders, and the benchmark changes them through it alone.
  ::setenv("TW_PEER_DIR_CACHE_TIME", "1h", 1);
  for (int attempt = 0; attempt < 5 && !s.port; ++attempt) {
    uint16_t p = tw::test::free_port();
    std::vector<std::string> argv = {"bash", s.script, "start", s.state, std::to_string(p), root};
    if (user_arg) argv.push_back(user);
    if (run_quiet(argv)) s.port = p;
  }
  ::unsetenv("TW_PEER_PASSWORD");
  if (!s.port) die(script_name + " did not start");
  s.conn.id = "bench-" + label;
  s.conn.name = "bench";
  s.conn.kind = kind;
  s.conn.host = "127.0.0.1";
  s.conn.port = s.port;
  s.conn.username = user;
  return s;
}

std::vector<Server> servers;  // those started, stopped at the end

void stop_servers() {
  for (const auto& s : servers) s.stop();
  servers.clear();
}

struct World {
  std::string password = random_password();
  Fixture fx;
  std::string netrc;
  tw::FtpBackend ftp;
  tw::WebdavBackend dav;

  World() {
    bool root = ::geteuid() == 0;
    servers.push_back(start("pyftpdlib", "ftp", "pyftpdlib.sh", fx.root, password, true, kUser));
    if (root) servers.push_back(start("vsftpd", "ftp", "vsftpd.sh", fx.root, password, false, kVsftpdUser));
    servers.push_back(start("rclone", "webdav", "rclone_webdav.sh", fx.root, password, true, kUser));
    if (root) servers.push_back(start("apache", "webdav", "apache_dav.sh", fx.root, password, true, kUser));
    if (!root) std::fprintf(stderr, "ftpdav_bench: not root, so vsftpd and Apache are left out\n");
    // curl reads the logins from a file, never from its arguments: one
    // line a login, told apart by port.
    // Logins a run that was cut short left behind are stale.
    for (const auto& e : fs::directory_iterator(fx.out))
      if (e.path().filename().string().starts_with("curl-")) fs::remove(e.path());
    netrc = fx.out + "/netrc";
    {
      std::ofstream n(netrc, std::ios::trunc);
      n << "machine 127.0.0.1 login " << kUser << " password " << password << "\n";
    }
    ::chmod(netrc.c_str(), 0600);
    for (const auto& s : servers) {
      if (s.kind == "ftp") {
        // Pools a client with the password, as the first operation of a session would.
        if (auto c = ftp.get_or_connect(s.conn, password); !c) die(s.label + ": " + c.error().text());
      } else if (auto p = tw::sftp::password_set(s.conn.id, password); !p) {
        // WebDAV reads the saved password once and keeps it (the run's own keyring).
        die(p.error().text());
      }
    }
  }
  ~World() { stop_servers(); }
  const tw::RemoteBackend& backend(const Server& s) const {
    if (s.kind == "ftp") return ftp;
    return dav;
  }
};

World* g = nullptr;

// curl's options for the server's login (netrc for one user; vsftpd's own
// user by --user from a file). Each part of a `--next` line needs them.
std::vector<std::string> login(const Server& s) {
  if (s.user == kUser) return {"-sS", "--fail", "--netrc-file", g->netrc};
  std::string cfg = g->fx.out + "/curl-" + s.label + ".cfg";
  if (!exists(cfg)) {
    std::ofstream c(cfg, std::ios::trunc);
    c << "user = \"" << s.user << ":" << g->password << "\"\n";
    ::chmod(cfg.c_str(), 0600);
  }
  return {"-sS", "--fail", "--config", cfg};
}

bool curl(const Server& s, std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl"};
  for (auto& a : login(s)) argv.push_back(std::move(a));
  argv.insert(argv.end(), args.begin(), args.end());
  return run_quiet(argv);
}

using Run = std::function<void(benchmark::State&)>;
struct Sides {
  Run ours, theirs;
};

// Runs `once` for every iteration, each after `clear` has emptied its
// folder, counting `bytes` an iteration; `once` returns an error's text or "".
Run transfers(const std::string& label, std::function<void()> clear, std::function<std::string()> once,
              uint64_t bytes = kBigBytes) {
  return [label, clear, once, bytes](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      clear();
      state.ResumeTiming();
      if (std::string e = once(); !e.empty()) {
        tw::bench::fail(state, label + ": " + e);
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  };
}

std::string text(const tw::RemoteResult<std::string>& r) { return r ? "" : r.error().text(); }

Sides download(const Server& s) {
  std::string dir = g->fx.out + "/down-" + s.label;
  auto clear = [dir] { fresh(dir); };
  return {transfers(s.label, clear, [&s, dir] { return text(g->backend(s).download(s.conn, "/big.bin", false, dir)); }),
          transfers(s.label, clear, [&s, dir] {
            // Ours flushes the file before it has its name: curl's is flushed after.
            if (!curl(s, {"-o", dir + "/big.bin", s.url("/big.bin")})) return std::string("curl failed");
            return run_quiet({"sync", "-f", dir + "/big.bin"}) ? std::string() : std::string("sync -f failed");
          })};
}

// Empties an upload folder: rclone's is made afresh through rclone, which
// keeps what it has read of its folders; the others read the disk.
std::function<void()> clear_upload(const Server& s, const std::string& name) {
  return [&s, name] {
    if (s.label != "rclone") return fresh(g->fx.root + "/" + name);
    (void)curl(s, {"-o", "/dev/null", "-X", "DELETE", s.url("/" + name + "/")});
    if (!curl(s, {"-o", "/dev/null", "-X", "MKCOL", s.url("/" + name + "/")})) die("MKCOL " + name + " failed");
    ::sync();
  };
}

Sides upload_file(const Server& s, const std::string& file) {
  const std::string name = "up-" + s.label, base = fs::path(file).filename().string();
  auto clear = clear_upload(s, name);
  const auto bytes = static_cast<uint64_t>(fs::file_size(file));
  return {transfers(
              s.label, clear, [&s, name, file] { return text(g->backend(s).upload(s.conn, file, "/" + name)); }, bytes),
          transfers(
              s.label, clear,
              [&s, name, file, base] {
                return curl(s, {"-T", file, s.url("/" + name + "/" + base)}) ? "" : std::string("curl failed");
              },
              bytes)};
}

Sides upload(const Server& s) { return upload_file(s, g->fx.big); }
// A 1 KiB file: what an upload costs beyond its bytes.
Sides upload_small(const Server& s) { return upload_file(s, g->fx.small); }

// curl doing what our upload does to put the file in place: the file sent
// under a name of its own, then renamed to its name in the same session
// (RNFR and RNTO after the transfer; a MOVE that never overwrites).
Run upload_renamed(const Server& s) {
  const std::string name = "up-" + s.label;
  return transfers(s.label, clear_upload(s, name), [&s, name] {
    const std::string dir = "/" + name + "/", part = dir + "big.bin.part", whole = dir + "big.bin";
    std::vector<std::string> args;
    if (s.kind == "ftp") {
      args = {"-T", g->fx.big, s.url(part), "-Q", "-RNFR " + part, "-Q", "-RNTO " + whole};
    } else {
      args = {"-T", g->fx.big, s.url(part), "--next"};
      for (auto& a : login(s)) args.push_back(std::move(a));
      args.insert(args.end(), {"-o", "/dev/null", "-X", "MOVE", "-H", "Destination: " + s.url(whole), "-H",
                               "Overwrite: F", s.url(part)});
    }
    return curl(s, args) ? "" : std::string("curl (renaming) failed");
  });
}

Run ours_list(const Server& s, int n) {
  return [&s, n](benchmark::State& state) {
    for (auto _ : state) {
      auto r = g->backend(s).list(s.conn, "/list" + std::to_string(n), true);
      if (!r || r->size() != static_cast<size_t>(n)) {
        tw::bench::fail(state, s.label + ": " +
                                   (r ? std::to_string(r->size()) + " entries listed, expected " + std::to_string(n)
                                      : r.error().text()));
        break;
      }
    }
  };
}

Sides list10k(const Server& s) {
  Run theirs = [&s](benchmark::State& state) {
    for (auto _ : state) {
      bool ok =
          s.kind == "ftp"
              ? curl(s, {"-o", "/dev/null", s.url("/list10000/")})
              : curl(s, {"-o", "/dev/null", "-X", "PROPFIND", "-H", "Depth: 1", "-H", "Content-Type: application/xml",
                         "--data-binary", std::string(tw::webdav::kPropfindBody), s.url("/list10000")});
      if (!ok) {
        tw::bench::fail(state, s.label + ": curl failed listing");
        break;
      }
    }
  };
  return {ours_list(s, 10000), theirs};
}

}  // namespace

int main(int argc, char** argv) {
  // Saved passwords need a credential store: the run starts again inside a
  // keyring session of its own.
  if (!std::getenv("TW_BENCH_IN_KEYRING")) {
    ::setenv("TW_BENCH_IN_KEYRING", "1", 1);
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find this program");
    std::vector<std::string> args = {"bash", kPeers + "/with_keyring.sh", std::string(self, static_cast<size_t>(n))};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execvp("bash", cargs.data());
    die("cannot start the keyring session");
  }
  World world;
  g = &world;
  struct Case {
    std::string name;
    Sides (*sides)(const Server&);
    int iterations;
  };
  const std::vector<Case> cases = {
      {"Download256M", download, 2}, {"Upload256M", upload, 2}, {"Upload1K", upload_small, 5}, {"List10k", list10k, 5}};
  tw::bench::Pairs pairs;
  for (const auto& s : servers) {
    for (const auto& c : cases) {
      Sides sides = c.sides(s);
      tw::bench::register_pair(pairs, "BM_Ours" + c.name + "_" + s.label, sides.ours,
                               "BM_Curl" + c.name + "_" + s.label, sides.theirs, c.iterations);
    }
    // The same upload beside curl taking the same last step.
    std::string renamed = tw::bench::register_side("BM_CurlRenamedUpload256M_" + s.label, upload_renamed(s), 2);
    for (const char* stat : {"", "_min", "_median"})
      pairs.emplace_back("BM_OursUpload256M_" + s.label + renamed + stat,
                         "BM_CurlRenamedUpload256M_" + s.label + renamed + stat);
    // Linear growth: ten times the entries, about ten times the time.
    std::string suffix = tw::bench::register_side("BM_OursList1k_" + s.label, ours_list(s, 1000), 5);
    pairs.emplace_back("BM_OursList10k_" + s.label + suffix + "_median",
                       "BM_OursList1k_" + s.label + suffix + "_median");
  }
  auto clean = [&world] {
    fs::remove_all(world.fx.out);
    for (const auto& s : servers) fs::remove_all(world.fx.root + "/up-" + s.label);
  };
  tw::bench::on_stop([clean] {
    clean();
    stop_servers();
  });
  int rc = tw::bench::main_repeated(argc, argv, pairs, 7);
  clean();
  return rc;
}
