// The FTP back end against real servers on loopback (pyftpdlib, and vsftpd
// when root), started by tests/peers/with_ftpdav_peers.sh, and against the
// scripted server for replies real servers do not give. Saved passwords
// live in the suite's own keyring.
#include "remote/ftp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "helpers/harness.h"
#include "remote/ftpdav_peers.h"
#include "remote/sftp.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::Peer;
using test::Scripted;

std::string next_id() { return test::next_conn_id("ftp-test"); }
RemoteError err(std::string code, std::string message) { return test::remote_err(std::move(code), std::move(message)); }
using test::all_bytes;
using test::error_of;
using test::has_partial;
using test::row;

// ---- both real servers ----------------------------------------------------------------------

class FtpServers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    peer_ = test::peer(GetParam());
    if (!peer_.ok()) GTEST_SKIP() << GetParam() << " is not running here (not root?)";
    conn_ = peer_.conn(next_id());
  }
  // A file in the server's root, given to the server's user.
  void put(const std::string& path, std::string_view data) {
    test::write_file(peer_.root + path, data);
    peer_.own(peer_.root + path);
  }
  std::string local(const std::string& p) const { return peer_.root + p; }
  bool vsftpd() const { return peer_.name == "VSFTPD"; }

  Peer peer_;
  RemoteConn conn_;
  FtpBackend ftp_;
  test::TempDir tmp_;
};

TEST_P(FtpServers, ListsRowsInTheServersWordsWithAddressesBuiltFromTheSavedName) {
  const std::string d = peer_.fresh_dir("list");
  put(d + "/a.txt", "abc");
  put(d + "/.hidden", "h");
  test::make_dirs(local(d + "/sub"));
  ASSERT_EQ(::symlink("sub", local(d + "/link").c_str()), 0);
  peer_.own(local(d));

  auto rows = ftp_.list(conn_, d, false);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_NE(row(*rows, "a.txt"), nullptr);
  EXPECT_EQ(*row(*rows, "a.txt"), (RemoteEntry{"a.txt", "ftp://box" + d + "/a.txt", 3, 0, false, false}));
  EXPECT_TRUE(row(*rows, "sub")->is_dir);
  // A link is listed as a file, whatever it points to.
  ASSERT_NE(row(*rows, "link"), nullptr);
  EXPECT_FALSE(row(*rows, "link")->is_dir);
  EXPECT_EQ(row(*rows, "link")->path, "ftp://box" + d + "/link");
  for (const auto& r : *rows) {
    EXPECT_NE(r.name, ".");
    EXPECT_NE(r.name, "..");
    EXPECT_EQ(r.mtime, 0);
  }
  // vsftpd leaves names beginning with "." out of its listings; where they
  // come, they are marked and still returned.
  if (!vsftpd()) {
    ASSERT_NE(row(*rows, ".hidden"), nullptr);
    EXPECT_TRUE(row(*rows, ".hidden")->hidden);
  }

  auto slashed = ftp_.list(conn_, d + "/", false);
  ASSERT_TRUE(slashed);
  EXPECT_EQ(*slashed, *rows);

  auto top = ftp_.list(conn_, "/", false);
  ASSERT_TRUE(top);
  ASSERT_NE(row(*top, d.substr(1)), nullptr);
  EXPECT_EQ(row(*top, d.substr(1))->path, "ftp://box" + d);
}

// A listing enters its folder first, so a missing one is refused by every
// server (vsftpd would answer LIST of it with an empty listing).
TEST_P(FtpServers, MissingFolder) {
  auto rows = ftp_.list(conn_, "/no-such-folder", false);
  EXPECT_EQ(error_of(rows).code, "notFound");
  EXPECT_TRUE(error_of(rows).message.starts_with("/no-such-folder: 550 ")) << error_of(rows).message;
  // The connection's folder is where it was: the next listing of the root works.
  EXPECT_TRUE(ftp_.list(conn_, "/", false));
}

