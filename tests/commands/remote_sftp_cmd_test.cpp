// The remote commands through the real dispatcher and the back ends the
// start-up registers, against rclone's SFTP server on loopback, with
// passwords in a real keyring (tests/peers/with_keyring.sh).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "remote/sftp_backend.h"
#include "remote/sftp_peers.h"
#include "services/lib.h"
#include "store/state_remote.h"

namespace tw {
namespace {

using test::TempDir;

json::Value parsed(const std::string& text) { return json::parse(text).value(); }
std::string q(const std::string& s) { return json::quote(s); }

// Gives each test its own server, temporary folder and app, with one connection "box" already
// saved but no password for it. Tests that need a login call save_password first or pass the
// password in the command.
class RemoteSftpCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works against a server
    // that did not start.
    ASSERT_TRUE(server_.ok());
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // One folder and three files: a plain listing of /pub shows three rows, one with hidden files
    // four. The extensions are picked so that sorting by type (txt, zip) differs from sorting by
    // name (a, b).
    test::make_dirs(server_.root() + "/pub/sub");
    test::write_file(server_.root() + "/pub/b.TXT", "bbb");
    test::write_file(server_.root() + "/pub/a.zip", "a");
    test::write_file(server_.root() + "/pub/.hidden", "");
    auto added =
        h_.ok("remote_conn_add_cmd", R"({"conn":{"name":"box","host":"127.0.0.1","port":)" +
                                         std::to_string(server_.port()) + R"(,"username":)" + q(server_.user()) + "}}");
    id_ = added[0]["id"].get<std::string>();
  }
  // Runs before the members are destroyed, so the variable is cleared while the folder it names
  // still exists.
  void TearDown() override { ::unsetenv("TMPDIR"); }
  void save_password() {
    h_.ok("remote_password_set_cmd", R"({"connId":)" + q(id_) + R"(,"password":)" + q(server_.password()) + "}");
  }
  // Opens a second store on the app's own folder, so the tests see the record as it was stored and
  // not a command's reply.
  RemoteConn saved() { return state::remote_find_by_name(StateStore::make(test::store_dir(h_)), "box").value(); }
  json::Value list(const std::string& uri, bool hidden = false, const std::string& by = "name",
                   const std::string& dir = "asc") {
    return h_.ok("remote_list_cmd", R"({"uri":)" + q(uri) + R"(,"showHidden":)" + (hidden ? "true" : "false") +
                                        R"(,"sortBy":)" + q(by) + R"(,"sortDir":)" + q(dir) + "}");
  }

  // Members are destroyed in reverse order: the app goes first, then the temporary folder, then
  // the server the app's connections lead to.
  test::RcloneSftp server_;
  TempDir tmp_;
  test::Harness h_;
  // Identifies the connection in the keyring, in the pool and in the host-key log line.
  std::string id_;
};

