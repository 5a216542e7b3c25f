// FTP and WebDAV beside `curl`, in one run against the same servers on
// loopback (pyftpdlib; rclone serve webdav): the download of a 256 MiB file
// (goal: at least 0.9 times curl's throughput, so at most 1.11 times its
// time) and the listing of a 10,000-entry folder (goal: at most 1.5 times
// curl fetching the same listing), with a 1,000-entry folder beside it to
// show the listing grows linearly. Fixtures live under the bench folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "helpers/compare.h"
#include "helpers/process.h"
#include "remote/ftp.h"
#include "remote/sftp.h"
#include "remote/webdav.h"

namespace {

using tw::bench::exists;
using tw::bench::make_dir;

const std::string kPeers = TW_PEERS_DIR;
const std::string kUser = "bench";

std::string random_password() {
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 20; ++i) out += chars[rd() % (sizeof chars - 1)];
  return out;
}

void die(const std::string& why) {
  std::fprintf(stderr, "ftpdav_bench: %s\n", why.c_str());
  std::exit(1);
}

// The served folder: a 256 MiB file of varied bytes and two listing folders.
struct Fixture {
  std::string root, big, list1k, list10k;
  Fixture() {
    std::string base = tw::bench::fixture_root();
    make_dir(base);
    root = base + "/ftpdav";
    make_dir(root);
    big = root + "/big.bin";
    if (!exists(root + "/big.done")) {
      std::ofstream out(big, std::ios::binary | std::ios::trunc);
      std::mt19937_64 gen(42);
      std::vector<uint64_t> block(1 << 17);  // 1 MiB
      for (int mb = 0; mb < 256; ++mb) {
        for (auto& w : block) w = gen();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
      if (!out) die("cannot write " + big);
      tw::bench::touch(root + "/big.done");
    }
    list1k = folder(1000);
    list10k = folder(10000);
  }
  std::string folder(int n) {
    std::string d = root + "/list" + std::to_string(n);
    if (!exists(d + ".done")) {
      make_dir(d);
      for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s-%05d.%s", i % 3 ? "Report" : "photo", i, i % 7 ? "txt" : "JPG");
        tw::bench::touch(d + name);
      }
      tw::bench::touch(d + ".done");
    }
    return d;
  }
};

// A server started by a peer script, stopped at the end.
struct Server {
  std::string script, state;
  uint16_t port = 0;
  Server(const std::string& script_name, const std::string& root, const std::string& password)
      : script(kPeers + "/" + script_name) {
    char tmpl[] = "/var/tmp/tw-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) die("mkdtemp");
    state = tmpl;
    ::setenv("TW_PEER_PASSWORD", password.c_str(), 1);
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
      uint16_t p = tw::test::free_port();
      if (tw::test::run_program({"bash", script, "start", state, std::to_string(p), root, kUser}, true) == 0) port = p;
    }
    ::unsetenv("TW_PEER_PASSWORD");
    if (!port) die(script_name + " did not start");
  }
  ~Server() {
    tw::test::run_program({"bash", script, "stop", state}, true);
    tw::test::run_program({"rm", "-rf", state}, true);
  }
};

struct World {
  std::string password = random_password();
  Fixture fx;
  Server ftp_server{"pyftpdlib.sh", fx.root, password};
  Server dav_server{"rclone_webdav.sh", fx.root, password};
  std::string out_dir, netrc;
  tw::FtpBackend ftp;
  tw::RemoteConn ftp_conn;
  tw::WebdavBackend dav;
  tw::RemoteConn dav_conn;

  World() {
    out_dir = fx.root + "-out";
    make_dir(out_dir);
    // curl reads the login from a file, never from its arguments.
    netrc = out_dir + "/netrc";
    {
      std::ofstream n(netrc, std::ios::trunc);
      n << "machine 127.0.0.1 login " << kUser << " password " << password << "\n";
    }
    ::chmod(netrc.c_str(), 0600);
    ftp_conn.id = "bench-ftp";
    ftp_conn.name = "bench";
    ftp_conn.kind = "ftp";
    ftp_conn.host = "127.0.0.1";
    ftp_conn.port = ftp_server.port;
    ftp_conn.username = kUser;
    // Pools a client with the password, as the first operation of a session would.
    if (auto c = ftp.get_or_connect(ftp_conn, password); !c) die(c.error().text());
    dav_conn = ftp_conn;
    dav_conn.id = "bench-dav";
    dav_conn.kind = "webdav";
    dav_conn.port = dav_server.port;
    // WebDAV reads the saved password on every operation (the run's own keyring).
    if (auto s = tw::sftp::password_set(dav_conn.id, password); !s) die(s.error().text());
  }
  std::string dav_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(dav_server.port) + path;
  }
  std::string ftp_url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(ftp_server.port) + path;
  }
};