TEST_P(FtpServers, RenameRefusesAnExistingTarget) {
  const std::string d = peer_.fresh_dir("rename");
  put(d + "/a.txt", "a");
  put(d + "/b.txt", "b");
  put(d + "/.h", "hidden");

  EXPECT_EQ(ftp_.rename(conn_, d + "/", "a.txt", "b.txt"), std::unexpected(err("destExists", d + "/b.txt")));
  // A hidden target, which vsftpd does not list, is found too.
  EXPECT_EQ(ftp_.rename(conn_, d, "a.txt", ".h"), std::unexpected(err("destExists", d + "/.h")));
  EXPECT_EQ(test::read_file(local(d + "/a.txt")), "a");
  EXPECT_EQ(test::read_file(local(d + "/b.txt")), "b");
  EXPECT_EQ(test::read_file(local(d + "/.h")), "hidden");

  EXPECT_EQ(ftp_.rename(conn_, d, "a.txt", "c.txt"), "ftp://box" + d + "/c.txt");
  EXPECT_EQ(test::read_file(local(d + "/c.txt")), "a");
  EXPECT_FALSE(test::exists(local(d + "/a.txt")));
  // A change of letter case alone is no clash with itself.
  EXPECT_EQ(ftp_.rename(conn_, d, "c.txt", "C.txt"), "ftp://box" + d + "/C.txt");

  auto missing = ftp_.rename(conn_, d, "nope", "x");
  EXPECT_EQ(error_of(missing).code, "io");
  EXPECT_TRUE(error_of(missing).message.starts_with("rename " + d + "/nope→" + d + "/x: 550"))
      << error_of(missing).message;
}

TEST_P(FtpServers, UploadThroughThePartialNameRefusingAnExistingName) {
  const std::string d = peer_.fresh_dir("up");
  const std::string src = tmp_ / "data.bin";
  test::write_file(src, all_bytes());

  EXPECT_EQ(ftp_.upload(conn_, src, d + "/"), d + "/data.bin");
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());
  EXPECT_FALSE(has_partial(local(d)));

  test::write_file(src, "changed");
  EXPECT_EQ(ftp_.upload(conn_, src, d), std::unexpected(err("destExists", d + "/data.bin")));
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());

  const std::string hidden = tmp_ / ".h";
  test::write_file(hidden, "new");
  put(d + "/.h", "old");
  EXPECT_EQ(ftp_.upload(conn_, hidden, d), std::unexpected(err("destExists", d + "/.h")));

  const RemoteError no_folders = err("unsupported", "目录整传将在后续版本提供,请逐文件上传");
  EXPECT_EQ(ftp_.upload(conn_, tmp_.path(), d), std::unexpected(no_folders));
  EXPECT_EQ(ftp_.upload(conn_, tmp_ / "missing", d), std::unexpected(no_folders));

  // A folder the server refuses to store into: the failure names the partial file.
  auto refused = ftp_.upload(conn_, src, d + "/no/such/folder");
  EXPECT_EQ(error_of(refused).code, "io");
  // The partial name is this upload's own: "data.bin.{tag}.tw-partial".
  EXPECT_TRUE(error_of(refused).message.starts_with("stor " + d + "/no/such/folder/data.bin.") &&
              error_of(refused).message.find(".tw-partial: 5") != std::string::npos)
      << error_of(refused).message;
}

TEST_P(FtpServers, DownloadThroughThePartialName) {
  const std::string d = peer_.fresh_dir("down");
  put(d + "/f.bin", all_bytes());
  const std::string dest = tmp_ / "in";
  test::make_dirs(dest);
  // A stale partial file is overwritten.
  test::write_file(dest + "/f.bin.tw-partial", "stale stale stale stale stale stale stale stale stale stale");

  EXPECT_EQ(ftp_.download(conn_, d + "/f.bin", false, dest), dest + "/f.bin");
  EXPECT_EQ(test::read_file(dest + "/f.bin"), all_bytes());
  EXPECT_FALSE(has_partial(dest));

  test::write_file(dest + "/f.bin", "mine");
  EXPECT_EQ(ftp_.download(conn_, d + "/f.bin", false, dest), std::unexpected(err("destExists", dest + "/f.bin")));
  EXPECT_EQ(test::read_file(dest + "/f.bin"), "mine");

  EXPECT_EQ(ftp_.download(conn_, d + "/f.bin", true, dest),
            std::unexpected(err("unsupported", "FTP 目录整传暂不支持")));

  auto missing = ftp_.download(conn_, d + "/nope.bin", false, dest);
  EXPECT_EQ(error_of(missing).code, "notFound");
  EXPECT_TRUE(error_of(missing).message.starts_with("retr " + d + "/nope.bin: 550")) << error_of(missing).message;
  EXPECT_FALSE(has_partial(dest));
  EXPECT_FALSE(test::exists(dest + "/nope.bin"));

  auto nowhere = ftp_.download(conn_, d + "/f.bin", false, tmp_ / "no-such-dir");
  EXPECT_EQ(error_of(nowhere).code, "io");
  EXPECT_TRUE(error_of(nowhere).message.starts_with("write " + tmp_ / "no-such-dir/f.bin.tw-partial: "))
      << error_of(nowhere).message;
}

