// The WebDAV back end against real servers on loopback (rclone serve
// webdav, and Apache with mod_dav when root), started by
// tests/peers/with_ftpdav_peers.sh, and against the scripted server for
// replies real servers do not give. Saved passwords live in the suite's
// own keyring.
#include "remote/webdav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "helpers/harness.h"
#include "helpers/process.h"
#include "remote/ftpdav_peers.h"
#include "remote/sftp.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::Peer;
using test::Scripted;

std::string next_id() { return test::next_conn_id("dav-test"); }
RemoteError err(std::string code, std::string message) { return test::remote_err(std::move(code), std::move(message)); }
using test::all_bytes;
using test::error_of;
using test::has_partial;
using test::row;

// A successful test: WebDAV presents no fingerprint.
::testing::AssertionResult no_fingerprint(const RemoteResult<std::optional<std::string>>& r) {
  if (!r) return ::testing::AssertionFailure() << r.error().text();
  if (r->has_value()) return ::testing::AssertionFailure() << "a fingerprint: " << **r;
  return ::testing::AssertionSuccess();
}

// ---- both real servers ----------------------------------------------------------------------

class DavServers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    peer_ = test::peer(GetParam());
    if (!peer_.ok()) GTEST_SKIP() << GetParam() << " is not running here (not root?)";
    conn_ = peer_.conn(next_id(), "box", "webdav");
  }
  void put(const std::string& path, std::string_view data) {
    test::write_file(peer_.root + path, data);
    peer_.own(peer_.root + path);
  }
  std::string local(const std::string& p) const { return peer_.root + p; }

  Peer peer_;
  RemoteConn conn_;
  WebdavBackend dav_;
  test::TempDir tmp_;
};