TEST_F(RemoteSftpCommands, ListingRecordsTheFolderAndTheFirstHostKey) {
  // Without a saved password the server is reached and refuses.
  auto e = h_.err("remote_list_cmd", R"({"uri":"sftp://box/pub","showHidden":false,"sortBy":"name","sortDir":"asc"})");
  EXPECT_EQ(e, parsed(R"({"code":"auth","message":"auth: no password available"})"));
  save_password();

  // The listing's own path keeps the spelling of the request ("Box") and loses the trailing slash,
  // while the paths of the rows use the saved name "box".
  auto l = list("sftp://Box/pub/", false, "type");
  EXPECT_EQ(l["path"], "sftp://Box/pub");
  EXPECT_EQ(l["truncated"], false);
  // The total is taken after filtering: .hidden is missing from this 3 and makes it 4 in the
  // listing with hidden files below.
  EXPECT_EQ(l["total"], 3);
  ASSERT_EQ(l["entries"].size(), 3u);
  EXPECT_EQ(l["entries"][0]["name"], "sub");  // folders first, then "txt" before "zip"
  EXPECT_EQ(l["entries"][0]["isDir"], true);
  EXPECT_EQ(l["entries"][1]["name"], "b.TXT");
  EXPECT_EQ(l["entries"][1]["path"], "sftp://box/pub/b.TXT");
  EXPECT_EQ(l["entries"][1]["size"], 3);
  EXPECT_EQ(l["entries"][2]["name"], "a.zip");
  EXPECT_EQ(l["entries"][1]["readonly"], false);
  EXPECT_EQ(l["entries"][1]["createdMs"], 0);
  EXPECT_GT(l["entries"][1]["mtimeMs"].get<int64_t>(), 0);
  EXPECT_EQ(list("sftp://box/pub", true)["total"], 4);

  auto state = h_.ok("state_get_cmd");
  // Newest first, each address as it was requested. The two spellings of the same folder therefore
  // stay separate entries, and here the trailing slash is kept.
  EXPECT_EQ(state["recents"][0]["path"], "sftp://box/pub");
  EXPECT_EQ(state["recents"][1]["path"], "sftp://Box/pub/");
  // The first pooled connection kept the server's key.
  EXPECT_EQ(saved().knownHostKey, server_.fingerprint());
  auto lines = test::log_lines(h_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "remote/host-key/" + id_), lines.end());

  // A later server with another key is refused before the password goes out.
  ASSERT_TRUE(server_.restart(true));
  // The restarted server has a new key, so the saved one no longer matches. The error names both
  // fingerprints, and the test command, finding "box" through "BOX", is refused in the same way.
  e = h_.err("remote_list_cmd", R"({"uri":"sftp://box/pub","showHidden":false,"sortBy":"name","sortDir":"asc"})");
  EXPECT_EQ(e["code"], "hostKey");
  EXPECT_EQ(e["message"],
            "hostKey: server key changed: saved=" + saved().knownHostKey + ", now=" + server_.fingerprint());
  EXPECT_EQ(h_.err("remote_conn_test_cmd", R"({"name":"BOX"})")["code"], "hostKey");
  EXPECT_NE(saved().knownHostKey, server_.fingerprint());  // nothing saved
}

TEST_F(RemoteSftpCommands, TestsRecordOnceAndFormsSaveNothing) {
  const std::string fp = server_.fingerprint();
  // The password comes with the command, as nothing is in the keyring in this test. Success
  // returns the server's fingerprint, and since the record had none yet, it is saved there.
  EXPECT_EQ(h_.ok("remote_conn_test_cmd", R"({"name":"BOX","password":)" + q(server_.password()) + "}"), fp);
  EXPECT_EQ(saved().knownHostKey, fp);
  const size_t lines = test::log_lines(h_).size();
  EXPECT_EQ(h_.ok("remote_conn_test_cmd", R"({"name":"box","password":)" + q(server_.password()) + "}"), fp);
  EXPECT_EQ(test::log_lines(h_).size(), lines);  // the second test saves nothing
  // Fails even after two successful tests, so the command logs in anew with the password it is
  // given instead of relying on an earlier login. The text differs from the "no password
  // available" of a missing one.
  EXPECT_EQ(h_.err("remote_conn_test_cmd", R"({"name":"box","password":"wrong"})"),
            parsed(R"({"code":"auth","message":"auth: password rejected by server"})"));
  EXPECT_EQ(h_.err("remote_conn_test_cmd", R"({"name":"nope"})"),
            parsed(R"({"code":"connNotFound","message":"connNotFound: conn: nope"})"));

  // Comparing the whole state text catches any change, not only one to the host key. The form
  // carries no connection name, so there is no record its fingerprint could go to.
  const std::string state_before = test::state_text(h_);
  auto form =
      h_.ok("remote_conn_test_form_cmd", R"({"kind":"sftp","host":"127.0.0.1","port":)" +
                                             std::to_string(server_.port()) + R"(,"username":)" + q(server_.user()) +
                                             R"(,"auth":"password","password":)" + q(server_.password()) + "}");
  EXPECT_EQ(form, fp);
  EXPECT_EQ(test::state_text(h_), state_before);
  // Port 0 reaches the body, and the connect fails there.
  EXPECT_EQ(h_.err("remote_conn_test_form_cmd",
                   R"({"kind":"sftp","host":"127.0.0.1","port":0,"username":"u","auth":"password"})")["code"],
            "connect");
}

TEST_F(RemoteSftpCommands, TransfersRenamesAndTheirLogLines) {
  save_password();
  TempDir local;
  const std::string dest = local.path();
  // Actions are matched by exact case: "MOVE" is accepted but leaves the source in place, as a
  // copy would. A download returns the full local path of the new file.
  auto got =
      h_.ok("remote_transfer_cmd", R"({"src":"sftp://box/pub/b.TXT","destDir":)" + q(dest) + R"(,"action":"MOVE"})");
  EXPECT_EQ(got, dest + "/b.TXT");
  EXPECT_EQ(test::read_file(dest + "/b.TXT"), "bbb");
  EXPECT_TRUE(test::exists(server_.root() + "/pub/b.TXT"));  // "MOVE" is no move

  // The first download left b.TXT in the destination, and a transfer refuses to overwrite it.
  auto again =
      h_.err("remote_transfer_cmd", R"({"src":"sftp://box/pub/b.TXT","destDir":)" + q(dest) + R"(,"action":"copy"})");
  EXPECT_EQ(again, parsed(R"({"code":"destExists","message":"destExists: )" + dest + R"(/b.TXT"})"));

  auto moved =
      h_.ok("remote_transfer_cmd", R"({"src":"sftp://box/pub/a.zip","destDir":)" + q(dest) + R"(,"action":"move"})");
  EXPECT_EQ(moved, dest + "/a.zip");
  EXPECT_FALSE(test::exists(server_.root() + "/pub/a.zip"));

  test::write_file(dest + "/up.txt", "up");
  // An upload returns the plain path on the server, without scheme or connection name, and the
  // trailing slash of destDir is not doubled. The local source is gone afterwards because the
  // action is "move".
  EXPECT_EQ(h_.ok("remote_transfer_cmd",
                  R"({"src":)" + q(dest + "/up.txt") + R"(,"destDir":"sftp://box/pub/sub/","action":"move"})"),
            "/pub/sub/up.txt");
  EXPECT_EQ(test::read_file(server_.root() + "/pub/sub/up.txt"), "up");
  EXPECT_FALSE(test::exists(dest + "/up.txt"));
  EXPECT_EQ(test::transit_names(server_.root() + "/pub/sub"), std::vector<std::string>{});

  // The new address is built with the saved name "box", not the "BOX" of the request.
  EXPECT_EQ(h_.ok("remote_rename_cmd", R"({"parentUri":"sftp://BOX/pub/sub/","oldName":"up.txt","newName":"n.txt"})"),
            "sftp://box/pub/sub/n.txt");

  auto lines = test::log_lines(h_);
  std::vector<std::string> transfers;
  for (const auto& l : lines)
    if (l.starts_with("remote/") && !l.starts_with("remote/add") && !l.starts_with("remote/host-key"))
      transfers.push_back(l);
  // Three lines for four transfers: the one refused with destExists leaves none, and neither does
  // the rename. Action, source and destination appear as they were sent, including "MOVE" and the
  // trailing slash.
  EXPECT_EQ(transfers, (std::vector<std::string>{
                           "remote/MOVE/sftp://box/pub/b.TXT -> " + dest,
                           "remote/move/sftp://box/pub/a.zip -> " + dest,
                           "remote/move/" + dest + "/up.txt -> sftp://box/pub/sub/",
                       }));
}

TEST_F(RemoteSftpCommands, OpenDownloadsIntoThePrivateFolderEachTime) {
  save_password();
  // The path is made of TMPDIR, which SetUp points at tmp_, the effective user id, and the
  // connection name as spelled in the address, hence "Box" although "box" is saved.
  const std::string folder = tmp_ / ("tarnwick-" + std::to_string(::geteuid())) + "/remote/Box";
  for (int i = 0; i < 2; ++i) {
    test::write_file(server_.root() + "/pub/b.TXT", "version " + std::to_string(i));
    // The error comes from the last step, opening the file, when the download is already on disk.
    // In the second round the file from the first exists, so open has to replace it, where a
    // transfer would answer destExists.
    EXPECT_EQ(h_.err("remote_open_cmd", R"({"uri":"sftp://Box/pub/b.TXT"})"),
              parsed(R"({"code":"io","message":"io error: shell open not supported on this platform"})"));
    EXPECT_EQ(test::read_file(folder + "/b.TXT"), "version " + std::to_string(i));
  }
  // The download fails first here, so the code is notFound and not the io of the opening step.
  EXPECT_EQ(h_.err("remote_open_cmd", R"({"uri":"sftp://box/pub/missing.txt"})")["code"], "notFound");
}

TEST_F(RemoteSftpCommands, UpdateAndRemoveDropThePooledConnection) {
  save_password();
  // Listing is what puts a connection into the pool; without it there would be nothing for the
  // update to drop.
  list("sftp://box/pub");
  auto pooled = h_.app->try_state<SftpBackend>()->pool().get(id_);
  ASSERT_TRUE(pooled);
  // Starting from the stored record keeps the host key, so the later login fails over the user
  // name and not over the key.
  RemoteConn c = saved();
  c.username = "someone-else";
  h_.ok("remote_conn_update_cmd", R"({"id":)" + q(id_) + R"(,"conn":)" + json::write(c) + "}");
  // If the old connection stayed pooled, the next listing would still succeed as the former user.
  EXPECT_EQ(h_.app->try_state<SftpBackend>()->pool().get(id_), nullptr);
  // The next operation connects with the new record (and its saved password).
  EXPECT_EQ(h_.err("remote_list_cmd",
                   R"({"uri":"sftp://box/pub","showHidden":false,"sortBy":"name","sortDir":"asc"})")["code"],
            "auth");

  EXPECT_EQ(h_.ok("remote_conn_remove_cmd", R"({"id":)" + q(id_) + "}"), json::Value::array());
  // The lookup itself succeeds and finds nothing, so removing the connection also deleted its
  // password from the keyring.
  EXPECT_EQ(sftp::password_get(id_).value(), std::nullopt);
  EXPECT_EQ(h_.err("remote_list_cmd", R"({"uri":"sftp://box/","showHidden":false,"sortBy":"name","sortDir":"asc"})"),
            parsed(R"({"code":"connNotFound","message":"connNotFound: conn: box"})"));
}

// OpenSSH and its dedicated test user: a download-move whose removal the
// server refuses.
TEST(RemoteSshdCommands, MoveWhoseRemovalFailsKeepsTheDownload) {
  test::Sshd server;
  if (!server.ok()) GTEST_SKIP() << "sshd needs root";
  test::Harness h;
  // Readable by the test user, in a folder it may not change.
  const std::string locked = server.user_dir() + "/locked";
  // Deleting a file needs write permission on its folder. The test process creates this one, so
  // the server's test user can read keep.txt but not remove it.
  test::make_dirs(locked);
  test::write_file(locked + "/keep.txt", "kept");
  auto added = h.ok("remote_conn_add_cmd", R"({"conn":{"name":"ssh","host":"127.0.0.1","port":)" +
                                               std::to_string(server.port()) + R"(,"username":)" +
                                               q(test::Sshd::test_user()) + "}}");
  const std::string id = added[0]["id"].get<std::string>();
  h.ok("remote_password_set_cmd", R"({"connId":)" + q(id) + R"(,"password":)" + q(server.password()) + "}");
  TempDir local;
  // The locked path is absolute, so its leading slash ends the connection name in the address.
  const std::string src = "sftp://ssh" + locked + "/keep.txt";
  auto e =
      h.err("remote_transfer_cmd", R"({"src":)" + q(src) + R"(,"destDir":)" + q(local.path()) + R"(,"action":"move"})");
  // A move downloads first and removes the source afterwards. The removal's error is the command's
  // answer, with the path on the server in its text, and the file now exists on both sides.
  EXPECT_EQ(e["code"], "permission");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("permission: " + locked + "/keep.txt: ")) << e.dump();
  EXPECT_EQ(test::read_file(local / "keep.txt"), "kept");
  EXPECT_TRUE(test::exists(locked + "/keep.txt"));
  // Even though the file arrived, the failed move leaves no transfer line in the log.
  for (const auto& line : test::log_lines(h)) EXPECT_FALSE(line.starts_with("remote/move")) << line;
}

}  // namespace
}  // namespace tw