TEST_P(FtpServers, RemovesFilesAndWholeTreesWithoutFollowingLinks) {
  const std::string d = peer_.fresh_dir("rm");
  put(d + "/one.txt", "1");
  EXPECT_TRUE(ftp_.remove(conn_, d + "/one.txt", false));
  EXPECT_FALSE(test::exists(local(d + "/one.txt")));
  auto missing = ftp_.remove(conn_, d + "/one.txt", false);
  EXPECT_EQ(error_of(missing).code, "io");
  EXPECT_TRUE(error_of(missing).message.starts_with("rm " + d + "/one.txt: 550")) << error_of(missing).message;

  const std::string keep = peer_.fresh_dir("keep");
  put(keep + "/precious.txt", "p");
  test::make_dirs(local(d + "/tree/a/b"));
  test::write_file(local(d + "/tree/a/b/deep.txt"), "d");
  test::write_file(local(d + "/tree/top name.txt"), "t");
  ASSERT_EQ(::symlink(local(keep).c_str(), local(d + "/tree/a/to-keep").c_str()), 0);
  peer_.own(local(d));
  EXPECT_TRUE(ftp_.remove(conn_, d + "/tree", true));
  EXPECT_FALSE(test::exists(local(d + "/tree")));
  EXPECT_EQ(test::read_file(local(keep + "/precious.txt")), "p");
}

TEST_P(FtpServers, ARemovalStopsAtTheFirstFailure) {
  if (!vsftpd()) GTEST_SKIP() << "needs a server that cannot delete everything (vsftpd's user)";
  const std::string d = peer_.fresh_dir("rmfail");
  test::make_dirs(local(d + "/locked"));
  test::write_file(local(d + "/locked/held.txt"), "h");
  peer_.own(local(d));
  // Root's again: the server's user cannot empty it.
  test::run_program({"chown", "-R", "root:", local(d + "/locked")}, true);
  auto r = ftp_.remove(conn_, d, true);
  EXPECT_EQ(error_of(r).code, "io");
  EXPECT_TRUE(error_of(r).message.starts_with("rm " + d + "/locked/held.txt: 550")) << error_of(r).message;
  EXPECT_TRUE(test::exists(local(d + "/locked/held.txt")));
}

TEST_P(FtpServers, ThePoolReplacesAConnectionTheServerClosed) {
  const std::string d = peer_.fresh_dir("pool");
  ASSERT_TRUE(ftp_.list(conn_, d, false));
  auto first = ftp_.pool().get(conn_.id);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(ftp_.list(conn_, d, false));
  EXPECT_EQ(ftp_.pool().get(conn_.id), first);  // reused

  ASSERT_TRUE(peer_.restart());
  auto after = ftp_.list(conn_, d, false);
  EXPECT_TRUE(after) << after.error().text();
  EXPECT_NE(ftp_.pool().get(conn_.id), first);

  ftp_.invalidate(conn_.id);
  EXPECT_EQ(ftp_.pool().get(conn_.id), nullptr);
}

TEST_P(FtpServers, TestUsesOnlyThePasswordItIsGiven) {
  EXPECT_EQ(ftp_.test(conn_, std::nullopt), std::unexpected(err("auth", "no password available")));
  auto wrong = ftp_.test(conn_, std::string("not the password"));
  EXPECT_EQ(error_of(wrong).code, "auth");
  EXPECT_TRUE(error_of(wrong).message.starts_with("login: 530")) << error_of(wrong).message;
  auto right = ftp_.test(conn_, peer_.password);
  ASSERT_TRUE(right) << right.error().text();
  EXPECT_EQ(*right, std::optional<std::string>(""));
  EXPECT_EQ(ftp_.pool().get(conn_.id), nullptr);
}

// Two uploads of one name at once, each on a connection of its own.
TEST_P(FtpServers, TwoUploadsOfOneNameAtOnceNeverMixTheirBytes) {
  FtpBackend other;
  const std::string d = peer_.fresh_dir("race");
  test::expect_one_of_two_uploads_wins([&](const std::string& p) { return ftp_.upload(conn_, p, d); },
                                       [&](const std::string& p) { return other.upload(conn_, p, d); }, d, local(d));
}