TEST_P(DavServers, ListsRowsWithSizesTimesAndAddressesBuiltFromTheSavedName) {
  const std::string d = peer_.fresh_dir("list");
  put(d + "/a.txt", "abc");
  put(d + "/.hidden", "h");
  test::make_dirs(local(d + "/sub"));
  peer_.own(local(d));

  auto rows = dav_.list(conn_, d, false);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 3u);
  const RemoteEntry* a = row(*rows, "a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->path, "webdav://box" + d + "/a.txt");
  EXPECT_EQ(a->size, 3u);
  EXPECT_FALSE(a->is_dir);
  EXPECT_FALSE(a->hidden);
  // The file's time as the server gives it, to the second.
  struct ::stat st {};
  ASSERT_EQ(::stat(local(d + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(a->mtime, static_cast<int64_t>(st.st_mtime) * 1000);
  ASSERT_NE(row(*rows, "sub"), nullptr);
  EXPECT_TRUE(row(*rows, "sub")->is_dir);
  ASSERT_NE(row(*rows, ".hidden"), nullptr);
  EXPECT_TRUE(row(*rows, ".hidden")->hidden);

  // The folder itself never comes back, with or without a trailing "/".
  auto slashed = dav_.list(conn_, d + "/", false);
  ASSERT_TRUE(slashed) << slashed.error().text();
  EXPECT_EQ(*slashed, *rows);

  auto top = dav_.list(conn_, "/", false);
  ASSERT_TRUE(top) << top.error().text();
  ASSERT_NE(row(*top, d.substr(1)), nullptr);
  EXPECT_EQ(row(*top, d.substr(1))->path, "webdav://box" + d);

  EXPECT_EQ(dav_.list(conn_, "/no-such-folder", false),
            std::unexpected(err("notFound", "PROPFIND /no-such-folder: HTTP 404")));
}

TEST_P(DavServers, NamesWithReservedCharactersAddressExactlyThatEntry) {
  const std::string d = peer_.fresh_dir("odd");
  const std::string odd = "a #b?c%d e+f&g;ü.txt";
  const std::string src = tmp_ / odd;
  test::write_file(src, "odd");

  EXPECT_EQ(dav_.upload(conn_, src, d), d + "/" + odd);
  EXPECT_EQ(test::read_file(local(d + "/" + odd)), "odd");
  auto rows = dav_.list(conn_, d, false);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, odd);

  const std::string dest = tmp_ / "in";
  test::make_dirs(dest);
  EXPECT_EQ(dav_.download(conn_, d + "/" + odd, false, dest), dest + "/" + odd);
  EXPECT_EQ(test::read_file(dest + "/" + odd), "odd");

  const std::string renamed = "x %41#?.txt";
  EXPECT_EQ(dav_.rename(conn_, d, odd, renamed), "webdav://box" + d + "/" + renamed);
  EXPECT_TRUE(test::exists(local(d + "/" + renamed)));
  EXPECT_TRUE(dav_.remove(conn_, d + "/" + renamed, false));
  EXPECT_FALSE(test::exists(local(d + "/" + renamed)));
}

TEST_P(DavServers, RenameNeverReplacesAnExistingEntry) {
  const std::string d = peer_.fresh_dir("rename");
  put(d + "/a.txt", "a");
  put(d + "/b.txt", "b");

  EXPECT_EQ(dav_.rename(conn_, d + "/", "a.txt", "b.txt"), std::unexpected(err("destExists", d + "/b.txt")));
  EXPECT_EQ(test::read_file(local(d + "/a.txt")), "a");
  EXPECT_EQ(test::read_file(local(d + "/b.txt")), "b");

  EXPECT_EQ(dav_.rename(conn_, d, "a.txt", "c.txt"), "webdav://box" + d + "/c.txt");
  EXPECT_EQ(test::read_file(local(d + "/c.txt")), "a");
  EXPECT_FALSE(test::exists(local(d + "/a.txt")));
  // A change of letter case alone is no clash with itself.
  EXPECT_EQ(dav_.rename(conn_, d, "c.txt", "C.txt"), "webdav://box" + d + "/C.txt");
  EXPECT_EQ(test::read_file(local(d + "/C.txt")), "a");

  auto missing = dav_.rename(conn_, d, "nope", "x");
  EXPECT_TRUE(missing.error().code == "notFound" || missing.error().code == "auth") << missing.error().text();
  EXPECT_TRUE(missing.error().message.starts_with("MOVE " + d + "/nope → " + d + "/x: HTTP 4"))
      << missing.error().message;
}

TEST_P(DavServers, UploadThroughThePartialNameNeverOverAnExistingFile) {
  const std::string d = peer_.fresh_dir("up");
  const std::string src = tmp_ / "data.bin";
  test::write_file(src, all_bytes());

  EXPECT_EQ(dav_.upload(conn_, src, d + "/"), d + "/data.bin");
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());
  EXPECT_FALSE(has_partial(local(d)));

  test::write_file(src, "changed");
  EXPECT_EQ(dav_.upload(conn_, src, d), std::unexpected(err("destExists", d + "/data.bin")));
  EXPECT_EQ(test::read_file(local(d + "/data.bin")), all_bytes());
  EXPECT_FALSE(has_partial(local(d)));

  const std::string empty = tmp_ / "empty.txt";
  test::write_file(empty, "");
  EXPECT_EQ(dav_.upload(conn_, empty, d), d + "/empty.txt");
  EXPECT_EQ(test::read_file(local(d + "/empty.txt")), "");

  const RemoteError no_folders = err("unsupported", "目录整传将在后续版本提供,请逐文件上传");
  EXPECT_EQ(dav_.upload(conn_, tmp_.path(), d), std::unexpected(no_folders));
  EXPECT_EQ(dav_.upload(conn_, tmp_ / "missing", d), std::unexpected(no_folders));

  auto nowhere = dav_.upload(conn_, src, d + "/no/such");
  EXPECT_NE(nowhere.error().code, "destExists");
  // The partial name is this upload's own: "data.bin.{tag}.tw-partial".
  EXPECT_TRUE(nowhere.error().message.starts_with("PUT " + d + "/no/such/data.bin.") &&
              nowhere.error().message.find(".tw-partial: HTTP ") != std::string::npos)
      << nowhere.error().message;
}

TEST_P(DavServers, DownloadThroughThePartialName) {
  const std::string d = peer_.fresh_dir("down");
  put(d + "/f.bin", all_bytes());
  const std::string dest = tmp_ / "in";
  test::make_dirs(dest);

  EXPECT_EQ(dav_.download(conn_, d + "/f.bin", false, dest), dest + "/f.bin");
  EXPECT_EQ(test::read_file(dest + "/f.bin"), all_bytes());
  EXPECT_FALSE(has_partial(dest));

  test::write_file(dest + "/f.bin", "mine");
  EXPECT_EQ(dav_.download(conn_, d + "/f.bin", false, dest), std::unexpected(err("destExists", dest + "/f.bin")));
  EXPECT_EQ(test::read_file(dest + "/f.bin"), "mine");
  EXPECT_EQ(dav_.download(conn_, d + "/f.bin", true, dest),
            std::unexpected(err("unsupported", "WebDAV 目录整传暂不支持")));

  EXPECT_EQ(dav_.download(conn_, d + "/nope.bin", false, dest),
            std::unexpected(err("notFound", "GET " + d + "/nope.bin: HTTP 404")));
  EXPECT_FALSE(has_partial(dest));
  EXPECT_FALSE(test::exists(dest + "/nope.bin"));

  auto nowhere = dav_.download(conn_, d + "/f.bin", false, tmp_ / "no-such-dir");
  EXPECT_EQ(nowhere.error().code, "io");
  EXPECT_TRUE(nowhere.error().message.starts_with("write " + tmp_ / "no-such-dir/f.bin.tw-partial: "))
      << nowhere.error().message;
}

TEST_P(DavServers, RemovesFilesAndWholeFolders) {
  const std::string d = peer_.fresh_dir("rm");
  put(d + "/one.txt", "1");
  test::make_dirs(local(d + "/tree/a"));
  test::write_file(local(d + "/tree/a/deep.txt"), "d");
  peer_.own(local(d));
  EXPECT_TRUE(dav_.remove(conn_, d + "/one.txt", false));
  EXPECT_FALSE(test::exists(local(d + "/one.txt")));
  EXPECT_EQ(dav_.remove(conn_, d + "/one.txt", false),
            std::unexpected(err("notFound", "DELETE " + d + "/one.txt: HTTP 404")));
  EXPECT_TRUE(dav_.remove(conn_, d + "/tree", true));
  EXPECT_FALSE(test::exists(local(d + "/tree")));
}

TEST_P(DavServers, TheTestAndThePasswords) {
  EXPECT_EQ(dav_.test(conn_, std::string("not the password")), std::unexpected(err("auth", "PROPFIND /: HTTP 401")));
  EXPECT_TRUE(no_fingerprint(dav_.test(conn_, peer_.password)));
  // Without a password the saved one serves.
  EXPECT_TRUE(no_fingerprint(dav_.test(conn_, std::nullopt)));

  // A connection without a saved password: a test given one works, a listing fails.
  RemoteConn bare = conn_;
  bare.id = next_id();
  EXPECT_TRUE(no_fingerprint(dav_.test(bare, peer_.password)));
  EXPECT_EQ(dav_.list(bare, "/", false), std::unexpected(err("auth", "no password saved for conn " + bare.id)));
}

// Two uploads of one name at once, each on a connection of its own.
TEST_P(DavServers, TwoUploadsOfOneNameAtOnceNeverMixTheirBytes) {
  WebdavBackend other;
  const std::string d = peer_.fresh_dir("race");
  test::expect_one_of_two_uploads_wins([&](const std::string& p) { return dav_.upload(conn_, p, d); },
                                       [&](const std::string& p) { return other.upload(conn_, p, d); }, d, local(d));
}

TEST_P(DavServers, AnUploadTakesAwayOnlyDeadUploadsPartialFiles) {
  const std::string d = peer_.fresh_dir("stale");
  test::expect_only_dead_partials_go([&](const std::string& p) { return dav_.upload(conn_, p, d); }, d, local(d),
                                     [&](const std::string& path, std::string_view data) {
                                       test::write_file(path, data);
                                       peer_.own(path);
                                     });
}

INSTANTIATE_TEST_SUITE_P(Servers, DavServers, ::testing::Values("RCLONE_DAV", "APACHE_DAV"));

// ---- what is sent ------------------------------------------------------------------------------------

TEST(DavRequests, MethodsHeadersBodiesAndEncodedPaths) {
  Scripted s("dav-record");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  ASSERT_TRUE(dav.list(c, "/a b/c#d?e%f", false));
  ASSERT_TRUE(dav.rename(c, "/dir/", "old name", "new#name"));
  ASSERT_TRUE(dav.remove(c, "/x y", true));
  // Dot segments go as names, never resolved on the way up.
  ASSERT_TRUE(dav.list(c, "/a/../../etc", false));

  auto reqs = s.requests();
  ASSERT_GE(reqs.size(), 5u);
  EXPECT_EQ(reqs.back()["path"], "/a/%2E%2E/%2E%2E/etc");
  reqs.pop_back();
  ASSERT_GE(reqs.size(), 4u);
  const auto& list = reqs[0];
  EXPECT_EQ(list["method"], "PROPFIND");
  EXPECT_EQ(list["path"], "/a%20b/c%23d%3Fe%25f");
  EXPECT_EQ(list["headers"]["Depth"], "1");
  EXPECT_EQ(list["headers"]["Content-Type"], "application/xml");
  EXPECT_EQ(list["body"].get<std::string>(), webdav::kPropfindBody);
  EXPECT_EQ(webdav::kPropfindBody.size(), 154u);
  // Basic authentication in its header, never in the address.
  EXPECT_EQ(list["headers"]["Authorization"], "Basic c29tZW9uZTpzY3JpcHRlZC1zZWNyZXQ=");

  // The rename first looks for its target, then moves without replacing.
  EXPECT_EQ(reqs[1]["method"], "PROPFIND");
  EXPECT_EQ(reqs[1]["path"], "/dir/new%23name");
  EXPECT_EQ(reqs[1]["headers"]["Depth"], "0");
  const auto& move = reqs[reqs.size() - 2];
  EXPECT_EQ(move["method"], "MOVE");
  EXPECT_EQ(move["path"], "/dir/old%20name");
  EXPECT_EQ(move["headers"]["Destination"], "http://127.0.0.1:" + std::to_string(s.port()) + "/dir/new%23name");
  EXPECT_EQ(move["headers"]["Overwrite"], "F");
  EXPECT_EQ(reqs.back()["method"], "DELETE");
  EXPECT_EQ(reqs.back()["path"], "/x%20y");
}

// Every back end's rename takes names inside the folder only, and its
// download and removal a path that ends in an entry's own name.
TEST(DavRequests, RenamesOfNoSingleNameAreRefusedBeforeAnyRequest) {
  Scripted s("dav-record");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  for (const std::string bad : {"", ".", "..", "../../../etc/x", "a/b", "/"}) {
    SCOPED_TRACE(bad);
    const RemoteError want = err("invalidPath", "not a name inside a folder: " + json::debug_string(bad));
    EXPECT_EQ(test::error_of(dav.rename(c, "/dir", "ok.txt", bad)), want);
    EXPECT_EQ(test::error_of(dav.rename(c, "/dir", bad, "ok.txt")), want);
  }
  test::TempDir tmp;
  for (const std::string bad : {"/dir/..", "/dir/.", "/dir/../"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(test::error_of(dav.remove(c, bad, true)).code, "invalidPath");
    EXPECT_EQ(test::error_of(dav.download(c, bad, false, tmp.path())).code, "invalidPath");
  }
  EXPECT_TRUE(s.requests().empty());
}

TEST(DavRequests, NoPasswordNoRequest) {
  Scripted s("dav-record");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  c.id = next_id();  // nothing saved under this one
  EXPECT_EQ(dav.list(c, "/", false), std::unexpected(err("auth", "no password saved for conn " + c.id)));
  EXPECT_EQ(dav.test(c, std::nullopt), std::unexpected(err("auth", "no password saved for conn " + c.id)));
  EXPECT_TRUE(s.requests().empty());
}

// The saved password is kept for the session once read: what changes it
// here, the connection's own change, or a refused login makes the next
// operation read it again, so no request goes with a password the store
// no longer holds.
TEST(DavRequests, TheSavedPasswordIsReadAgainWhenItChangesOrIsRefused) {
  test::TempDir tmp;
  const std::string login = tmp / "login";
  test::write_file(login, "scripted-secret");
  Scripted s("dav-login", {"TW_SCRIPTED_LOGIN=" + login});
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");  // saves "scripted-secret"
  auto basic = [](const std::string& password) {
    const std::map<std::string, std::string> encoded = {{"scripted-secret", "c29tZW9uZTpzY3JpcHRlZC1zZWNyZXQ="},
                                                        {"second", "c29tZW9uZTpzZWNvbmQ="},
                                                        {"third", "c29tZW9uZTp0aGlyZA=="},
                                                        {"fourth", "c29tZW9uZTpmb3VydGg="}};
    return "Basic " + encoded.at(password);
  };
  // Every request from the `from`th on carried `password`.
  auto sent_with = [&](size_t from, const std::string& password) {
    auto reqs = s.requests();
    EXPECT_GT(reqs.size(), from);
    for (size_t i = from; i < reqs.size(); ++i)
      EXPECT_EQ(reqs[i]["headers"]["Authorization"], basic(password)) << "request " << i;
  };
  auto store_by_hand = [&](const std::string& password) {
    ASSERT_EQ(test::capture_program(
                  {"secret-tool", "store", "--label=by hand", "service", "tarnwick/remote", "account", c.id}, password)
                  .status,
              0);
  };
  ASSERT_TRUE(dav.list(c, "/", false));
  ASSERT_TRUE(dav.rename(c, "/", "a", "b"));
  sent_with(0, "scripted-secret");

  // Changed by another program, and on the server: the refused request is
  // asked again with the password the store now holds.
  test::write_file(login, "second");
  store_by_hand("second");
  auto listed = dav.list(c, "/", false);
  EXPECT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(s.requests().back()["headers"]["Authorization"], basic("second"));

  // Set here: the next request carries the new one.
  test::write_file(login, "third");
  ASSERT_TRUE(sftp::password_set(c.id, "third"));
  size_t from = s.requests().size();
  ASSERT_TRUE(dav.remove(c, "/x", false));
  sent_with(from, "third");

  // The connection changed: read again.
  test::write_file(login, "fourth");
  store_by_hand("fourth");
  dav.invalidate(c.id);
  from = s.requests().size();
  ASSERT_TRUE(dav.list(c, "/", false));
  sent_with(from, "fourth");

  // Refused with the password the store holds: the server's answer.
  store_by_hand("not it");
  dav.invalidate(c.id);
  EXPECT_EQ(dav.list(c, "/", false), std::unexpected(err("auth", "PROPFIND /: HTTP 401")));

  // Deleted here: no password, no request.
  ASSERT_TRUE(sftp::password_delete(c.id));
  from = s.requests().size();
  EXPECT_EQ(dav.list(c, "/", false), std::unexpected(err("auth", "no password saved for conn " + c.id)));
  EXPECT_EQ(s.requests().size(), from);
}

TEST(DavRequests, RedirectsAreNotFollowed) {
  Scripted s("dav-redirect");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  EXPECT_EQ(dav.list(c, "/d", false), std::unexpected(err("io", "PROPFIND /d: HTTP 301")));
  EXPECT_EQ(s.requests().size(), 1u);
}

TEST(DavUrls, SchemeByPortBracketedIpv6AndEncodedSegments) {
  RemoteConn c;
  c.host = "files.example";
  c.port = 443;
  EXPECT_EQ(webdav::url_for(c, "/a b/ü"), "https://files.example:443/a%20b/%C3%BC");
  c.port = 80;
  EXPECT_EQ(webdav::url_for(c, "x"), "http://files.example:80/x");
  c.host = "::1";
  c.port = 8080;
  EXPECT_EQ(webdav::url_for(c, "/"), "http://[::1]:8080/");
  c.host = "[fe80::1]";
  EXPECT_EQ(webdav::url_for(c, "/%"), "http://[fe80::1]:8080/%25");
}

TEST(DavUrls, AHostThatWouldChangeTheAddressIsRefused) {
  WebdavBackend dav;
  for (std::string host : {"user:pw@evil.example", "evil.example/x", "a b", "x#y"}) {
    RemoteConn c;
    c.id = next_id();
    c.host = host;
    c.port = 8080;
    c.username = "u";
    EXPECT_EQ(error_of(dav.test(c, std::string("pw"))).code, "invalidHost") << host;
  }
}

TEST(DavErrors, ClientFailuresAndTheStatusTable) {
  WebdavBackend dav(WebdavLimits{.connect = 2s, .total = 1500ms});
  RemoteConn c;
  c.id = next_id();
  c.host = "127.0.0.1";
  c.port = test::free_port();
  c.username = "u";
  auto refused = dav.test(c, std::string("pw"));
  EXPECT_EQ(refused.error().code, "connect");
  EXPECT_TRUE(refused.error().message.starts_with("PROPFIND http://127.0.0.1:" + std::to_string(c.port) + "/: "))
      << refused.error().message;

  Scripted silent("ftp-silent");
  ASSERT_TRUE(silent.ok());
  c.port = silent.port();
  auto started = std::chrono::steady_clock::now();
  auto slow = dav.test(c, std::string("pw"));
  EXPECT_EQ(slow.error().code, "timeout") << slow.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  const std::pair<long, const char*> table[] = {{401, "auth"},       {403, "auth"},     {404, "notFound"},
                                                {405, "destExists"}, {409, "notFound"}, {412, "destExists"},
                                                {500, "io"},         {301, "io"},       {100, "io"}};
  for (auto [status, code] : table) EXPECT_EQ(webdav::status_code(status), code) << status;
}

// ---- hostile and odd replies ------------------------------------------------------------------------

TEST(DavReplies, EveryFormOfHrefGivesTheSameRows) {
  Scripted s("dav-hrefs");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto rows = dav.list(s.conn(next_id(), "webdav"), "/dav", false);
  ASSERT_TRUE(rows) << rows.error().text();
  const int64_t t1994 = 784111777000;
  std::vector<RemoteEntry> want = {
      {"abs.txt", "webdav://odd/dav/abs.txt", 10, t1994, false, false},
      {"with space#?%.txt", "webdav://odd/dav/with space#?%.txt", 7, 0, false, false},
      {"sub", "webdav://odd/dav/sub", 0, t1994, true, false},
      {"neg.txt", "webdav://odd/dav/neg.txt", 0, 0, false, false},
      {"empty.txt", "webdav://odd/dav/empty.txt", 0, t1994, false, false},
      // A byte that is not UTF-8 stays itself, so the row names its entry.
      {"bad%zz\xE4.txt", "webdav://odd/dav/bad%zz\xE4.txt", 0, 0, false, false},
      {".hidden", "webdav://odd/dav/.hidden", 1, 0, false, true},
      {"elsewhere.txt", "webdav://odd/dav/elsewhere.txt", 3, 0, false, false},
  };
  EXPECT_EQ(*rows, want);
}

TEST(DavReplies, EntitiesAreNeverExpandedNorFetched) {
  WebdavBackend dav;
  Scripted declared("dav-entity");
  ASSERT_TRUE(declared.ok());
  auto r = dav.list(declared.conn(next_id(), "webdav"), "/dav", false);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_TRUE(r.error().message.starts_with("xml text: ")) << r.error().message;
  EXPECT_EQ(r.error().message.find("expanded"), std::string::npos);

  test::TempDir tmp;
  const std::string secret = tmp / "secret.txt";
  test::write_file(secret, "TOP-SECRET-CONTENT");
  Scripted external("dav-external", {"TW_SCRIPTED_FILE=" + secret});
  ASSERT_TRUE(external.ok());
  auto x = dav.list(external.conn(next_id(), "webdav"), "/dav", false);
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error().code, "io");
  EXPECT_EQ(x.error().message.find("TOP-SECRET"), std::string::npos) << x.error().message;
}

TEST(DavReplies, AMalformedMultistatusFailsWithAWarning) {
  Scripted s("dav-malformed");
  ASSERT_TRUE(s.ok());
  test::LogCapture logs;
  WebdavBackend dav;
  auto r = dav.list(s.conn(next_id(), "webdav"), "/dav", false);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_TRUE(r.error().message.starts_with("malformed multistatus: ")) << r.error().message;
  auto warned = logs.with_message("webdav multistatus parse failed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].target, "tarnwick::webdav");
}

// The rows are read while the reply comes in, yet a reply that stops
// part-way gives none of them: the listing fails as a body that could not
// be read.
TEST(DavReplies, AReplyCutPartWayGivesNoRows) {
  Scripted s("dav-cut");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  auto whole = dav.list(c, "/dav/whole", false);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->size(), 3000u);
  for (const char* path : {"/dav/chunked", "/dav/length"}) {
    auto r = dav.list(c, path, false);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().code, "io") << path;
    EXPECT_TRUE(r.error().message.starts_with("read body: ")) << path << ": " << r.error().message;
  }
}