World* g = nullptr;

void remove_out(const std::string& name) { ::unlink((g->out_dir + "/" + name).c_str()); }

void curl(benchmark::State& state, std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl", "-sS", "--fail", "--netrc-file", g->netrc};
  argv.insert(argv.end(), args.begin(), args.end());
  if (tw::test::run_program(argv, true) != 0) state.SkipWithError("curl failed");
}

void BM_ours_ftp_download(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_out("big.bin");
    state.ResumeTiming();
    if (auto r = g->ftp.download(g->ftp_conn, "/big.bin", false, g->out_dir); !r) state.SkipWithError(r.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

void BM_curl_ftp_download(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_out("big.bin");
    state.ResumeTiming();
    curl(state, {"-o", g->out_dir + "/big.bin", g->ftp_url("/big.bin")});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

void ours_ftp_list(benchmark::State& state, const std::string& folder, size_t want) {
  for (auto _ : state) {
    auto r = g->ftp.list(g->ftp_conn, folder, true);
    if (!r || r->size() != want) state.SkipWithError(r ? "short listing" : r.error().text().c_str());
  }
}

void BM_ours_ftp_list10k(benchmark::State& state) { ours_ftp_list(state, "/list10000", 10000); }
void BM_ours_ftp_list1k(benchmark::State& state) { ours_ftp_list(state, "/list1000", 1000); }
void BM_curl_ftp_list10k(benchmark::State& state) {
  for (auto _ : state) curl(state, {"-o", "/dev/null", g->ftp_url("/list10000/")});
}

void BM_ours_dav_download(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_out("big.bin");
    state.ResumeTiming();
    if (auto r = g->dav.download(g->dav_conn, "/big.bin", false, g->out_dir); !r) state.SkipWithError(r.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

void BM_curl_dav_download(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_out("big.bin");
    state.ResumeTiming();
    curl(state, {"-o", g->out_dir + "/big.bin", g->dav_url("/big.bin")});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

void ours_dav_list(benchmark::State& state, const std::string& folder, size_t want) {
  for (auto _ : state) {
    auto r = g->dav.list(g->dav_conn, folder, true);
    if (!r || r->size() != want) state.SkipWithError(r ? "short listing" : r.error().text().c_str());
  }
}

void BM_ours_dav_list10k(benchmark::State& state) { ours_dav_list(state, "/list10000", 10000); }
void BM_ours_dav_list1k(benchmark::State& state) { ours_dav_list(state, "/list1000", 1000); }
void BM_curl_dav_list10k(benchmark::State& state) {
  for (auto _ : state)
    curl(state, {"-o", "/dev/null", "-X", "PROPFIND", "-H", "Depth: 1", "-H", "Content-Type: application/xml",
                 "--data-binary", std::string(tw::webdav::kPropfindBody), g->dav_url("/list10000")});
}

BENCHMARK(BM_ours_ftp_download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_ftp_download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_ftp_list10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_ftp_list1k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_ftp_list10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_dav_download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_dav_download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_dav_list10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ours_dav_list1k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_dav_list10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Saved passwords need a credential store: the run starts again inside a
  // keyring session of its own.
  if (!std::getenv("TW_BENCH_IN_KEYRING")) {
    ::setenv("TW_BENCH_IN_KEYRING", "1", 1);
    std::vector<std::string> args = {"bash", kPeers + "/with_keyring.sh", "/proc/self/exe"};
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find this program");
    args[2] = std::string(self, static_cast<size_t>(n));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execvp("bash", cargs.data());
    die("cannot start the keyring session");
  }
  World world;
  g = &world;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* suffix : {"/real_time", "/real_time_median"}) {
    std::string s = suffix;
    pairs.push_back({"BM_ours_ftp_download" + s, "BM_curl_ftp_download" + s});
    pairs.push_back({"BM_ours_ftp_list10k" + s, "BM_curl_ftp_list10k" + s});
    pairs.push_back({"BM_ours_ftp_list10k" + s, "BM_ours_ftp_list1k" + s});
    pairs.push_back({"BM_ours_dav_download" + s, "BM_curl_dav_download" + s});
    pairs.push_back({"BM_ours_dav_list10k" + s, "BM_curl_dav_list10k" + s});
    pairs.push_back({"BM_ours_dav_list10k" + s, "BM_ours_dav_list1k" + s});
  }
  return tw::bench::main_repeated(argc, argv, pairs);
}