TEST_P(FtpServers, AnUploadTakesAwayOnlyDeadUploadsPartialFiles) {
  const std::string d = peer_.fresh_dir("stale");
  test::expect_only_dead_partials_go([&](const std::string& p) { return ftp_.upload(conn_, p, d); }, d, local(d),
                                     [&](const std::string& path, std::string_view data) {
                                       test::write_file(path, data);
                                       peer_.own(path);
                                     });
}

// True once `pred` holds, asked for up to a minute.
template <class F>
bool eventually(F pred) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A back end whose every upload ends on the second connection, once its
// first upload (of `warm`, removed again) has made that connection ready.
void ready_aside(FtpBackend& ftp, const RemoteConn& conn, const std::string& warm, const std::string& dir) {
  test::write_file(warm, "w");
  auto r = ftp.upload(conn, warm, dir);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(ftp.remove(conn, *r, false));
  auto client = ftp.pool().get(conn.id);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(eventually([&] { return client->aside_ready(); }));
}

// Uploads whose last steps run on a second connection while the server may
// still be busy with the file on the first: the same bytes in place, the
// same refusals, the same race marks and clean-up.
TEST_P(FtpServers, UploadsEndingOnTheSecondConnectionKeepEveryRule) {
  const FtpLimits aside{.aside_from = 0};
  FtpBackend ftp(aside), other(aside);
  const std::string d = peer_.fresh_dir("aside");
  ready_aside(ftp, conn_, tmp_ / "warm-1", d);
  ready_aside(other, conn_, tmp_ / "warm-2", d);

  const std::string src = tmp_ / "data.bin";
  test::write_file(src, all_bytes());
  EXPECT_EQ(ftp.upload(conn_, src, d), d + "/data.bin");
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());
  EXPECT_FALSE(has_partial(local(d)));
  test::write_file(src, "changed");
  EXPECT_EQ(ftp.upload(conn_, src, d), std::unexpected(err("destExists", d + "/data.bin")));
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());

  const std::string race = peer_.fresh_dir("aside-race");
  test::expect_one_of_two_uploads_wins([&](const std::string& p) { return ftp.upload(conn_, p, race); },
                                       [&](const std::string& p) { return other.upload(conn_, p, race); }, race,
                                       local(race));
  const std::string stale = peer_.fresh_dir("aside-stale");
  test::expect_only_dead_partials_go([&](const std::string& p) { return ftp.upload(conn_, p, stale); }, stale,
                                     local(stale),
                                     [&](const std::string& path, std::string_view data) {
                                       test::write_file(path, data);
                                       peer_.own(path);
                                     });
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServers, ::testing::Values("PYFTPDLIB", "PYFTPDLIB_GLOB", "VSFTPD"));

// ---- connecting ------------------------------------------------------------------------------------