TEST(DavReplies, AnEndlessReplyIsCutOff) {
  Scripted s("dav-endless");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  EXPECT_EQ(dav.list(s.conn(next_id(), "webdav"), "/", false),
            std::unexpected(err("io", "read body: reply larger than 67108864 bytes")));
}

// A download takes at most the reply's Content-Length, even beside chunks
// that go on: past it, it fails and leaves nothing behind. Without a
// length, it takes what comes.
TEST(DavReplies, ADownloadStopsAtTheLengthTheServerAnnounced) {
  Scripted s("dav-announced");
  ASSERT_TRUE(s.ok());
  WebdavBackend dav;
  auto c = s.conn(next_id(), "webdav");
  test::TempDir tmp;
  EXPECT_EQ(dav.download(c, "/long.txt", false, tmp.path()),
            std::unexpected(err("io", "the server sent more than the 5 bytes it announced: /long.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(dav.download(c, "/exact.txt", false, tmp.path()), tmp / "exact.txt");
  EXPECT_EQ(test::read_file(tmp / "exact.txt"), "hello");
  EXPECT_EQ(dav.download(c, "/nolength.txt", false, tmp.path()), tmp / "nolength.txt");
  EXPECT_EQ(test::read_file(tmp / "nolength.txt"), std::string(1 << 20, 'n'));
  EXPECT_FALSE(has_partial(tmp.path()));
}

TEST(DavReplies, ContentLengthHeaderLines) {
  EXPECT_EQ(webdav::content_length("Content-Length: 5\r\n"), 5u);
  EXPECT_EQ(webdav::content_length("content-length:\t18446744073709551615 \r\n"), UINT64_MAX);
  EXPECT_EQ(webdav::content_length("CONTENT-LENGTH:0\r\n"), 0u);
  for (std::string_view no : {"Content-Length: \r\n", "Content-Length: 5x\r\n", "Content-Length: -5\r\n",
                              "Content-Length: 99999999999999999999\r\n", "Content-Type: 5\r\n", "Content-Len"})
    EXPECT_EQ(webdav::content_length(no), std::nullopt) << no;
}

// ---- through the remote commands ---------------------------------------------------------------------

TEST(DavCommands, ListingAndTransferThroughTheCommands) {
  Peer p = test::peer("RCLONE_DAV");
  ASSERT_TRUE(p.ok());
  test::Harness h;
  auto list = h.ok("remote_conn_add_cmd", R"({"conn":{"name":"dav","kind":"webdav","host":"127.0.0.1","port":)" +
                                              std::to_string(p.port) + R"(,"username":")" + p.user + R"("}})");
  const std::string id = list[0]["id"].get<std::string>();
  EXPECT_EQ(h.ok("remote_password_set_cmd", R"({"connId":")" + id + R"(","password":")" + p.password + R"("})"),
            nullptr);
  const std::string d = p.fresh_dir("cmd");
  test::write_file(p.root + d + "/b.txt", "bb");

  // "webdavs://" on a port other than 443 is plain HTTP too.
  auto listing = h.ok("remote_list_cmd",
                      R"({"uri":"webdavs://DAV)" + d + R"(","showHidden":false,"sortBy":"name","sortDir":"asc"})");
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["entries"][0]["path"], "webdav://dav" + d + "/b.txt");

  test::TempDir dest;
  EXPECT_EQ(h.ok("remote_transfer_cmd",
                 R"({"src":"webdav://dav)" + d + R"(/b.txt","destDir":")" + dest.path() + R"(","action":"copy"})"),
            dest / "b.txt");
  EXPECT_EQ(test::read_file(dest / "b.txt"), "bb");
  EXPECT_EQ(h.ok("remote_conn_test_cmd", R"({"name":"dav","password":")" + p.password + R"("})"), "");
}

}  // namespace
}  // namespace tw
