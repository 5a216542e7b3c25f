// The SFTP client, its file operations and the back end against real
// servers on loopback: rclone (password) and OpenSSH's sshd (password and
// key, a dedicated test user).
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "helpers/process.h"
#include "helpers/temp.h"
#include "remote/sftp.h"
#include "remote/sftp_backend.h"
#include "remote/sftp_peers.h"
#include "support/os.h"

namespace tw {
namespace {

using test::TempDir;
using Clock = std::chrono::steady_clock;

// One rclone server for the suite; each test works in a folder of its own.
class Sftp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::RcloneSftp(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << "rclone serve sftp did not start";
    static int n = 0;
    dir_ = "/t" + std::to_string(++n);
    test::make_dirs(server_->root() + dir_);
  }
  // A local path of the server's folder for a remote path.
  static std::string local(const std::string& remote_path) { return server_->root() + remote_path; }
  std::shared_ptr<SftpClient> client(const SftpLimits& limits = {}) {
    auto c = SftpClient::connect(server_->conn(), server_->password(), limits);
    EXPECT_TRUE(c) << c.error().text();
    return c ? *c : nullptr;
  }
  static test::RcloneSftp* server_;
  std::string dir_;  // remote path of this test's folder
};
test::RcloneSftp* Sftp::server_ = nullptr;

RemoteError err(std::string code, std::string message) { return RemoteError{std::move(message), std::move(code)}; }

// True when `dir` holds a file with the partial-transfer suffix.
bool has_partial(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".tw-partial")) return true;
  return false;
}

// A TCP listener that accepts and never speaks (the kernel completes the
// handshake from its backlog).
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// ---- connect and host keys --------------------------------------------------------

TEST_F(Sftp, HostKeyFirstSeenMatchedAndChanged) {
  const std::string fp = server_->fingerprint();
  ASSERT_EQ(fp.size(), 50u);
  ASSERT_TRUE(fp.starts_with("SHA256:"));
  auto first = client();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->take_presented_key(), fp);
  EXPECT_EQ(first->take_presented_key(), fp);  // may be asked again

  RemoteConn saved = server_->conn();
  saved.knownHostKey = fp;
  auto same = SftpClient::connect(saved, server_->password());
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ((*same)->take_presented_key(), std::nullopt);

  saved.knownHostKey = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  auto changed = SftpClient::connect(saved, server_->password());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), err("hostKey", "server key changed: saved=" + saved.knownHostKey + ", now=" + fp));
}

TEST_F(Sftp, LoginFailures) {
  RemoteConn c = server_->conn();
  EXPECT_EQ(SftpClient::connect(c, std::nullopt).error(), err("auth", "no password available"));
  EXPECT_EQ(SftpClient::connect(c, "wrong").error(), err("auth", "password rejected by server"));
  EXPECT_EQ(SftpClient::connect(c, "").error(), err("auth", "password rejected by server"));  // sent as it is
  c.auth = "Password";
  EXPECT_EQ(SftpClient::connect(c, server_->password()).error(), err("invalidAuth", "auth: Password"));
  c.auth = "key";
  c.keyPath = "/nonexistent/id_ed25519";
  EXPECT_EQ(SftpClient::connect(c, server_->password()).error(),
            err("io", "load key /nonexistent/id_ed25519: No such file or directory (os error 2)"));
}

TEST(SftpConnect, ClosedPortAndSilentServer) {
  uint16_t closed = test::free_port();
  RemoteConn c;
  c.host = "127.0.0.1";
  c.port = closed;
  c.username = "u";
  EXPECT_EQ(SftpClient::connect(c, "pw").error(), err("connect", "127.0.0.1:Connection refused (os error 111)"));

  SilentListener silent;
  c.port = silent.port();
  SftpLimits quick;
  quick.connect = std::chrono::milliseconds(800);
  auto t0 = Clock::now();
  auto r = SftpClient::connect(c, "pw", quick);
  auto took = Clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), err("timeout", "connect 127.0.0.1:" + std::to_string(silent.port()) + " 超时"));
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::seconds(5));

  c.host = "no-such-host.invalid";
  c.port = 22;
  auto unknown = SftpClient::connect(c, "pw", quick);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().code == "connect" || unknown.error().code == "timeout") << unknown.error().text();
  EXPECT_TRUE(unknown.error().message.starts_with(unknown.error().code == "connect" ? "no-such-host.invalid:"
                                                                                    : "connect no-such-host"));
}

// Stops the process and waits until it really is stopped (a signal to a
// busy process lands a moment later).
bool pause_process(int pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  for (int i = 0; i < 200; ++i) {
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'T' || stat[close + 2] == 't'))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ---- file operations -----------------------------------------------------------------