TEST(FtpConnect, RefusedPortNoPasswordAndASilentServer) {
  FtpBackend ftp(FtpLimits{.connect = 1500ms});
  RemoteConn c;
  c.id = next_id();
  c.name = "box";
  c.host = "127.0.0.1";
  c.port = test::free_port();
  c.username = "u";
  // No saved password: nothing is tried.
  EXPECT_EQ(ftp.list(c, "/", false), std::unexpected(err("auth", "no password available")));
  ASSERT_TRUE(sftp::password_set(c.id, "pw"));
  EXPECT_EQ(ftp.list(c, "/", false), std::unexpected(err("connect", "127.0.0.1:" + std::to_string(c.port) +
                                                                        " Connection refused (os error 111)")));

  Scripted silent("ftp-silent");
  ASSERT_TRUE(silent.ok());
  auto conn = silent.conn(next_id());
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ftp.test(conn, std::string("pw")),
            std::unexpected(err("timeout", "connect 127.0.0.1:" + std::to_string(silent.port()) + " 超时")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// ---- the scripted server ---------------------------------------------------------------------------

TEST(FtpHostile, DataGoesToTheControlPeerNotToTheHostAPassiveReplyNames) {
  Scripted s("ftp-pasv-elsewhere");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto rows = ftp.list(s.conn(next_id()), "/", false);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(*rows, (std::vector<RemoteEntry>{{"hello.txt", "ftp://odd/hello.txt", 5, 0, false, false}}));
}

TEST(FtpHostile, EndlessLinesAreCutOff) {
  FtpBackend ftp;
  Scripted greeting("ftp-endless-reply");
  ASSERT_TRUE(greeting.ok());
  EXPECT_EQ(ftp.test(greeting.conn(next_id()), std::string("pw")),
            std::unexpected(
                err("connect", "127.0.0.1:" + std::to_string(greeting.port()) + " reply line longer than 8192 bytes")));

  Scripted listing("ftp-endless-listing");
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(ftp.list(listing.conn(next_id()), "/", false),
            std::unexpected(err("notFound", "/: listing line longer than 65536 bytes")));
}

TEST(FtpHostile, ListingLinesOfEveryShape) {
  Scripted s("ftp-odd-listing");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto rows = ftp.list(s.conn(next_id()), "/mixed", false);
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<RemoteEntry> want = {
      // "total 3" has no known shape: its last word is taken as a name.
      {"3", "ftp://odd/mixed/3", 0, 0, false, false},
      {"sub dir", "ftp://odd/mixed/sub dir", 4096, 0, true, false},
      {"link", "ftp://odd/mixed/link", 7, 0, false, false},
      {"dosdir", "ftp://odd/mixed/dosdir", 0, 0, true, false},
      {"dos file.bin", "ftp://odd/mixed/dos file.bin", 1234567, 0, false, false},
      {" lead.txt", "ftp://odd/mixed/ lead.txt", 42, 0, false, false},
  };
  EXPECT_EQ(*rows, want);
}

TEST(FtpHostile, ARemovalNeverGuessesAtAName) {
  Scripted s("ftp-odd-listing");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto c = s.conn(next_id());
  EXPECT_EQ(ftp.remove(c, "/odd", true),
            std::unexpected(err("io", "list /odd: unreadable listing line: \"weird line my file.txt\"")));
  EXPECT_EQ(ftp.remove(c, "/escape", true),
            std::unexpected(err("io", "list /escape: unusable name in listing: \"../outside.txt\"")));
  for (const auto& cmd : s.ftp_commands()) {
    EXPECT_FALSE(cmd.starts_with("DELE")) << cmd;
    EXPECT_FALSE(cmd.starts_with("RMD")) << cmd;
  }
}

// "/" inside a name would reach another entry, a NUL would cut it short:
// such rows never reach a listing, and no operation acts on "." or "..".
TEST(FtpHostile, RowsNoPathCanNameAreLeftOutAndRefused) {
  Scripted s("ftp-odd-listing");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto c = s.conn(next_id());
  auto escape = ftp.list(c, "/escape", false);
  ASSERT_TRUE(escape) << escape.error().text();
  EXPECT_TRUE(escape->empty());
  auto names = ftp.list(c, "/names", false);
  ASSERT_TRUE(names) << names.error().text();
  EXPECT_EQ(*names, (std::vector<RemoteEntry>{{"plain.txt", "ftp://odd/names/plain.txt", 5, 0, false, false}}));
  const size_t sent = s.ftp_commands().size();
  test::TempDir tmp;
  for (const std::string bad : {"/names/..", "/names/.", "/names/../"}) {
    EXPECT_EQ(error_of(ftp.remove(c, bad, true)).code, "invalidPath") << bad;
    EXPECT_EQ(error_of(ftp.download(c, bad, false, tmp.path())).code, "invalidPath") << bad;
  }
  EXPECT_EQ(s.ftp_commands().size(), sent);
}

// A download takes at most the size SIZE announced: past it, it fails and
// leaves nothing behind. Without a size, it takes what comes.
TEST(FtpHostile, ADownloadStopsAtTheSizeTheServerAnnounced) {
  Scripted s("ftp-announced");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto c = s.conn(next_id());
  test::TempDir tmp;
  EXPECT_EQ(ftp.download(c, "/long.txt", false, tmp.path()),
            std::unexpected(err("io", "the server sent more than the 5 bytes it announced: /long.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  // The connection goes on serving.
  EXPECT_EQ(ftp.download(c, "/exact.txt", false, tmp.path()), tmp / "exact.txt");
  EXPECT_EQ(test::read_file(tmp / "exact.txt"), "hello");
  EXPECT_EQ(ftp.download(c, "/nosize.txt", false, tmp.path()), tmp / "nosize.txt");
  EXPECT_EQ(test::read_file(tmp / "nosize.txt"), std::string(1 << 20, 'n'));
  EXPECT_FALSE(has_partial(tmp.path()));
}

TEST(FtpHostile, NamesWithLineBreaksAreRefusedBeforeAnythingIsSent) {
  Scripted s("ftp-odd-listing");
  ASSERT_TRUE(s.ok());
  FtpBackend ftp;
  auto c = s.conn(next_id());
  const std::string evil = "x\r\nDELE /important";
  EXPECT_EQ(error_of(ftp.rename(c, "/", "a", evil)), remote::bad_name_error(evil));
  EXPECT_EQ(error_of(ftp.rename(c, "/", std::string("a\0b", 3), "b")).code, "invalidPath");
  for (const std::string bad : {"", ".", "..", "../../../etc/x", "a/b"}) {
    const RemoteError want = err("invalidPath", "not a name inside a folder: " + json::debug_string(bad));
    EXPECT_EQ(error_of(ftp.rename(c, "/", "a", bad)), want) << bad;
    EXPECT_EQ(error_of(ftp.rename(c, "/", bad, "b")), want) << bad;
  }
  EXPECT_EQ(error_of(ftp.list(c, "/a\nb", false)).code, "invalidPath");
  EXPECT_EQ(error_of(ftp.remove(c, "/a\rb", false)).code, "invalidPath");
  EXPECT_EQ(error_of(ftp.download(c, "/a\nb", false, "/tmp")).code, "invalidPath");
  test::TempDir tmp;
  const std::string odd = tmp / "line\nbreak.txt";
  test::write_file(odd, "x");
  EXPECT_EQ(error_of(ftp.upload(c, odd, "/")).code, "invalidPath");
  for (const auto& cmd : s.ftp_commands()) {
    EXPECT_FALSE(cmd.starts_with("RNFR")) << cmd;
    EXPECT_FALSE(cmd.starts_with("DELE")) << cmd;
    EXPECT_FALSE(cmd.starts_with("STOR")) << cmd;
  }
}

// A DELE of a partial file of an upload of `target` was sent.
bool sent_partial_removal(const std::vector<std::string>& cmds, const std::string& target) {
  return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) {
    return c.starts_with("DELE " + target + ".") && c.ends_with(".tw-partial");
  });
}

TEST(FtpHostile, StalledTransfersTimeOutAndLeaveNoPartialFile) {
  FtpBackend ftp(FtpLimits{.transfer = 1s, .probe = 3s});
  Scripted s("ftp-stall-data");
  ASSERT_TRUE(s.ok());
  auto c = s.conn(next_id());
  test::TempDir tmp;
  EXPECT_EQ(ftp.download(c, "/f.bin", false, tmp.path()), std::unexpected(err("timeout", "download /f.bin 超时")));
  EXPECT_FALSE(has_partial(tmp.path()));
  EXPECT_FALSE(test::exists(tmp / "f.bin"));

  // Large enough that the socket's buffers fill while the server reads nothing.
  const std::string big = tmp / "big.bin";
  test::write_file(big, std::string(32u << 20, 'x'));
  EXPECT_EQ(ftp.upload(c, big, "/"), std::unexpected(err("timeout", "upload big.bin 超时")));
  // The stalled connection is of no further use: a new one removes the partial file.
  EXPECT_TRUE(sent_partial_removal(s.ftp_commands(), "/big.bin"));
}

TEST(FtpHostile, AHangingListingTimesOutAndTheNextCallConnectsAgain) {
  FtpBackend ftp(FtpLimits{.command = 1s});
  Scripted s("ftp-hang-list");
  ASSERT_TRUE(s.ok());
  auto c = s.conn(next_id());
  EXPECT_EQ(ftp.list(c, "/", false), std::unexpected(err("timeout", "/: timed out")));
  auto first = ftp.pool().get(c.id);
  EXPECT_EQ(ftp.list(c, "/", false), std::unexpected(err("timeout", "/: timed out")));
  EXPECT_NE(ftp.pool().get(c.id), first);
  auto cmds = s.ftp_commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "PASS ***"), 2);
}

TEST(FtpHostile, RefusalsNameTheStepThatFailed) {
  FtpBackend ftp;
  Scripted no_type("ftp-refuse-type");
  ASSERT_TRUE(no_type.ok());
  EXPECT_EQ(ftp.test(no_type.conn(next_id()), std::string("pw")),
            std::unexpected(err("io", "TYPE I: 504 no such type")));

  Scripted s("ftp-refuse");
  ASSERT_TRUE(s.ok());
  auto c = s.conn(next_id());
  EXPECT_EQ(ftp.remove(c, "/bad", true), std::unexpected(err("io", "list /bad: 550 cannot list")));
  EXPECT_EQ(ftp.remove(c, "/d", true), std::unexpected(err("io", "rmdir /d: 550 folder busy")));
  EXPECT_EQ(ftp.rename(c, "/", "a", "b"), std::unexpected(err("io", "rename /a→/b: 553 not allowed")));
  test::TempDir tmp;
  const std::string src = tmp / "x.bin";
  test::write_file(src, "data");
  // Each partial name is that upload's own: "x.bin.{tag}.tw-partial".
  auto renamed = ftp.upload(c, src, "/");
  EXPECT_EQ(error_of(renamed).code, "io");
  EXPECT_TRUE(error_of(renamed).message.starts_with("rename /x.bin.") &&
              error_of(renamed).message.ends_with(".tw-partial→/x.bin: 553 not allowed"))
      << error_of(renamed).message;
  auto full = ftp.upload(c, src, "/full");
  EXPECT_EQ(error_of(full).code, "io");
  EXPECT_TRUE(error_of(full).message.starts_with("stor /full/x.bin.") &&
              error_of(full).message.ends_with(".tw-partial: 451 disk full"))
      << error_of(full).message;
  // Both failed uploads took away what reached the partial name.
  auto cmds = s.ftp_commands();
  EXPECT_TRUE(sent_partial_removal(cmds, "/x.bin"));
  EXPECT_TRUE(sent_partial_removal(cmds, "/full/x.bin"));
}

// Where an upload's last steps went, by the server's sessions: the upload's
// own connection is session 1, the second one session 2.
TEST(FtpAside, TheLastStepsGoOnTheSecondConnectionAndBackWhereItFails) {
  test::TempDir tmp;
  const std::string src = tmp / "x.bin";
  test::write_file(src, "data");
  auto after_store = [](std::vector<std::string> cmds) {
    auto stor = std::find_if(cmds.rbegin(), cmds.rend(), [](const std::string& c) { return c.starts_with("STOR "); });
    return std::vector<std::string>(stor.base(), cmds.end());
  };
  auto renames = [](const std::vector<std::string>& cmds, std::string_view verb) {
    return std::count_if(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.starts_with(verb); });
  };
  // x.bin uploaded in place once the second connection is ready; the
  // check gets the sessions of the store and of the other connection
  // (the two change places after each upload that succeeds).
  auto uploaded = [&](const std::string& mode,
                      const std::function<void(const Scripted&, const RemoteConn&, int own, int aside)>& check) {
    SCOPED_TRACE(mode);
    Scripted s(mode);
    ASSERT_TRUE(s.ok());
    auto c = s.conn(next_id());
    FtpBackend ftp(FtpLimits{.aside_from = 0});
    ready_aside(ftp, c, tmp / "warm", "/");
    EXPECT_EQ(ftp.upload(c, src, "/"), "/x.bin");
    // The connection that stored the file waits aside; the other carries on.
    EXPECT_TRUE(ftp.list(c, "/", false));
    int own = 0;
    for (int n : {1, 2}) {
      auto cmds = s.ftp_commands(n);
      if (std::any_of(cmds.begin(), cmds.end(), [](const std::string& c) { return c.starts_with("STOR /x.bin."); }))
        own = n;
    }
    ASSERT_NE(own, 0);
    check(s, c, own, 3 - own);
  };
  uploaded("ftp-plain", [&](const Scripted& s, const RemoteConn& c, int own, int aside) {
    // Nothing after the store on the upload's own connection, the listing included.
    EXPECT_EQ(after_store(s.ftp_commands(own)), std::vector<std::string>{});
    auto steps = s.ftp_commands(aside);
    for (const char* step : {"SIZE /x.bin", "RNTO /x.bin", "LIST"})
      EXPECT_TRUE(std::find(steps.begin(), steps.end(), step) != steps.end()) << step;
    EXPECT_EQ(steps.back(), "CWD /");
    // A small upload of a back end that keeps its steps at home.
    FtpBackend home;
    EXPECT_EQ(home.upload(c, src, "/"), "/x.bin");
    EXPECT_EQ(s.ftp_commands(3).back(), "RNTO /x.bin");
    EXPECT_EQ(s.ftp_commands(4), std::vector<std::string>{});
  });
  uploaded("ftp-busy-aside", [&](const Scripted& s, const RemoteConn&, int own, int aside) {
    auto mine = after_store(s.ftp_commands(own));
    EXPECT_EQ(renames(mine, "RNFR /x.bin."), 2);
    EXPECT_EQ(renames(mine, "RNTO /x.bin"), 2);
    auto other = s.ftp_commands(aside);
    EXPECT_EQ(renames(other, "RNFR /x.bin."), 1);
    EXPECT_EQ(renames(other, "RNTO /x.bin"), 0);
  });
  {
    SCOPED_TRACE("a rename refused everywhere");
    Scripted s("ftp-refuse");
    ASSERT_TRUE(s.ok());
    auto c = s.conn(next_id());
    FtpBackend ftp(FtpLimits{.aside_from = 0});
    // The first upload fails as every one does here; its second connection stays.
    EXPECT_FALSE(ftp.upload(c, src, "/"));
    ASSERT_TRUE(eventually([&] { return ftp.pool().get(c.id)->aside_ready(); }));
    auto renamed = ftp.upload(c, src, "/");
    EXPECT_EQ(error_of(renamed).code, "io");
    EXPECT_TRUE(error_of(renamed).message.starts_with("rename /x.bin.") &&
                error_of(renamed).message.ends_with(".tw-partial→/x.bin: 553 not allowed"))
        << error_of(renamed).message;
    EXPECT_TRUE(sent_partial_removal(s.ftp_commands(1), "/x.bin"));
    // Refused on the second connection, then on the upload's own.
    const std::string& m = error_of(renamed).message;
    const std::string rnfr = "RNFR " + m.substr(7, m.find("→") - 7);
    for (int session : {1, 2}) {
      auto cmds = s.ftp_commands(session);
      EXPECT_TRUE(std::find(cmds.begin(), cmds.end(), rnfr) != cmds.end()) << session << ": " << rnfr;
    }
  }
  {
    SCOPED_TRACE("a server that takes one connection at a time");
    Scripted s("ftp-one-session");
    ASSERT_TRUE(s.ok());
    auto c = s.conn(next_id());
    FtpBackend ftp(FtpLimits{.aside_from = 0});
    auto refusals = [&] {
      auto reqs = s.requests();
      return std::count_if(reqs.begin(), reqs.end(), [](const json::Value& r) { return r.contains("ftp-refused"); });
    };
    EXPECT_EQ(ftp.upload(c, src, "/"), "/x.bin");
    ASSERT_TRUE(eventually([&] { return refusals() == 1; }));
    // Asked once: later uploads end where they began.
    EXPECT_EQ(ftp.upload(c, src, "/"), "/x.bin");
    EXPECT_EQ(ftp.upload(c, src, "/"), "/x.bin");
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(s.ftp_commands(2), std::vector<std::string>{});
  }
}

