// The remote family run for real in a keyring of this suite's own
// (tests/peers/with_keyring.sh): saved connections and their passwords in
// the real credential store, and a typed password never shown.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"
#include "remote/sftp.h"
#include "store/state.h"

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
          fails({"remote", "update", "box2", "--rename", "盒子"}, "[duplicateName] duplicateName: conn name exists: 盒子"),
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

}  // namespace
}  // namespace tw::test