TEST_F(Sftp, ListRows) {
  test::make_dirs(local(dir_ + "/pub/sub"));
  test::write_file(local(dir_ + "/pub/a.txt"), "12345");
  test::write_file(local(dir_ + "/pub/.hidden"), "");
  struct timespec times[2] = {{1700000000, 0}, {4000000000, 0}};  // beyond 2^31 seconds
  ASSERT_EQ(::utimensat(AT_FDCWD, local(dir_ + "/pub/a.txt").c_str(), times, 0), 0);
  auto c = client();
  ASSERT_TRUE(c);
  for (const std::string& path : {dir_ + "/pub", dir_ + "/pub/"}) {
    auto rows = c->list("box", path);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 3u);
    std::map<std::string, RemoteEntry> by_name;
    for (const auto& r : *rows) by_name[r.name] = r;
    EXPECT_EQ(by_name["a.txt"],
              (RemoteEntry{"a.txt", "sftp://box" + dir_ + "/pub/a.txt", 5, 4000000000000, false, false}));
    EXPECT_TRUE(by_name["sub"].is_dir);
    EXPECT_TRUE(by_name[".hidden"].hidden);
    EXPECT_FALSE(by_name.contains(".") || by_name.contains(".."));
  }
  auto root = c->list("Box", "/");
  ASSERT_TRUE(root);
  bool found = false;
  for (const auto& r : *root) found = found || r.path == "sftp://Box" + dir_;
  EXPECT_TRUE(found);
  EXPECT_EQ(c->list("box", dir_ + "/missing").error().code, "notFound");
  EXPECT_TRUE(c->list("box", dir_ + "/missing").error().message.starts_with(dir_ + "/missing: "));
  EXPECT_EQ(c->list("box", dir_ + "/a\nb").error(),
            err("invalidPath", "name holds CR, LF or NUL: \"" + dir_ + "/a\\nb\""));
}

TEST_F(Sftp, RenameAndRemove) {
  test::write_file(local(dir_ + "/a.txt"), "a");
  test::write_file(local(dir_ + "/c.txt"), "c");
  test::make_dirs(local(dir_ + "/tree/x/y"));
  test::write_file(local(dir_ + "/tree/x/y/f"), "f");
  test::write_file(local(dir_ + "/tree/g"), "g");
  auto c = client();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->rename(dir_ + "/a.txt", dir_ + "/b.txt"));
  EXPECT_TRUE(test::exists(local(dir_ + "/b.txt")));
  EXPECT_FALSE(test::exists(local(dir_ + "/a.txt")));
  auto missing = c->rename(dir_ + "/nope", dir_ + "/x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "notFound");
  EXPECT_TRUE(missing.error().message.starts_with(dir_ + "/nope: "));
  EXPECT_EQ(c->rename(dir_ + "/b.txt", dir_ + "/b\r").error().code, "invalidPath");

  EXPECT_EQ(c->path_is_dir(dir_ + "/tree"), std::optional<bool>(true));
  EXPECT_EQ(c->path_is_dir(dir_ + "/b.txt"), std::optional<bool>(false));
  EXPECT_EQ(c->path_is_dir(dir_ + "/nope"), std::nullopt);

  ASSERT_TRUE(c->remove_recursive(dir_ + "/tree", true));
  EXPECT_FALSE(test::exists(local(dir_ + "/tree")));
  ASSERT_TRUE(c->remove_recursive(dir_ + "/b.txt", false));
  EXPECT_FALSE(test::exists(local(dir_ + "/b.txt")));
  auto gone = c->remove_recursive(dir_ + "/b.txt", false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "notFound");
  EXPECT_TRUE(gone.error().message.starts_with(dir_ + "/b.txt: "));
  EXPECT_TRUE(test::exists(local(dir_ + "/c.txt")));
}

// rclone's rename replaces an existing entry; ours never does.
TEST_F(Sftp, RenameNeverReplacesAndACaseChangeIsARename) {
  test::write_file(local(dir_ + "/s2.txt"), "s");
  test::write_file(local(dir_ + "/t2.txt"), "keep");
  test::write_file(local(dir_ + "/case.txt"), "c");
  test::write_file(local(dir_ + "/both.txt"), "lower");
  test::write_file(local(dir_ + "/BOTH.txt"), "upper");
  auto c = client();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rename(dir_ + "/s2.txt", dir_ + "/t2.txt").error(), err("destExists", dir_ + "/t2.txt"));
  EXPECT_EQ(test::read_file(local(dir_ + "/t2.txt")), "keep");
  EXPECT_EQ(test::read_file(local(dir_ + "/s2.txt")), "s");
  EXPECT_EQ(c->rename(dir_ + "/both.txt", dir_ + "/BOTH.txt").error(), err("destExists", dir_ + "/BOTH.txt"));
  EXPECT_EQ(test::read_file(local(dir_ + "/BOTH.txt")), "upper");
  ASSERT_TRUE(c->rename(dir_ + "/case.txt", dir_ + "/Case.txt"));
  EXPECT_EQ(test::read_file(local(dir_ + "/Case.txt")), "c");
  EXPECT_FALSE(test::exists(local(dir_ + "/case.txt")));
  // The console's overwriting upload parks the old entry under a name of
  // its own run: an entry of the old fixed name stays as it is.
  TempDir t;
  test::write_file(t / "t2.txt", "new");
  test::write_file(local(dir_ + "/t2.txt.tw-replaced"), "someone's");
  ASSERT_TRUE(c->upload_from(t / "t2.txt", dir_, true));
  EXPECT_EQ(test::read_file(local(dir_ + "/t2.txt")), "new");
  EXPECT_EQ(test::read_file(local(dir_ + "/t2.txt.tw-replaced")), "someone's");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(local(dir_))) entries += !e.path().empty();
  EXPECT_EQ(entries, 6u);  // s2, t2, Case, both, BOTH and the other entry: nothing parked stays
}

