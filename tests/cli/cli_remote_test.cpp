// The remote family run for real in a keyring of this suite's own
// (tests/peers/with_keyring.sh): saved connections and their passwords in
// the real credential store, a typed password never shown, and the
// commands that reach a server against rclone's SFTP server on loopback.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/process.h"
#include "helpers/temp.h"
#include "remote/sftp.h"
#include "remote/sftp_peers.h"
#include "store/state.h"
#include "store/state_remote.h"

namespace tw::test {
namespace {

class CliRemote : public ::testing::Test {
 protected:
  void SetUp() override { env = isolated_env(root.path()); }
  StateStore store() const { return StateStore::make(root / "appdata/com.tarnwick.app"); }
  std::string id_of(const std::string& name) const {
    for (const RemoteConn& c : store().load().remoteConns)
      if (c.name == name) return c.id;
    return {};
  }
  std::optional<std::string> saved_password(const std::string& name) const {
    return sftp::password_get(id_of(name)).value();
  }
  // Everything the program wrote to the state folder, as one text.
  std::string state_files() const {
    return read_file(root / "appdata/com.tarnwick.app/state.json") +
           read_file(root / "appdata/com.tarnwick.app/state-log.ndjson");
  }
  TempDir root;
  CliEnv env;
};

std::string show(const std::string& name, const std::string& host, const std::string& user, const std::string& auth,
                 const std::string& password, const std::string& key = "（未连接过）") {
  return "名称:   " + name + "\n主机:   " + host + "\n用户:   " + user + "\n认证:   " + auth + "\n密码:   " + password +
         "\n指纹:   " + key + "\n";
}

TEST_F(CliRemote, TheStateFolderComesFirst) {
  env.vars["APPDATA"] = std::nullopt;
  expect_cases(
      {
          fails({"remote", "list"}, "APPDATA 环境变量不可用"),
          fails({"remote", "add", "box", "h", "--user", "u"}, "APPDATA 环境变量不可用"),
          fails({"remote", "show", "box"}, "APPDATA 环境变量不可用"),
          fails({"remote", "test", "box"}, "APPDATA 环境变量不可用"),
          fails({"remote", "ls", "box"}, "APPDATA 环境变量不可用"),
          fails({"remote", "download", "box", "/a", "{T}"}, "APPDATA 环境变量不可用"),
          fails({"remote", "upload", "{T}/a", "box", "/"}, "APPDATA 环境变量不可用"),
      },
      env, root.path());
}

TEST_F(CliRemote, SavedConnectionsAndTheirPasswords) {
  const std::string secret = "s3cret-Ψ-typed";
  expect_cases(
      {
          ok({"remote", "list"}, "（无连接；remote add <name> <host> 新增）\n"),
          ok({"remote", "add", "box", "127.0.0.1", "--port", "2222", "--user", "tester", "--password", secret},
             "已添加连接 box (127.0.0.1:2222)\n"),
          // Saved under the trimmed name; the line shows it as typed.
          ok({"remote", "add", "  盒子  ", "example.org", "--user", "me", "--auth", "key", "--key", "/keys/id"},
             "已添加连接   盒子   (example.org:22)\n"),
          fails({"remote", "add", "BOX", "h", "--user", "u"}, "[duplicateName] duplicateName: conn name exists: BOX"),
          fails({"remote", "add", "x", "h"}, "[invalidUser] invalidUser: username empty"),
          fails({"remote", "add", "x", "h", "--user", "u", "--auth", "key"},
                "[invalidKeyPath] invalidKeyPath: key auth needs key_path"),
          ok({"remote", "list"},
             "box              tester@127.0.0.1:2222  [未连接]\n"
             "盒子               me@example.org:22  [未连接]\n"),
          ok({"remote", "show", "BOX"}, show("box", "127.0.0.1:2222", "tester", "password", "已保存（凭据管理器）")),
          ok({"remote", "show", "盒子"}, show("盒子", "example.org:22", "me", "key（/keys/id）", "未保存")),
          fails({"remote", "show", "nope"}, "[connNotFound] 连接不存在: nope"),
      },
      env, root.path());
  EXPECT_EQ(saved_password("box"), secret);
  EXPECT_EQ(saved_password("盒子"), std::nullopt);

  const std::string box_id = id_of("box");
  expect_cases(
      {
          ok({"remote", "update", "Box", "--rename", "box2", "--port", "2200"}, "已更新连接 Box → box2\n"),
          ok({"remote", "update", "BOX2", "--clear-password"}, "已更新连接 BOX2 → box2\n"),
          ok({"remote", "show", "box2"}, show("box2", "127.0.0.1:2200", "tester", "password", "未保存")),
          ok({"remote", "update", "box2", "--password", "second"}, "已更新连接 box2 → box2\n"),
          fails({"remote", "update", "box2", "--rename", "盒子"},
                "[duplicateName] duplicateName: conn name exists: 盒子"),
          fails({"remote", "update", "box2", "--user", " "}, "[invalidUser] invalidUser: username empty"),
          fails({"remote", "update", "nope", "--port", "1"}, "[connNotFound] 连接不存在: nope"),
          ok({"remote", "show", "box2"}, show("box2", "127.0.0.1:2200", "tester", "password", "已保存（凭据管理器）")),
      },
      env, root.path());
  // The record keeps its id across the rename, and so its password.
  EXPECT_EQ(id_of("box2"), box_id);
  EXPECT_EQ(saved_password("box2"), "second");

  expect_cases(
      {
          ok({"remote", "remove", "BOX2"}, "已删除连接 BOX2\n"),
          fails({"remote", "remove", "box2"}, "[connNotFound] 连接不存在: box2"),
          ok({"remote", "remove", "盒子"}, "已删除连接 盒子\n"),
          ok({"remote", "list"}, "（无连接；remote add <name> <host> 新增）\n"),
      },
      env, root.path());
  EXPECT_EQ(sftp::password_get(box_id).value(), std::nullopt);
  // Typed passwords reach the credential store only.
  EXPECT_EQ(state_files().find(secret), std::string::npos);
  EXPECT_EQ(state_files().find("second"), std::string::npos);
}

// ---- against an SFTP server ----------------------------------------------------------------

class CliRemoteSftp : public CliRemote {
 protected:
  void SetUp() override {
    CliRemote::SetUp();
    ASSERT_TRUE(server.ok());
    const std::string r = server.root();
    write_file(r + "/a.txt", "hello\n");
    write_file(r + "/B.txt", repeat("b", 2048));
    write_file(r + "/Zed", "ZZZ");
    write_file(r + "/zed", "zzz");
    write_file(r + "/.hidden", "h");
    make_dirs(r + "/sub");
    write_file(r + "/sub/in.txt", "in!\n");
    set_mtime(r + "/a.txt", 1714540020);
    set_mtime(r + "/B.txt", 1000000000);
    set_mtime(r + "/Zed", 1714540020);
    set_mtime(r + "/zed", 1714540020);
    ASSERT_EQ(add("box").status, 0);
  }
  CliRun add(const std::string& name) {
    return run_cli({"remote", "add", name, "127.0.0.1", "--port", port(), "--user", server.user(), "--password",
                    server.password()},
                   env);
  }
  std::string port() const { return std::to_string(server.port()); }
  std::string known_key(const std::string& name) const {
    for (const RemoteConn& c : store().load().remoteConns)
      if (c.name == name) return c.knownHostKey;
    return "<none>";
  }
  // The server's own files as the tests see them on disk.
  std::string served(const std::string& path) const { return read_file(server.root() + path); }
  RcloneSftp server;
};

TEST_F(CliRemoteSftp, TheConnectionTestRecordsTheFirstSeenKeyOnce) {
  const std::string fp = server.fingerprint();
  ASSERT_EQ(fp.size(), 50u);
  const std::string ok_lines = "（127.0.0.1:" + port() + "）\n服务器指纹: " + fp + "\n";
  expect_cases({ok({"remote", "test", "box"}, "连接成功 box" + ok_lines)}, env, root.path());
  EXPECT_EQ(known_key("box"), fp);
  const std::string state = state_files();
  expect_cases(
      {
          ok({"remote", "test", "BOX"}, "连接成功 BOX" + ok_lines),
          ok({"remote", "list"}, "box              tester@127.0.0.1:" + port() + "  [已信任]\n"),
          ok({"remote", "show", "box"},
             show("box", "127.0.0.1:" + port(), "tester", "password", "已保存（凭据管理器）", fp)),
          // A password typed for the test is used once, never saved.
          fails({"remote", "test", "box", "--password", "wrong"}, "[auth] auth: password rejected by server"),
      },
      env, root.path());
  EXPECT_EQ(state_files(), state);  // a known key is not written again
  EXPECT_EQ(saved_password("box"), server.password());

  // Another key on the same address; a new host keeps the saved key too.
  ASSERT_TRUE(server.restart(true));
  const std::string changed = "[hostKey] hostKey: server key changed: saved=" + fp + ", now=" + server.fingerprint();
  expect_cases(
      {
          fails({"remote", "test", "box"}, changed),
          ok({"remote", "update", "box", "--host", "127.0.0.1"}, "已更新连接 box → box\n"),
          fails({"remote", "test", "box"}, changed),
          fails({"remote", "ls", "box"}, changed),
      },
      env, root.path());
  EXPECT_EQ(known_key("box"), fp);
}

TEST_F(CliRemoteSftp, ListingSortsFiltersAndLimits) {
  // After the five blanks of a file: a blank and the size in ten columns.
  const std::string a = "        6 B  a.txt\n", b = "     2.0 KB  B.txt\n", hidden = "        1 B  .hidden\n";
  const std::string upper = "        3 B  Zed\n", lower = "        3 B  zed\n";
  std::string sub;
  for (const std::string& l : lines_of(run_cli({"remote", "ls", "box", "--all"}, env).out))
    if (l.ends_with("  sub")) sub = l.substr(5) + "\n";  // the size the server gives a folder
  ASSERT_FALSE(sub.empty());
  const std::string dir = "<DIR>" + sub;
  expect_cases(
      {
          // Folders are not grouped; names that differ in case only keep the server's order.
          ok({"remote", "ls", "box"},
             "sftp://box/  (5 项)\n     " + a + "     " + b + dir + "     " + upper + "     " + lower),
          ok({"remote", "ls", "box", "/", "--all"}, "sftp://box/  (6 项)\n     " + hidden + "     " + a + "     " + b +
                                                        dir + "     " + upper + "     " + lower),
          ok({"remote", "ls", "box", "--sort", "type"},
             "sftp://box/  (5 项)\n     " + a + "     " + b + dir + "     " + upper + "     " + lower),
          ok({"remote", "ls", "box", "--sort", "mtime", "--dir", "desc", "--limit", "2"},
             "sftp://box/  (2 项)\n" + dir + "     " + lower),
          ok({"remote", "ls", "box", "--limit", "0"}, "sftp://box/  (0 项)\n"),
          ok({"remote", "ls", "box", "/sub/", "--sort", "size"}, "sftp://box/sub  (1 项)\n             4 B  in.txt\n"),
          // A word after the name that is no option of ls is passed over.
          ok({"remote", "ls", "box", "/sub", "stray", "-x"}, "sftp://box/sub  (1 项)\n             4 B  in.txt\n"),
      },
      env, root.path());
  // Largest first; equal sizes reversed as well.
  const CliRun by_size = run_cli({"remote", "ls", "box", "--sort", "size", "--dir", "desc"}, env);
  EXPECT_EQ(by_size.status, 0);
  const auto rows = lines_of(by_size.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], "     " + b.substr(0, b.size() - 1));
  EXPECT_EQ(rows[2], "     " + a.substr(0, a.size() - 1));
  EXPECT_EQ(rows[3], "     " + lower.substr(0, lower.size() - 1));
  EXPECT_EQ(rows[4], "     " + upper.substr(0, upper.size() - 1));

