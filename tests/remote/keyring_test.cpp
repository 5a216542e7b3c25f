// Saved passwords in the real credential store: a gnome-keyring in a D-Bus
// session of this suite's own (tests/peers/with_keyring.sh).
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/process.h"
#include "helpers/store_steps.h"
#include "remote/sftp.h"
#include "store/state.h"

namespace tw {
namespace {

std::string lookup_with_tool(const std::string& account) {
  auto r = test::capture_program({"secret-tool", "lookup", "service", "tarnwick/remote", "account", account});
  return r.status == 0 ? r.out : "<absent>";
}

TEST(Keyring, RoundTripSeenByTheDesktopTools) {
  const std::string id = remote::new_conn_id();
  EXPECT_EQ(sftp::password_get(id), RemoteResult<std::optional<std::string>>(std::nullopt));
  ASSERT_TRUE(sftp::password_set(id, "first pässword ✓"));
  EXPECT_EQ(sftp::password_get(id).value(), std::optional<std::string>("first pässword ✓"));
  EXPECT_EQ(lookup_with_tool(id), "first pässword ✓");

  ASSERT_TRUE(sftp::password_set(id, ""));  // replaced, and an empty password is one
  EXPECT_EQ(sftp::password_get(id).value(), std::optional<std::string>(""));

  // An item the desktop's tool stored is ours too.
  auto stored = test::capture_program(
      {"secret-tool", "store", "--label=by hand", "service", "tarnwick/remote", "account", id}, "typed in");
  ASSERT_EQ(stored.status, 0);
  EXPECT_EQ(sftp::password_get(id).value(), std::optional<std::string>("typed in"));

  ASSERT_TRUE(sftp::password_delete(id));
  EXPECT_EQ(sftp::password_get(id).value(), std::nullopt);
  EXPECT_EQ(lookup_with_tool(id), "<absent>");
  EXPECT_TRUE(sftp::password_delete(id));  // absent: still a success

  // Items of other accounts and services stay apart.
  ASSERT_TRUE(sftp::password_set(id + "a", "A"));
  EXPECT_EQ(sftp::password_get(id).value(), std::nullopt);
  ASSERT_EQ(test::capture_program({"secret-tool", "store", "--label=x", "service", "other", "account", id}, "O").status,
            0);
  EXPECT_EQ(sftp::password_get(id).value(), std::nullopt);
}

TEST(Keyring, RefusedEntriesAndPasswords) {
  const RemoteError empty{"keyring entry: account must be a non-empty UTF-8 text", "io"};
  EXPECT_EQ(sftp::password_get("").error(), empty);
  EXPECT_EQ(sftp::password_set("", "pw").error(), empty);
  EXPECT_EQ(sftp::password_delete("").error(), empty);
  EXPECT_EQ(sftp::password_get("c\xff").error(), empty);
  const std::string id = remote::new_conn_id();
  auto nul = sftp::password_set(id, std::string("ab\0cd", 5));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), (RemoteError{"keyring set: password must be UTF-8 text without NUL characters", "io"}));
  EXPECT_EQ(sftp::password_get(id).value(), std::nullopt);  // nothing half-stored
}

TEST(Keyring, PasswordCommandsAndRemoval) {
  test::Harness h;
  test::LogCapture logs;
  const std::string secret = "s3cr3t-Ω";
  EXPECT_EQ(h.ok("remote_password_set_cmd", R"({"connId":"c1","password":")" + secret + R"("})"), nullptr);
  EXPECT_EQ(lookup_with_tool("c1"), secret);
  EXPECT_EQ(h.ok("remote_password_delete_cmd", R"({"connId":"c1"})"), nullptr);
  EXPECT_EQ(h.ok("remote_password_delete_cmd", R"({"connId":"c1"})"), nullptr);
  EXPECT_EQ(lookup_with_tool("c1"), "<absent>");
  EXPECT_EQ(
      h.err("remote_password_set_cmd", R"({"connId":"","password":"x"})"),
      json::parse(R"({"code":"io","message":"io: keyring entry: account must be a non-empty UTF-8 text"})").value());

  // Removing a connection deletes its password; one that never had a
  // password is removed all the same.
  auto added = h.ok("remote_conn_add_cmd", R"({"conn":{"name":"box","host":"h","username":"u"}})");
  const std::string id = added[0]["id"].get<std::string>();
  h.ok("remote_password_set_cmd", R"({"connId":")" + id + R"(","password":")" + secret + R"("})");
  EXPECT_EQ(h.ok("remote_conn_remove_cmd", R"({"id":")" + id + R"("})"), json::Value::array());
  EXPECT_EQ(lookup_with_tool(id), "<absent>");
  added = h.ok("remote_conn_add_cmd", R"({"conn":{"name":"bare","host":"h","username":"u"}})");
  EXPECT_EQ(h.ok("remote_conn_remove_cmd", R"({"id":")" + added[0]["id"].get<std::string>() + R"("})"),
            json::Value::array());

  // The password is in no log record, no state text and no operation-log line.
  for (const auto& r : logs.records()) {
    EXPECT_EQ(r.message.find(secret), std::string::npos);
    for (const auto& [k, v] : r.fields) EXPECT_EQ(v.find(secret), std::string::npos) << k;
  }
  EXPECT_EQ(test::state_text(h).find(secret), std::string::npos);
  for (const auto& line : test::log_lines(h)) EXPECT_EQ(line.find(secret), std::string::npos);
}

}  // namespace
}  // namespace tw