TEST_F(Sftp, UploadRules) {
  TempDir t;
  test::write_file(t / "a.txt", "payload");
  test::make_dirs(t / "folder");
  test::make_dirs(local(dir_ + "/x"));
  auto c = client();
  ASSERT_TRUE(c);
  const RemoteError no_folders = err("unsupported", "目录整传将在后续版本提供,请逐文件上传");
  EXPECT_EQ(c->upload_from(t / "folder", dir_).error(), no_folders);
  EXPECT_EQ(c->upload_from(t / "missing", dir_).error(), no_folders);

  auto up = c->upload_from(t / "a.txt", dir_ + "/x///");
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(*up, dir_ + "/x/a.txt");
  EXPECT_EQ(test::read_file(local(dir_ + "/x/a.txt")), "payload");
  EXPECT_EQ(test::transit_names(local(dir_ + "/x")), std::vector<std::string>{});

  test::write_file(t / "a.txt", "other");
  EXPECT_EQ(c->upload_from(t / "a.txt", dir_ + "/x").error(), err("destExists", dir_ + "/x/a.txt"));
  EXPECT_EQ(test::read_file(local(dir_ + "/x/a.txt")), "payload");

  // The folder is missing: the partial file cannot be made, and nothing stays.
  auto nowhere = c->upload_from(t / "a.txt", dir_ + "/none");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().code, "io");
  // The partial name is this upload's own: "a.txt.{tag}.tw-partial".
  EXPECT_TRUE(nowhere.error().message.starts_with("create " + dir_ + "/none/a.txt.") &&
              nowhere.error().message.find(".tw-partial: ") != std::string::npos)
      << nowhere.error().message;

  test::write_file(t / "line\nbreak", "x");
  EXPECT_EQ(c->upload_from(t / "line\nbreak", dir_).error().code, "invalidPath");
}

TEST_F(Sftp, DownloadRules) {
  test::write_file(local(dir_ + "/a.txt"), "remote");
  test::make_dirs(local(dir_ + "/folder"));
  auto c = client();
  ASSERT_TRUE(c);
  TempDir t;
  test::write_file(t / "a.txt.tw-partial", "stale and longer than the file");
  auto got = c->download_to_dir(dir_ + "/a.txt", false, t.path());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, t / "a.txt");
  EXPECT_EQ(test::read_file(t / "a.txt"), "remote");
  EXPECT_FALSE(test::exists(t / "a.txt.tw-partial"));  // the stale one was reused and renamed

  test::write_file(local(dir_ + "/a.txt"), "changed");
  EXPECT_EQ(c->download_to_dir(dir_ + "/a.txt", false, t.path()).error(), err("destExists", t / "a.txt"));
  EXPECT_EQ(test::read_file(t / "a.txt"), "remote");
  // A link at the target is an entry there, even one that names nothing.
  ASSERT_EQ(::symlink((t / "nowhere").c_str(), (t / "link.txt").c_str()), 0);
  test::write_file(local(dir_ + "/link.txt"), "l");
  EXPECT_EQ(c->download_to_dir(dir_ + "/link.txt", false, t.path()).error(), err("destExists", t / "link.txt"));
  EXPECT_FALSE(test::exists(t / "nowhere"));
  EXPECT_FALSE(test::exists(t / "link.txt.tw-partial"));

  EXPECT_EQ(c->download_to_dir(dir_ + "/folder", true, t.path()).error(),
            err("unsupported", "目录整传将在后续版本提供,请逐文件下载"));
  EXPECT_EQ(c->download_to_dir(dir_ + "/folder/", false, t.path()).error(), err("destExists", t.path() + "/"));
  // No folder at all would write into whatever the current folder is.
  EXPECT_EQ(c->download_to_dir(dir_ + "/a.txt", false, "").error(), err("invalidPath", "empty local folder"));

  auto missing = c->download_to_dir(dir_ + "/missing.txt", false, t.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "notFound");
  EXPECT_FALSE(test::exists(t / "missing.txt.tw-partial"));
  EXPECT_FALSE(test::exists(t / "missing.txt"));

  // A local folder where the file cannot be made: nothing is left.
  test::make_dirs(t / "b.txt.tw-partial");
  test::write_file(local(dir_ + "/b.txt"), "b");
  auto blocked = c->download_to_dir(dir_ + "/b.txt", false, t.path());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, "io");
  EXPECT_TRUE(blocked.error().message.starts_with("create " + t / "b.txt.tw-partial: ")) << blocked.error().message;
  EXPECT_FALSE(test::exists(t / "b.txt"));
}

TEST_F(Sftp, LargeTransfersBothWaysAndTimeLimits) {
  TempDir t;
  std::string big(24 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  test::write_file(t / "big.bin", big);
  auto c = client();
  ASSERT_TRUE(c);
  auto up = c->upload_from(t / "big.bin", dir_);
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_TRUE(test::read_file(local(*up)) == big);
  TempDir back;
  auto down = c->download_to_dir(*up, false, back.path());
  ASSERT_TRUE(down) << down.error().text();
  EXPECT_TRUE(test::read_file(*down) == big);

  // Limits that run out half-way: the operation stops, removes its partial
  // file on either side, and the connection stays usable.
  SftpLimits tight;
  tight.op = std::chrono::milliseconds(20);
  tight.grace = std::chrono::seconds(30);  // the soft stop is under test, not the cut
  auto slow = client(tight);
  ASSERT_TRUE(slow);
  test::make_dirs(local(dir_ + "/up2"));
  auto up2 = slow->upload_from(t / "big.bin", dir_ + "/up2");
  ASSERT_FALSE(up2);
  EXPECT_EQ(up2.error(), err("timeout", "upload big.bin 超时"));
  EXPECT_EQ(test::transit_names(local(dir_ + "/up2")), std::vector<std::string>{});
  EXPECT_FALSE(test::exists(local(dir_ + "/up2/big.bin")));
  TempDir back2;
  auto down2 = slow->download_to_dir(*up, false, back2.path());
  ASSERT_FALSE(down2);
  EXPECT_EQ(down2.error(), err("timeout", "download " + *up + " 超时"));
  EXPECT_FALSE(test::exists(back2 / "big.bin.tw-partial"));
  EXPECT_FALSE(test::exists(back2 / "big.bin"));
  EXPECT_TRUE(slow->alive());
  EXPECT_EQ(slow->path_is_dir(dir_), std::optional<bool>(true));  // no limit of its own
}

TEST_F(Sftp, StalledServerIsCutOffAndReplaced) {
  SftpLimits limits;
  limits.op = std::chrono::milliseconds(300);
  limits.grace = std::chrono::milliseconds(200);
  SftpBackend backend({}, limits);
  RemoteConn conn = server_->conn();
  conn.id = "c-stall";
  auto first = backend.get_or_connect(conn, server_->password());
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(pause_process(server_->pid()));
  auto t0 = Clock::now();
  auto stalled = (*first)->list("box", dir_);
  ::kill(server_->pid(), SIGCONT);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), err("timeout", "read_dir " + dir_ + " 超时"));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));  // far below the usual 120 s
  EXPECT_FALSE((*first)->alive());
  auto next = backend.get_or_connect(conn, server_->password());
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_NE(next->get(), first->get());
  EXPECT_TRUE((*next)->list("box", dir_));
}