// ---- through the remote commands ------------------------------------------------------------------

TEST(FtpCommands, AddressesTransfersAndTheTest) {
  Peer p = test::peer("PYFTPDLIB");
  ASSERT_TRUE(p.ok());
  test::Harness h;
  auto list = h.ok("remote_conn_add_cmd", R"({"conn":{"name":"box","kind":"ftp","host":"127.0.0.1","port":)" +
                                              std::to_string(p.port) + R"(,"username":")" + p.user + R"("}})");
  const std::string id = list[0]["id"].get<std::string>();
  EXPECT_EQ(h.ok("remote_password_set_cmd", R"({"connId":")" + id + R"(","password":")" + p.password + R"("})"),
            nullptr);
  const std::string d = p.fresh_dir("cmd");
  test::write_file(p.root + d + "/b.TXT", "bb");
  test::write_file(p.root + d + "/a.zip", "a");

  // "ftps://" reaches the same plain FTP connection; addresses come back as "ftp://".
  auto listing = h.ok("remote_list_cmd",
                      R"({"uri":"ftps://Box)" + d + R"(/","showHidden":false,"sortBy":"type","sortDir":"asc"})");
  EXPECT_EQ(listing["path"], "ftp://Box" + d);
  ASSERT_EQ(listing["entries"].size(), 2u);
  EXPECT_EQ(listing["entries"][0]["path"], "ftp://box" + d + "/b.TXT");
  EXPECT_EQ(listing["entries"][1]["name"], "a.zip");

  // A move downloads, then removes the source on the server.
  test::TempDir dest;
  EXPECT_EQ(h.ok("remote_transfer_cmd",
                 R"({"src":"ftp://box)" + d + R"(/a.zip","destDir":")" + dest.path() + R"(","action":"move"})"),
            dest / "a.zip");
  EXPECT_EQ(test::read_file(dest / "a.zip"), "a");
  EXPECT_FALSE(test::exists(p.root + d + "/a.zip"));

  // FTP presents no host key: the test answers an empty text and records it.
  EXPECT_EQ(h.ok("remote_conn_test_cmd", R"({"name":"BOX","password":")" + p.password + R"("})"), "");
  EXPECT_EQ(h.err("remote_conn_test_cmd", R"({"name":"box"})"),
            json::parse(R"({"code":"auth","message":"auth: no password available"})").value());
}

}  // namespace
}  // namespace tw