  const CliRun missing = run_cli({"remote", "ls", "box", "/nope"}, env);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("[notFound] notFound: /nope: ")) << missing.err;
}

TEST_F(CliRemoteSftp, TheKindOfARecordIsNotConsulted) {
  // A record saved as FTP by the windowed application is still reached over SSH.
  RemoteConn conn = server.conn("ftpbox");
  conn.kind = "ftp";
  auto added = state::remote_add(store(), conn);
  ASSERT_TRUE(added);
  ASSERT_TRUE(sftp::password_set(id_of("ftpbox"), server.password()));
  expect_cases({ok({"remote", "ls", "ftpbox", "/sub"}, "ftp://ftpbox/sub  (1 项)\n             4 B  in.txt\n")}, env,
               root.path());
}

TEST_F(CliRemoteSftp, EveryCommandThatReachesTheServerRecordsItsFirstKey) {
  write_file(root / "up.txt", "up");
  make_dirs(root / "dl");
  for (const char* name : {"k1", "k2", "k3"}) ASSERT_EQ(add(name).status, 0);
  EXPECT_EQ(known_key("k1"), "");
  expect_cases(
      {
          ok({"remote", "ls", "k1", "/sub"}, "sftp://k1/sub  (1 项)\n             4 B  in.txt\n"),
          ok({"remote", "download", "k2", "/a.txt", "{T}/dl"}, "download → {T}/dl/a.txt\n"),
          ok({"remote", "upload", "{T}/up.txt", "k3", "/"}, "upload → /up.txt\n"),
      },
      env, root.path());
  for (const char* name : {"k1", "k2", "k3"}) EXPECT_EQ(known_key(name), server.fingerprint()) << name;
}