// Calls queued behind a hung one on the same connection: each answers its
// own time-out, its limit counted from when it was asked.
TEST_F(Sftp, QueuedCallsCountTheirLimitFromWhenTheyWereAsked) {
  SftpLimits limits;
  limits.op = std::chrono::milliseconds(1500);
  limits.grace = std::chrono::milliseconds(500);
  auto c = client(limits);
  ASSERT_TRUE(c);
  test::write_file(local(dir_ + "/f.txt"), "f");
  TempDir t, into;
  test::write_file(t / "up.txt", "up");
  ASSERT_TRUE(pause_process(server_->pid()));
  std::vector<std::thread> calls;
  std::vector<RemoteError> got(5);
  calls.emplace_back([&] { got[0] = c->list("box", dir_).error(); });
  calls.emplace_back([&] { got[1] = c->upload_from(t / "up.txt", dir_).error(); });
  calls.emplace_back([&] { got[2] = c->download_to_dir(dir_ + "/f.txt", false, into.path()).error(); });
  calls.emplace_back([&] { got[3] = c->rename(dir_ + "/f.txt", dir_ + "/g.txt").error(); });
  calls.emplace_back([&] { got[4] = c->remove_recursive(dir_ + "/f.txt", false).error(); });
  for (auto& th : calls) th.join();
  ::kill(server_->pid(), SIGCONT);
  EXPECT_EQ(got[0], err("timeout", "read_dir " + dir_ + " 超时"));
  EXPECT_EQ(got[1], err("timeout", "upload up.txt 超时"));
  EXPECT_EQ(got[2], err("timeout", "download " + dir_ + "/f.txt 超时"));
  EXPECT_EQ(got[3], err("timeout", "rename " + dir_ + "/f.txt 超时"));
  EXPECT_EQ(got[4], err("timeout", "remove " + dir_ + "/f.txt 超时"));
  EXPECT_FALSE(test::exists(into / "f.txt.tw-partial"));
}

// Two transfers to one name at once: one answers ok with exactly its own
// bytes, the other "destExists", and neither leaves a partial file.
TEST_F(Sftp, TwoTransfersToOneNameNeverMixTheirBytes) {
  TempDir t;
  const std::string a = test::seeded_bytes('a'), b = test::seeded_bytes('b');
  test::make_dirs(t / "A");
  test::make_dirs(t / "B");
  test::write_file(t / "A/mix.bin", a);
  test::write_file(t / "B/mix.bin", b);
  auto one = client(), two = client();
  ASSERT_TRUE(one && two);
  struct Case {
    std::string label;
    bool same_client;
  };
  for (const auto& k : {Case{"one connection", true}, Case{"two connections", false}}) {
    SCOPED_TRACE(k.label);
    const std::string up = dir_ + "/up-" + std::to_string(k.same_client);
    test::make_dirs(local(up));
    RemoteResult<std::string> ra, rb;
    std::thread ta([&] { ra = one->upload_from(t / "A/mix.bin", up); });
    std::thread tb([&] { rb = (k.same_client ? one : two)->upload_from(t / "B/mix.bin", up); });
    ta.join();
    tb.join();
    ASSERT_NE(ra.has_value(), rb.has_value()) << (ra ? "" : ra.error().text()) << (rb ? "" : rb.error().text());
    EXPECT_EQ((ra ? rb : ra).error(), err("destExists", up + "/mix.bin"));
    EXPECT_TRUE(test::read_file(local(up + "/mix.bin")) == (ra ? a : b));
    EXPECT_FALSE(has_partial(local(up)));
  }

  // Downloads of two files named alike into one folder.
  test::make_dirs(local(dir_ + "/X"));
  test::make_dirs(local(dir_ + "/Y"));
  test::write_file(local(dir_ + "/X/mix.bin"), a);
  test::write_file(local(dir_ + "/Y/mix.bin"), b);
  TempDir into;
  RemoteResult<std::string> da, db;
  std::thread ta([&] { da = one->download_to_dir(dir_ + "/X/mix.bin", false, into.path()); });
  std::thread tb([&] { db = two->download_to_dir(dir_ + "/Y/mix.bin", false, into.path()); });
  ta.join();
  tb.join();
  ASSERT_NE(da.has_value(), db.has_value());
  EXPECT_EQ((da ? db : da).error(), err("destExists", into / "mix.bin"));
  EXPECT_TRUE(test::read_file(into / "mix.bin") == (da ? a : b));
  EXPECT_FALSE(has_partial(into.path()));
}

