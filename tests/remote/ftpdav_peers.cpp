/*
 * Gives remote-server tests their servers and shared checks. peer() reads one server's port,
 * folders and login from environment variables, and the Peer it returns builds connections,
 * restarts the server through its shell script and makes folders in the server's root. Scripted
 * instead starts a Python server of its own and reads back the request log whose path it hands
 * over. The two expect_ functions run upload callbacks and compare the outcome with the same
 * folder on disk, so they take both the remote path and the disk path.
 */
#include "remote/ftpdav_peers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "remote/partial_file.h"
#include "remote/sftp.h"

namespace tw::test {

namespace {

std::string env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

std::string peers_dir() { return env("TW_PEERS_DIR"); }

}  // namespace

// The pid keeps parallel test processes apart and the atomic counter keeps threads apart: a first
// call with label "rs" in process 4242 gives "c-rs-4242-1".
std::string next_conn_id(const std::string& label) {
  static std::atomic<int> n{0};
  return "c-" + label + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

RemoteError remote_err(std::string code, std::string message) {
  return RemoteError{std::move(message), std::move(code)};
}

// 64 rounds of 256 values plus the four closing bytes make 16388 bytes.
std::string all_bytes() {
  std::string s;
  for (int rep = 0; rep < 64; ++rep)
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s + "\r\n\n\r";
}

// The result points into `rows`, so it is valid only while that vector lives unchanged. With
// duplicate names the first row wins.
const RemoteEntry* row(const std::vector<RemoteEntry>& rows, const std::string& name) {
  for (const auto& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

bool has_partial(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".tw-partial")) return true;
  return false;
}

void expect_one_of_two_uploads_wins(const Upload& one, const Upload& two, const std::string& dir,
                                    const std::string& on_disk) {
  TempDir t;
  const std::string a = seeded_bytes('a'), b = seeded_bytes('b');
  make_dirs(t / "A");
  make_dirs(t / "B");
  write_file(t / "A/mix.bin", a);
  write_file(t / "B/mix.bin", b);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RemoteResult<std::string> ra, rb;
    std::thread ta([&] { ra = one(t / "A/mix.bin"); });
    std::thread tb([&] { rb = two(t / "B/mix.bin"); });
    ta.join();
    tb.join();
    ASSERT_NE(ra.has_value(), rb.has_value()) << error_of(ra).text() << " / " << error_of(rb).text();
    EXPECT_EQ((ra ? rb : ra).error(), remote_err("destExists", dir + "/mix.bin"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file content.
    EXPECT_TRUE(read_file(on_disk + "/mix.bin") == (ra ? a : b));
    EXPECT_EQ(transit_names(on_disk), std::vector<std::string>{});
    // The next round needs a free destination again; with this file left, both uploads would meet
    // an existing one.
    std::filesystem::remove(on_disk + "/mix.bin");
  }
}

void expect_only_dead_partials_go(const Upload& up, const std::string& dir, const std::string& on_disk,
                                  const std::function<void(const std::string& path, std::string_view data)>& put) {
  // A partial name written by a process that is gone by now.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const remote::SendName theirs("f.bin");
    (void)!::write(fds[1], theirs.partial().data(), theirs.partial().size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string dead(300, '\0');
  const ssize_t got = ::read(fds[0], dead.data(), dead.size());
  ::close(fds[0]);
  int status = 0;
  // An exited child stays a zombie holding its pid until it is reaped, so this wait comes before
  // the upload that must find the process gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A read of 0 or -1 must stop here: the cast below would turn -1 into a huge size.
  ASSERT_GT(got, 0);
  dead.resize(static_cast<size_t>(got));
  const remote::SendName live("f.bin");  // in flight here
  put(on_disk + "/" + dead, "dead");
  put(on_disk + "/" + live.partial(), "live");
  TempDir t;
  write_file(t / "f.bin", "mine");
  auto r = up(t / "f.bin");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, dir + "/f.bin");
  EXPECT_EQ(read_file(on_disk + "/f.bin"), "mine");
  EXPECT_EQ(transit_names(on_disk), std::vector<std::string>{live.partial()});
  EXPECT_EQ(read_file(on_disk + "/" + live.partial()), "live");
}

// Without a port variable the other fields stay empty and port stays 0, which makes ok() false.
Peer peer(const std::string& name) {
  Peer p;
  p.name = name;
  std::string port = env("TW_" + name + "_PORT");
  if (port.empty()) return p;
  p.port = static_cast<uint16_t>(std::atoi(port.c_str()));
  p.root = env("TW_" + name + "_ROOT");
  p.state = env("TW_" + name + "_STATE");
  p.password = env("TW_PEER_PASSWORD");
  p.user = env("TW_PEER_USER");
  // Must follow the shared user set above, which it replaces: login and file owner are one system
  // user here.
  if (name == "VSFTPD") p.user = p.system_user = env("TW_VSFTPD_USER");
  if (name == "APACHE_DAV") p.system_user = "www-data";
  return p;
}

RemoteConn Peer::conn(const std::string& id, const std::string& conn_name, const std::string& kind) const {
  RemoteConn c;
  c.id = id;
  c.name = conn_name;
  c.kind = kind;
  c.host = "127.0.0.1";
  c.port = port;
  c.username = user;
  (void)sftp::password_set(id, password);
  return c;
}

// The stop's exit status is ignored, so a server that is already down can still be started; the
// start alone decides the result.
bool Peer::restart() const {
  const bool pyftpdlib = name == "PYFTPDLIB" || name == "PYFTPDLIB_GLOB";
  const std::string script = pyftpdlib              ? "pyftpdlib.sh"
                             : name == "VSFTPD"     ? "vsftpd.sh"
                             : name == "RCLONE_DAV" ? "rclone_webdav.sh"
                                                    : "apache_dav.sh";
  const std::string path = peers_dir() + "/" + script;
  run_program({"bash", path, "stop", state}, true);
  std::vector<std::string> argv = {"bash", path, "start", state, std::to_string(port), root};
  if (pyftpdlib || name == "RCLONE_DAV" || name == "APACHE_DAV") argv.push_back(user);
  // Order matters: the arguments here end in port, root, user, "glob".
  if (name == "PYFTPDLIB_GLOB") argv.push_back("glob");
  return run_program(argv, true) == 0;
}

// The trailing colon makes chown set the group too, to the user's login group.
void Peer::own(const std::string& path) const {
  if (!system_user.empty()) run_program({"chown", "-R", system_user + ":", path}, true);
}

std::string Peer::fresh_dir(const std::string& label) const {
  static int n = 0;
  // A server that reads LIST's argument as patterns gets folders that no
  // such argument names: a blank inside, a dash in front.
  const std::string odd = name == "PYFTPDLIB_GLOB" ? "-dash dir " : "";
  // For PYFTPDLIB_GLOB a first call with label "up" gives "/-dash dir up-1"; other servers get
  // "/up-1". The counter is shared by all peers.
  std::string dir = "/" + odd + label + "-" + std::to_string(++n);
  make_dirs(root + dir);
  own(root + dir);
  return dir;
}

Scripted::Scripted(const std::string& mode, const std::vector<std::string>& env) {
  log_ = dir_ / "requests.ndjson";
  // Another process can take the free port before the script binds it, so each of up to five
  // attempts picks a port anew and starts a new child.
  for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
    port_ = free_port();
    child_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", peers_dir() + "/scripted_server.py",
                                                                mode, std::to_string(port_), log_},
                                       env);
    ok_ = child_->wait_for_port(port_);
  }
}

RemoteConn Scripted::conn(const std::string& id, const std::string& kind) const {
  RemoteConn c;
  c.id = id;
  c.name = "odd";
  c.kind = kind;
  c.host = "127.0.0.1";
  c.port = port_;
  c.username = "someone";
  (void)sftp::password_set(id, "scripted-secret");
  return c;
}

// Reads the whole log again on each call. A line that does not parse, such as one still being
// written, is skipped.
std::vector<json::Value> Scripted::requests() const {
  std::vector<json::Value> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line))
    if (auto v = json::parse(line)) out.push_back(std::move(*v));
  return out;
}

std::vector<std::string> Scripted::ftp_commands(int session) const {
  std::vector<std::string> out;
  // The session field is read only when one session is asked for.
  for (const auto& r : requests())
    if (r.contains("ftp") && (session == 0 || r["session"].get<int>() == session))
      out.push_back(r["ftp"].get<std::string>());
  return out;
}

}  // namespace tw::test