TEST_F(CliRemoteSftp, SavedPasswordsOnly) {
  ASSERT_EQ(run_cli({"remote", "add", "nopw", "127.0.0.1", "--port", port(), "--user", "tester"}, env).status, 0);
  const std::string none = "[auth] 连接 nopw 未保存密码，请用 --password 或在 GUI 保存";
  expect_cases(
      {
          fails({"remote", "ls", "nopw"}, none),
          fails({"remote", "download", "nopw", "/a.txt", "{T}"}, none),
          fails({"remote", "upload", "{T}/x", "nopw", "/"}, none),
          fails({"remote", "test", "nopw"}, none),
          fails({"remote", "ls", "nobody"}, "[connNotFound] 连接不存在: nobody"),
          fails({"remote", "upload", "{T}/x", "nobody", "/"}, "[connNotFound] 连接不存在: nobody"),
      },
      env, root.path());
  const CliRun tested = run_cli({"remote", "test", "nopw", "--password", server.password()}, env);
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(saved_password("nopw"), std::nullopt);
  expect_cases({fails({"remote", "ls", "nopw"}, none)}, env, root.path());
}

TEST_F(CliRemoteSftp, Downloads) {
  make_dirs(root / "dl");
  expect_cases(
      {
          ok({"remote", "download", "box", "/a.txt", "{T}/dl"}, "download → {T}/dl/a.txt\n"),
          fails({"remote", "download", "box", "/a.txt", "{T}/dl"}, "[destExists] destExists: {T}/dl/a.txt"),
          fails({"remote", "download", "box", "/sub", "{T}/dl"},
                "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件下载"),
      },
      env, root.path());
  EXPECT_EQ(read_file(root / "dl/a.txt"), "hello\n");

  // Overwriting replaces the file by the complete copy: a link to the old
  // file keeps the old content.
  write_file(server.root() + "/a.txt", "changed\n");
  ASSERT_EQ(::link((root / "dl/a.txt").c_str(), (root / "old-a").c_str()), 0);
  // A local folder in the way, and a remote folder asked for, stay as they are.
  make_dirs(root / "dl/B.txt/keep");
  make_dirs(root / "dl/sub/keep");
  expect_cases(
      {
          ok({"remote", "download", "box", "/a.txt", "{T}/dl", "--overwrite"}, "download → {T}/dl/a.txt\n"),
          fails({"remote", "download", "box", "/B.txt", "{T}/dl", "-y"}, "Is a directory (os error 21)"),
          fails({"remote", "download", "box", "/sub", "{T}/dl", "-y"},
                "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件下载"),
      },
      env, root.path());
  EXPECT_EQ(read_file(root / "dl/a.txt"), "changed\n");
  EXPECT_EQ(read_file(root / "old-a"), "hello\n");
  EXPECT_TRUE(exists(root / "dl/B.txt/keep"));
  EXPECT_TRUE(exists(root / "dl/sub/keep"));
  EXPECT_FALSE(exists(root / "dl/a.txt.tw-partial"));

  // A path the server cannot tell about is no file to overwrite.
  const CliRun missing = run_cli({"remote", "download", "box", "/missing", root / "dl", "-y"}, env);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("[notFound] notFound: /missing: ")) << missing.err;
  EXPECT_FALSE(exists(root / "dl/missing"));
}