// A partial file another process is writing is never touched: a download
// into it is refused, an upload writes beside it.
TEST_F(Sftp, APartialFileInFlightElsewhereIsLeftAlone) {
  auto c = client();
  ASSERT_TRUE(c);
  test::write_file(local(dir_ + "/f.txt"), "remote");
  TempDir into;
  test::write_file(into / "f.txt.tw-partial", "theirs");
  auto held = os::open(into / "f.txt.tw-partial", O_RDONLY);
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held->get(), LOCK_EX), 0);  // as a live transfer holds it
  EXPECT_EQ(c->download_to_dir(dir_ + "/f.txt", false, into.path()).error(), err("destExists", into / "f.txt"));
  EXPECT_EQ(test::read_file(into / "f.txt.tw-partial"), "theirs");
  EXPECT_FALSE(test::exists(into / "f.txt"));

  TempDir t;
  test::write_file(t / "up.txt", "mine");
  test::write_file(local(dir_ + "/up.txt.tw-partial"), "theirs");
  auto up = c->upload_from(t / "up.txt", dir_);
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(test::read_file(local(dir_ + "/up.txt")), "mine");
  EXPECT_EQ(test::read_file(local(dir_ + "/up.txt.tw-partial")), "theirs");
}

// Sets or clears the immutable flag, which binds even the root-run server:
// no rename, no removal. False when this machine will not (not root).
bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// ---- the back end and its pool -------------------------------------------------------

TEST_F(Sftp, PoolReuseInvalidationAndFirstKey) {
  std::vector<std::pair<std::string, std::string>> recorded;
  std::mutex m;
  SftpBackend backend([&](const std::string& id, const std::string& fp) {
    std::lock_guard g(m);
    recorded.emplace_back(id, fp);
  });
  EXPECT_EQ(backend.kind(), "sftp");
  RemoteConn conn = server_->conn();
  conn.id = "c-pool-" + std::to_string(::getpid());
  ASSERT_TRUE(sftp::password_set(conn.id, server_->password()));

  // A test neither reads nor fills the pool, and records nothing.
  auto tested = backend.test(conn, server_->password());
  ASSERT_TRUE(tested);
  EXPECT_EQ(*tested, server_->fingerprint());
  EXPECT_EQ(backend.pool().size(), 0u);
  EXPECT_TRUE(recorded.empty());

  // Two listings on an empty pool may both connect; one client stays.
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { ok += backend.list(conn, dir_, false).has_value(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(backend.pool().size(), 1u);
  auto pooled = backend.get_or_connect(conn);
  ASSERT_TRUE(pooled);
  EXPECT_EQ(pooled->get(), backend.pool().get(conn.id).get());
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded[0], std::make_pair(conn.id, server_->fingerprint()));

  // Many operations at once on the one pooled client.
  test::write_file(local(dir_ + "/shared.txt"), std::string(300000, 's'));
  std::vector<std::thread> mixed;
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i)
    mixed.emplace_back([&, i] {
      TempDir into;
      bool good = i % 2 ? backend.list(conn, dir_, false).has_value()
                        : backend.download(conn, dir_ + "/shared.txt", false, into.path()).has_value();
      done += good;
    });
  for (auto& th : mixed) th.join();
  EXPECT_EQ(done, 6);
  EXPECT_EQ(backend.pool().size(), 1u);

  // A record that has a key is not reported again.
  RemoteConn known = conn;
  known.knownHostKey = server_->fingerprint();
  backend.invalidate(conn.id);
  EXPECT_EQ(backend.pool().size(), 0u);
  size_t before = recorded.size();
  ASSERT_TRUE(backend.list(known, dir_, false));
  EXPECT_EQ(recorded.size(), before);
  EXPECT_NE(backend.pool().get(conn.id).get(), pooled->get());

  // The server went away and came back: the dead client is replaced.
  ASSERT_TRUE(server_->restart(false));
  auto relisted = backend.list(known, dir_, false);
  EXPECT_TRUE(relisted) << relisted.error().text();

  // Renames answer the new address with the record's name.
  test::make_dirs(local(dir_ + "/docs"));
  test::write_file(local(dir_ + "/docs/a.txt"), "a");
  known.name = "box";
  EXPECT_EQ(backend.rename(known, dir_ + "/docs/", "a.txt", "b.txt"),
            RemoteResult<std::string>("sftp://box" + dir_ + "/docs/b.txt"));
  // A folder download connects first, then refuses.
  EXPECT_EQ(backend.download(known, dir_ + "/docs", true, "/tmp").error().code, "unsupported");
  EXPECT_TRUE(sftp::password_delete(conn.id));
}

TEST_F(Sftp, BackendPasswordsAndUnreachableServers) {
  SftpBackend backend;
  // Rename names are checked before any connection.
  for (const std::string bad : {"", ".", "..", "../../../etc/x", "a/b"}) {
    const RemoteError want = err("invalidPath", "not a name inside a folder: " + json::debug_string(bad));
    EXPECT_EQ(backend.rename(server_->conn(), dir_, "a", bad).error(), want) << bad;
    EXPECT_EQ(backend.rename(server_->conn(), dir_, bad, "b").error(), want) << bad;
  }
  EXPECT_EQ(backend.pool().size(), 0u);
  RemoteConn conn = server_->conn();
  conn.id = "c-nopw-" + std::to_string(::getpid());
  EXPECT_EQ(backend.list(conn, "/", false).error(), err("auth", "no password available"));
  EXPECT_EQ(backend.test(conn, std::nullopt).error(), err("auth", "no password available"));
  RemoteConn off = conn;
  off.port = test::free_port();
  EXPECT_EQ(backend.download(off, "/a", true, "/tmp").error().code, "connect");
  EXPECT_EQ(backend.pool().size(), 0u);
}