TEST_F(CliRemoteSftp, Uploads) {
  write_file(root / "up.txt", "up1");
  make_dirs(root / "localdir");
  make_dirs(server.root() + "/sub/localdir/keep");
  expect_cases(
      {
          // A trailing "/" of the folder is dropped once.
          ok({"remote", "upload", "{T}/up.txt", "box", "/sub/"}, "upload → /sub/up.txt\n"),
          fails({"remote", "upload", "{T}/up.txt", "box", "/sub"}, "[destExists] destExists: /sub/up.txt"),
          fails({"remote", "upload", "{T}/localdir", "box", "/sub"},
                "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件上传"),
          fails({"remote", "upload", "{T}/localdir", "box", "/sub", "--overwrite"},
                "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件上传"),
          fails({"remote", "upload", "{T}/nothing", "box", "/sub", "--overwrite"},
                "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件上传"),
          fails({"remote", "upload", "/", "box", "/sub"}, "upload 源必须是文件"),
          fails({"remote", "upload", "{T}/localdir/..", "box", "/sub"}, "upload 源必须是文件"),
      },
      env, root.path());
  EXPECT_EQ(served("/sub/up.txt"), "up1");
  EXPECT_TRUE(exists(server.root() + "/sub/localdir/keep"));

  // Overwriting: a file, and a folder with everything in it, give way to the copy.
  write_file(root / "up.txt", "up2");
  make_dirs(server.root() + "/dirup/up.txt/inner");
  write_file(server.root() + "/dirup/up.txt/inner/f", "f");
  expect_cases(
      {
          ok({"remote", "upload", "{T}/up.txt", "box", "/sub", "-y"}, "upload → /sub/up.txt\n"),
          ok({"remote", "upload", "{T}/up.txt", "box", "/dirup", "--overwrite"}, "upload → /dirup/up.txt\n"),
      },
      env, root.path());
  EXPECT_EQ(served("/sub/up.txt"), "up2");
  EXPECT_EQ(served("/dirup/up.txt"), "up2");
  for (const char* folder : {"/sub", "/dirup"})
    EXPECT_EQ(transit_names(server.root() + folder), std::vector<std::string>{}) << folder;
}

// The windowed application's native side (the test host) on the same
// state folder and keyring: each program reaches the server on the
// connection and password the other saved.
TEST_F(CliRemoteSftp, TheWindowedApplicationUsesTheSameConnectionsAndPasswords) {
  const uint16_t host_port = free_port();
  const std::string token = "remote-shared-token";
  ChildProcess host({TW_TESTHOST_PATH, "--port", std::to_string(host_port)},
                    {"HOME=" + (root / "home"), "XDG_DATA_HOME=" + (root / "appdata"),
                     "XDG_STATE_HOME=" + (root / "state"), "TW_TESTHOST_TOKEN=" + token});
  ASSERT_TRUE(host.wait_for_port(host_port));
  auto invoke = [&](const std::string& cmd, const std::string& args) {
    return testhost_invoke(host_port, token, R"({"cmd":")" + cmd + R"(","args":)" + args + "}");
  };
  const std::string listing = R"(,"showHidden":false,"sortBy":"name","sortDir":"asc"})";

  // The console's connection and password, used by the application.
  const std::string listed = invoke("remote_list_cmd", R"({"uri":"sftp://box/sub")" + listing);
  EXPECT_TRUE(listed.starts_with(R"({"ok":true)")) << listed;
  EXPECT_NE(listed.find(R"("name":"in.txt")"), std::string::npos) << listed;

  // The application's, used by the console.
  const std::string added = invoke("remote_conn_add_cmd", R"({"conn":{"name":"gui","host":"127.0.0.1","port":)" +
                                                              port() + R"(,"username":")" + server.user() + R"("}})");
  ASSERT_TRUE(added.starts_with(R"({"ok":true)")) << added;
  const std::string gui_id = id_of("gui");
  const std::string saved =
      invoke("remote_password_set_cmd", R"({"connId":")" + gui_id + R"(","password":")" + server.password() + R"("})");
  ASSERT_TRUE(saved.starts_with(R"({"ok":true)")) << saved;
  expect_cases(
      {
          ok({"remote", "show", "gui"},
             show("gui", "127.0.0.1:" + port(), "tester", "password", "已保存（凭据管理器）")),
          ok({"remote", "ls", "gui", "/sub"}, "sftp://gui/sub  (1 项)\n             4 B  in.txt\n"),
          ok({"remote", "remove", "gui"}, "已删除连接 gui\n"),
      },
      env, root.path());
  // Removed with its password, for the application too.
  EXPECT_EQ(sftp::password_get(gui_id).value(), std::nullopt);
  const std::string gone = invoke("remote_list_cmd", R"({"uri":"sftp://gui/sub")" + listing);
  EXPECT_FALSE(gone.starts_with(R"({"ok":true)")) << gone;
}

bool appears(const std::string& path) {
  return eventually([&] { return exists(path); });
}

// An upload's partial file of `name` stands in `dir`.
bool partial_appears(const std::string& dir, const std::string& name) {
  return eventually([&] { return !transit_names(dir, name).empty(); });
}

// An overwriting transfer is paused (the server stopped) while its partial
// file is being written: the target still holds the old content.
TEST_F(CliRemoteSftp, AnOverwrittenTargetStaysWholeUntilTheCopyIsComplete) {
  const std::string big(64 << 20, 'N');
  write_file(server.root() + "/big.bin", big);
  make_dirs(root / "dl");
  write_file(root / "dl/big.bin", "old local");
  {
    CliProcess download({"remote", "download", "box", "/big.bin", root / "dl", "-y"}, env);
    ASSERT_TRUE(appears(root / "dl/big.bin.tw-partial"));
    ::kill(server.pid(), SIGSTOP);
    EXPECT_EQ(read_file(root / "dl/big.bin"), "old local");
    EXPECT_TRUE(exists(root / "dl/big.bin.tw-partial"));  // so the copy was not complete yet
    ::kill(server.pid(), SIGCONT);
    const CliRun r = download.finish();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(read_file(root / "dl/big.bin").size(), big.size());

  write_file(server.root() + "/big.bin", "old remote");
  write_file(root / "big.bin", big);
  {
    CliProcess upload({"remote", "upload", root / "big.bin", "box", "/", "-y"}, env);
    ASSERT_TRUE(partial_appears(server.root(), "big.bin"));
    ::kill(server.pid(), SIGSTOP);
    EXPECT_EQ(served("/big.bin"), "old remote");
    EXPECT_EQ(transit_names(server.root(), "big.bin").size(), 1u);
    ::kill(server.pid(), SIGCONT);
    const CliRun r = upload.finish();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(served("/big.bin").size(), big.size());
}

// The partial file of an upload killed half-way goes with the next upload
// of that target; one of a live upload in another process stays as it is,
// and that upload, once it goes on, finds the target taken.
TEST_F(CliRemoteSftp, PartialFilesOfDeadUploadsGoLiveOnesStay) {
  const std::string big(64 << 20, 'K');
  write_file(root / "big.bin", big);
  make_dirs(server.root() + "/dead");
  {
    CliProcess killed({"remote", "upload", root / "big.bin", "box", "/dead"}, env);
    ASSERT_TRUE(partial_appears(server.root() + "/dead", "big.bin"));
    ::kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.finish().status, -1);
  }
  ASSERT_EQ(transit_names(server.root() + "/dead").size(), 1u);
  const CliRun again = run_cli({"remote", "upload", root / "big.bin", "box", "/dead"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(served("/dead/big.bin").size(), big.size());
  EXPECT_EQ(transit_names(server.root() + "/dead"), std::vector<std::string>{});

  make_dirs(server.root() + "/live");
  make_dirs(root / "other");
  write_file(root / "other/big.bin", "the other one");
  CliProcess paused({"remote", "upload", root / "big.bin", "box", "/live"}, env);
  ASSERT_TRUE(partial_appears(server.root() + "/live", "big.bin"));
  ::kill(paused.pid(), SIGSTOP);
  const std::vector<std::string> theirs = transit_names(server.root() + "/live");
  ASSERT_EQ(theirs.size(), 1u);
  const CliRun mine = run_cli({"remote", "upload", root / "other/big.bin", "box", "/live"}, env);
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(transit_names(server.root() + "/live"), theirs);
  // Bytes already on their way may still land in it, but only its own.
  EXPECT_EQ(read_file(server.root() + "/live/" + theirs[0]).find_first_not_of('K'), std::string::npos);
  ::kill(paused.pid(), SIGCONT);
  const CliRun late = paused.finish();
  EXPECT_EQ(late.status, 1);
  EXPECT_TRUE(late.err.starts_with("[destExists] destExists: /live/big.bin")) << late.err;
  EXPECT_EQ(served("/live/big.bin"), "the other one");
  EXPECT_EQ(transit_names(server.root() + "/live"), std::vector<std::string>{});
}

// Two processes upload files of one name into one folder at once (rclone
// takes no exclusive create and renames over an entry): one answers ok and
// the target holds exactly its bytes, the other finds the target taken.
TEST_F(CliRemoteSftp, TwoProcessesUploadingOneNameNeverBothWin) {
  const std::string a = seeded_bytes('a'), b = seeded_bytes('b');
  make_dirs(root / "A");
  make_dirs(root / "B");
  write_file(root / "A/mix.bin", a);
  write_file(root / "B/mix.bin", b);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = "/race" + std::to_string(round);
    make_dirs(server.root() + folder);
    CliProcess pa({"remote", "upload", root / "A/mix.bin", "box", folder}, env);
    CliProcess pb({"remote", "upload", root / "B/mix.bin", "box", folder}, env);
    const CliRun ra = pa.finish(), rb = pb.finish();
    ASSERT_EQ((ra.status == 0) + (rb.status == 0), 1) << ra.err << rb.err;
    const CliRun& lost = ra.status == 0 ? rb : ra;
    EXPECT_EQ(lost.status, 1);
    EXPECT_TRUE(lost.err.starts_with("[destExists] destExists: " + folder + "/mix.bin")) << lost.err;
    EXPECT_TRUE(served(folder + "/mix.bin") == (ra.status == 0 ? a : b));
    EXPECT_EQ(transit_names(server.root() + folder), std::vector<std::string>{});
  }
}

// The arguments other processes see no longer hold a typed password once
// the command has read it.
TEST_F(CliRemote, ATypedPasswordLeavesTheProcessArguments) {
  const uint16_t port = free_port();
  // Accepts and never speaks: the connect waits.
  ChildProcess silent({"/usr/bin/python3", "-c",
                       "import socket,time;s=socket.socket();s.bind(('127.0.0.1'," + std::to_string(port) +
                           "));s.listen();time.sleep(60)"});
  ASSERT_TRUE(silent.wait_for_port(port));
  ASSERT_EQ(run_cli({"remote", "add", "slow", "127.0.0.1", "--port", std::to_string(port), "--user", "u"}, env).status,
            0);
  const std::string secret = "never-" + random_password();
  CliProcess test({"remote", "test", "slow", "--password", secret}, env);
  const std::string cmdline = "/proc/" + std::to_string(test.pid()) + "/cmdline";
  std::string seen;
  EXPECT_TRUE(eventually([&] {
    seen = read_file(cmdline);
    return seen.find("--password") != std::string::npos && seen.find(secret) == std::string::npos;
  })) << seen;
  EXPECT_TRUE(test.running());
  EXPECT_NE(seen.find("--password"), std::string::npos);
  EXPECT_EQ(seen.find(secret), std::string::npos);
}

}  // namespace
}  // namespace tw::test