// ---- OpenSSH: a dedicated test user by password, keys, and what the server saw -----------

class Sshd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::Sshd(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ok()) GTEST_SKIP() << "sshd needs root";
  }
  static test::Sshd* server_;
};
test::Sshd* Sshd::server_ = nullptr;

// Makes `path` the test user's.
void give_to_test_user(const std::string& path) {
  passwd* pw = ::getpwnam(test::Sshd::test_user().c_str());
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
}

// Each step of an overwriting upload's move into place refused by the
// server in turn: the old entry keeps its name (or, once the copy has
// taken it, the failure names where the old entry stands), and no parked
// name is left behind.
TEST_F(Sshd, AnOverwritingUploadRefusedAtEachStepKeepsTheOldEntry) {
  const std::string base = server_->user_dir() + "/replace";
  test::make_dirs(base);
  give_to_test_user(base);
  {
    test::write_file(base + "/probe", "p");
    const bool can = set_immutable(base + "/probe", true);
    set_immutable(base + "/probe", false);
    if (!can) GTEST_SKIP() << "needs the immutable flag (root on a file system that has it)";
  }
  auto c = SftpClient::connect(server_->conn(), server_->password());
  ASSERT_TRUE(c) << c.error().text();
  TempDir t;
  test::write_file(t / "up.txt", "new bytes");
  struct Case {
    std::string label;
    std::string step;  // the step refused: the entry it moves is made immutable
    bool old_is_dir;
  };
  int n = 0;
  for (const auto& k : {Case{"park", "park", false}, Case{"park a folder", "park", true}, Case{"place", "place", false},
                        Case{"place over a folder", "place", true}}) {
    SCOPED_TRACE(k.label);
    const std::string d = base + "/case" + std::to_string(++n);
    test::make_dirs(d);
    give_to_test_user(d);
    if (k.old_is_dir) {
      test::make_dirs(d + "/up.txt/inner");
      test::write_file(d + "/up.txt/inner/f", "old inner");
      for (const auto& p : {d + "/up.txt", d + "/up.txt/inner", d + "/up.txt/inner/f"}) give_to_test_user(p);
    } else {
      test::write_file(d + "/up.txt", "old bytes");
      give_to_test_user(d + "/up.txt");
    }
    std::string refused;
    sftp::set_replace_step_hook([&](std::string_view step, const std::string& path) {
      if (step == k.step && set_immutable(path, true)) refused = path;
    });
    auto up = (*c)->upload_from(t / "up.txt", d, true);
    sftp::set_replace_step_hook(nullptr);
    ASSERT_FALSE(refused.empty());
    ASSERT_FALSE(up);
    set_immutable(refused, false);
    if (k.old_is_dir) {
      EXPECT_EQ(test::read_file(d + "/up.txt/inner/f"), "old inner");
    } else {
      EXPECT_EQ(test::read_file(d + "/up.txt"), "old bytes");
    }
    // Only the complete copy that could not move may stay (as a partial
    // file); the next upload of the target takes it away.
    for (const auto& name : test::transit_names(d)) {
      EXPECT_EQ(name.find(".tw-replaced"), std::string::npos) << name;
      EXPECT_EQ(k.step, "place") << name;
    }
    auto again = (*c)->upload_from(t / "up.txt", d, true);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(test::read_file(d + "/up.txt"), "new bytes");
    EXPECT_EQ(test::transit_names(d), std::vector<std::string>{});
  }

  // The copy has the name and the old entry cannot be removed: the failure
  // says where the old entry stands.
  test::write_file(base + "/last.txt", "old bytes");
  give_to_test_user(base + "/last.txt");
  test::write_file(t / "last.txt", "new bytes");
  std::string parked;
  sftp::set_replace_step_hook([&](std::string_view step, const std::string& path) {
    if (step == "clear" && set_immutable(path, true)) parked = path;
  });
  auto cleared = (*c)->upload_from(t / "last.txt", base, true);
  sftp::set_replace_step_hook(nullptr);
  ASSERT_FALSE(parked.empty());
  set_immutable(parked, false);
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().message.starts_with(parked)) << cleared.error().text();
  EXPECT_EQ(test::read_file(base + "/last.txt"), "new bytes");
  EXPECT_EQ(test::read_file(parked), "old bytes");
}

TEST_F(Sshd, PasswordAndKeyLogins) {
  auto pw = SftpClient::connect(server_->conn(), server_->password());
  ASSERT_TRUE(pw) << pw.error().text();
  EXPECT_EQ((*pw)->take_presented_key(), server_->fingerprint());
  EXPECT_EQ(SftpClient::connect(server_->conn(), "wrong").error(), err("auth", "password rejected by server"));

  TempDir keys;
  const std::string key = test::make_client_key(keys, "id_ok");
  const std::string stranger = test::make_client_key(keys, "id_stranger");
  const std::string locked = test::make_client_key(keys, "id_locked", "a passphrase");
  server_->authorize(key);
  server_->authorize(locked);
  RemoteConn c = server_->conn();
  c.auth = "key";
  c.keyPath = key;
  auto by_key = SftpClient::connect(c, "ignored password");
  ASSERT_TRUE(by_key) << by_key.error().text();
  auto rows = (*by_key)->list("ssh", server_->user_dir());
  EXPECT_TRUE(rows) << rows.error().text();
  c.keyPath = stranger;
  EXPECT_EQ(SftpClient::connect(c, std::nullopt).error(), err("auth", "key rejected by server"));
  c.keyPath = locked;
  auto needs_phrase = SftpClient::connect(c, std::nullopt);
  ASSERT_FALSE(needs_phrase);
  EXPECT_EQ(needs_phrase.error().code, "io");
  EXPECT_TRUE(needs_phrase.error().message.starts_with("load key " + locked + ": ")) << needs_phrase.error().message;
}

TEST_F(Sshd, ChangedHostKeyIsRefusedBeforeAnyLogin) {
  RemoteConn c = server_->conn();
  c.knownHostKey = "SHA256:0000000000000000000000000000000000000000000";
  const std::string log_before = server_->log();
  auto r = SftpClient::connect(c, server_->password());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "hostKey");
  // Give the server a moment to write what it saw of the connection.
  std::string seen;
  for (int i = 0; i < 150; ++i) {
    seen = server_->log().substr(log_before.size());
    if (seen.find("host key changed") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(seen.find("host key changed"), std::string::npos) << server_->log();
  EXPECT_EQ(seen.find("password"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Accepted"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Failed"), std::string::npos) << seen;
}

TEST_F(Sshd, PermissionsLinksAndPartialRemovals) {
  const std::string d = server_->user_dir() + "/perm";
  test::make_dirs(d + "/tree/locked/inner");
  test::write_file(d + "/tree/locked/inner/f", "f");
  test::write_file(d + "/tree/free.txt", "x");
  test::make_dirs(d + "/target");
  ASSERT_EQ(::symlink((d + "/target").c_str(), (d + "/link").c_str()), 0);
  for (const auto& p : {d, d + "/tree", d + "/tree/free.txt", d + "/target"}) give_to_test_user(p);
  ::lchown((d + "/link").c_str(), ::getpwnam(test::Sshd::test_user().c_str())->pw_uid, -1);
  // "locked" and its contents stay root's: the test user cannot empty it.
  auto c = SftpClient::connect(server_->conn(), server_->password());
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ((*c)->path_is_dir(d + "/link"), std::optional<bool>(true));

  auto refused = (*c)->remove_recursive(d + "/tree", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "permission");
  EXPECT_TRUE(refused.error().message.starts_with(d + "/tree/locked/inner")) << refused.error().message;
  EXPECT_TRUE(test::exists(d + "/tree"));
  EXPECT_TRUE(test::exists(d + "/tree/locked/inner/f"));

  // A link is removed, never followed.
  ASSERT_TRUE((*c)->remove_recursive(d + "/link", false));
  EXPECT_FALSE(test::exists(d + "/link"));
  EXPECT_TRUE(test::exists(d + "/target"));

  // OpenSSH answers "Failure" for a taken name and for a folder moved into
  // itself: only the first is the target being there.
  test::write_file(d + "/taken.txt", "keep");
  give_to_test_user(d + "/taken.txt");
  EXPECT_EQ((*c)->rename(d + "/tree/free.txt", d + "/taken.txt").error(), err("destExists", d + "/taken.txt"));
  EXPECT_EQ(test::read_file(d + "/taken.txt"), "keep");
  auto into_itself = (*c)->rename(d + "/target", d + "/target/inside");
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error().code, "io");
  EXPECT_TRUE(into_itself.error().message.starts_with(d + "/target: ")) << into_itself.error().message;

  auto denied = (*c)->rename(d + "/tree/locked", d + "/moved");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().code, "permission");
  auto unreadable = (*c)->list("ssh", "/root");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, "notFound");
}

TEST_F(Sshd, ConcurrentOperationsShareOneConnection) {
  const std::string d = server_->user_dir() + "/many";
  test::make_dirs(d);
  give_to_test_user(d);
  std::string data(700000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 977);
  test::write_file(d + "/shared.bin", data);
  TempDir src;
  auto c = SftpClient::connect(server_->conn(), server_->password());
  ASSERT_TRUE(c) << c.error().text();
  // More operations than channels: some wait for a channel to come back.
  std::vector<std::thread> threads;
  std::vector<std::string> failures(12);
  for (int i = 0; i < 12; ++i)
    threads.emplace_back([&, i] {
      TempDir into;
      std::string name = "up" + std::to_string(i) + ".bin";
      if (i % 3 == 0) {
        auto r = (*c)->download_to_dir(d + "/shared.bin", false, into.path());
        if (!r) failures[i] = r.error().text();
        else if (test::read_file(*r) != data) failures[i] = "downloaded data differs";
      } else if (i % 3 == 1) {
        auto r = (*c)->list("ssh", d);
        if (!r) failures[i] = r.error().text();
      } else {
        test::write_file(src / name, data.substr(0, 100000 + i));
        auto r = (*c)->upload_from(src / name, d);
        if (!r) failures[i] = r.error().text();
        else if (test::read_file(d + "/" + name) != data.substr(0, 100000 + i)) failures[i] = "uploaded data differs";
      }
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(failures[i], "") << i;
  EXPECT_TRUE((*c)->alive());
}

// Servers that let the login through and then fail the session: no channel
// for the test user, and for root a program in place of the SFTP server.
TEST(SshdSessions, RefusedChannelAndBrokenSftpSession) {
  test::Sshd server("Match User " + test::Sshd::test_user() +
                    "\n  MaxSessions 0\nMatch User root\n  ForceCommand /bin/true\n");
  if (!server.ok()) GTEST_SKIP() << "sshd needs root";
  auto no_channel = SftpClient::connect(server.conn(), server.password());
  ASSERT_FALSE(no_channel);
  EXPECT_EQ(no_channel.error().code, "connect");
  EXPECT_TRUE(no_channel.error().message.starts_with("channel: ")) << no_channel.error().message;

  TempDir keys;
  RemoteConn root = server.conn();
  root.username = "root";
  root.auth = "key";
  root.keyPath = test::make_client_key(keys, "id_root");
  server.authorize(root.keyPath);
  auto no_sftp = SftpClient::connect(root, std::nullopt);
  ASSERT_FALSE(no_sftp);
  EXPECT_EQ(no_sftp.error().code, "connect");
  EXPECT_TRUE(no_sftp.error().message.starts_with("sftp session: ")) << no_sftp.error().message;
}

// A server that lists names no path can name: "/" inside a name would
// reach another entry, a NUL would cut it short, "." and ".." name the
// folder and its parent. None reaches a listing, and no operation acts on
// one.
TEST(ScriptedSftp, RowsNoPathCanNameAreLeftOutAndRefused) {
  test::ScriptedSftp server("odd-names");
  if (!server.ok()) GTEST_SKIP() << "sshd needs root";
  test::write_file(server.root() + "/plain.txt", "plain");
  test::make_dirs(server.root() + "/sub");
  test::write_file(server.root() + "/sub/inner.txt", "inner");
  auto c = SftpClient::connect(server.conn(), std::nullopt);
  ASSERT_TRUE(c) << c.error().text();

  auto rows = (*c)->list("odd", "/");
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<std::string> names;
  for (const auto& r : *rows) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain.txt", "sub"}));

  // Removing the folder would join such names to its path: refused, and nothing goes.
  auto gone = (*c)->remove_recursive("/sub", true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "io");
  EXPECT_TRUE(gone.error().message.starts_with("/sub: unusable name in listing: ")) << gone.error().message;
  EXPECT_EQ(test::read_file(server.root() + "/sub/inner.txt"), "inner");

  // A path whose last part is "." or ".." names no entry of its own.
  TempDir local;
  for (const auto& [bad, last] :
       std::vector<std::pair<std::string, std::string>>{{"/sub/..", ".."}, {"/sub/.", "."}, {"/sub/../", ".."}}) {
    const RemoteError want = err("invalidPath", "not a name inside a folder: " + json::debug_string(last));
    EXPECT_EQ((*c)->remove_recursive(bad, true).error(), want) << bad;
    EXPECT_EQ((*c)->download_to_dir(bad, false, local.path()).error(), want) << bad;
  }
  EXPECT_TRUE(test::exists(server.root() + "/sub/inner.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

// A download takes at most the size the server's stat gives the open file:
// reads that go on past it fail the download, which leaves nothing behind.
TEST(ScriptedSftp, ADownloadStopsAtTheSizeTheServerAnnounced) {
  test::ScriptedSftp server("endless");
  if (!server.ok()) GTEST_SKIP() << "sshd needs root";
  test::write_file(server.root() + "/five.txt", "hello");
  auto c = SftpClient::connect(server.conn(), std::nullopt);
  ASSERT_TRUE(c) << c.error().text();
  TempDir local;
  EXPECT_EQ((*c)->download_to_dir("/five.txt", false, local.path()).error(),
            err("io", "the server sent more than the 5 bytes it announced: /five.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(local.path()));
  // Every request had its answer taken: the connection goes on serving.
  auto rows = (*c)->list("odd", "/");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 1u);
}

// Uploads keep many writes on the way; each reply must answer one of them.
TEST(ScriptedSftp, UploadWindowRepliesInAnyOrderButEachToItsRequest) {
  TempDir local;
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
  test::write_file(local.path() + "/big.bin", data);
  struct Case {
    std::string mode;
    std::optional<RemoteError> failure;  // none: the upload succeeds
    bool alive_after;
  };
  const std::vector<Case> cases = {
      // Replies held back and sent in reverse order: the copy is whole.
      {"write-late", std::nullopt, true},
      // A refused write fails the upload once the others are answered; the
      // connection goes on serving.
      {"write-fail", err("io", "upload big.bin: SFTP server: disk full"), true},
      // A reply to no request the upload made: the connection is not
      // trusted with another one.
      {"write-stray", err("io", "upload big.bin: the server answered out of turn"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::ScriptedSftp server(c.mode);
    if (!server.ok()) GTEST_SKIP() << "sshd needs root";
    auto client = SftpClient::connect(server.conn(), std::nullopt);
    ASSERT_TRUE(client) << client.error().text();
    auto up = (*client)->upload_from(local.path() + "/big.bin", "/");
    if (c.failure) {
      EXPECT_EQ(up, std::unexpected(*c.failure));
      EXPECT_FALSE(test::exists(server.root() + "/big.bin"));
    } else {
      EXPECT_EQ(up, RemoteResult<std::string>("/big.bin"));
      EXPECT_EQ(test::read_file(server.root() + "/big.bin"), data);
    }
    EXPECT_EQ((*client)->alive(), c.alive_after);
    if (!c.alive_after) continue;
    EXPECT_TRUE((*client)->list("odd", "/"));
    // No partial file stays: removed over the same connection.
    for (const auto& e : std::filesystem::directory_iterator(server.root()))
      EXPECT_FALSE(e.path().string().ends_with(".tw-partial")) << e.path();
  }
}

}  // namespace
}  // namespace tw
