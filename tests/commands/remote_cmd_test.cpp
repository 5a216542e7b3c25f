// The remote commands that need no server: saved connections, addresses,
// argument decoding, the error conversion, the listing's filter and sorts.
#include "commands/remote_cmd.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "helpers/harness.h"
#include "helpers/store_steps.h"

namespace tw {
namespace {

using test::Harness;
using test::kText;
using test::run_steps;

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

TEST(RemoteCmdError, CodeAndTextFormAfterOneWarning) {
  // Capturing has to start before the conversion, since CmdError::from itself writes the log
  // record checked below.
  test::LogCapture logs;
  // RemoteError takes the text first and the code second, CmdError the other way round. The
  // conversion keeps the code and also puts it in front of the text, giving "timeout: read_dir /x
  // 超时".
  CmdError e = CmdError::from(RemoteError{"read_dir /x 超时", "timeout"});
  EXPECT_EQ(e, (CmdError{"timeout", "timeout: read_dir /x 超时"}));
  auto recs = logs.with_message("remote command error");
  // Fatal, because the checks after it index recs[0]; it also pins that one conversion logs once.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, log::Level::Warn);
  EXPECT_EQ(recs[0].target, "tarnwick::remote_cmd");
  EXPECT_EQ(recs[0].fields, (std::vector<std::pair<std::string, std::string>>{{"code", "timeout"},
                                                                              {"e", "timeout: read_dir /x 超时"}}));
}

TEST(RemoteCmdConnections, SavedConnectionSteps) {
  Harness h;
  // The steps share one store and run in order, so later rows depend on earlier ones. Rows with
  // only a command and arguments expect success; the others add the error code and its full text.
  // Only " box " is saved, trimmed to "box", which is why "BOX" then clashes: names are compared
  // without case. An update with an unknown id answers notFound even though its name would clash
  // too. The kText rows fail while arguments are decoded, and their text has no code in front.
  run_steps(
      h,
      {
          {"remote_conn_list_cmd", "{}"},
          {"remote_conn_add_cmd", R"({"conn":{"name":"a b","host":"h","username":"u"}})", "invalidName",
           "invalidName: name has reserved char: a b"},
          {"remote_conn_add_cmd", R"({"conn":{"name":"box","host":"h","port":0,"username":"u"}})", "invalidPort",
           "invalidPort: port 0"},
          {"remote_conn_add_cmd", R"({"conn":{"name":" box ","host":"h","username":"u"}})"},
          {"remote_conn_add_cmd", R"({"conn":{"name":"BOX","host":"h","username":"u"}})", "duplicateName",
           "duplicateName: conn name exists: BOX"},
          {"remote_conn_update_cmd", R"({"id":"c404","conn":{"name":"BOX","host":"h","username":"u"}})", "notFound",
           "notFound: conn id: c404"},
          {"remote_conn_remove_cmd", R"({"id":"c404"})", "notFound", "notFound: conn id: c404"},
          {"remote_conn_add_cmd", R"({"conn":"box"})", kText,
           "invalid args `conn` for command `remote_conn_add_cmd`: invalid type: string \"box\", expected struct "
           "RemoteConn"},
          {"remote_conn_update_cmd", R"({"conn":{}})", kText,
           "invalid args `id` for command `remote_conn_update_cmd`: command remote_conn_update_cmd missing required key "
           "id"},
      });
  auto list = h.ok("remote_conn_list_cmd");
  // One entry is left, so none of the refused adds was stored, and list[0] below is valid.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "box");
  const std::string id = list[0]["id"].get<std::string>();
  // "Box" differs from the saved "box" only by case. The duplicate check must leave out the record
  // being updated, or a connection could not change the case of its own name.
  auto updated = h.ok("remote_conn_update_cmd", R"({"id":")" + id +
                                                    R"(","conn":{"name":"Box","kind":"ftp","host":"h2","port":2121,)"
                                                    R"("username":"u","knownHostKey":"SHA256:x"}})");
  // The id survives the update, and the fields the request left out are filled in: auth becomes
  // "password" and keyPath an empty string.
  EXPECT_EQ(updated, parsed(R"([{"id":")" + id +
                            R"(","name":"Box","kind":"ftp","host":"h2","port":2121,)"
                            R"("username":"u","auth":"password","keyPath":"",)"
                            R"("knownHostKey":"SHA256:x"}])"));
  EXPECT_EQ(h.ok("remote_conn_list_cmd"), updated);
  // Only the two successful changes are logged, refused steps are not. The add line shows the
  // trimmed name with the host, the update line the old and the new name.
  EXPECT_EQ(test::log_lines(h), (std::vector<std::string>{"remote/add/box (h)", "remote/update/box -> Box"}));
}

TEST(RemoteCmdAddresses, ParentAndRefusedAddresses) {
  Harness h;
  // A trailing slash does not count as a level, so the parent of /a/b/ is /a. An ftps address
  // comes back with the ftp scheme. A connection's root and a local path have no parent, and both
  // give null instead of an error.
  EXPECT_EQ(h.ok("remote_parent_cmd", R"({"uri":"sftp://box/a/b/"})"), "sftp://box/a");
  EXPECT_EQ(h.ok("remote_parent_cmd", R"({"uri":"ftps://box/a"})"), "ftp://box/");
  EXPECT_EQ(h.ok("remote_parent_cmd", R"({"uri":"sftp://box/"})"), nullptr);
  EXPECT_EQ(h.ok("remote_parent_cmd", R"({"uri":"/home/me"})"), nullptr);
  run_steps(h, {
                   {"remote_list_cmd", R"({"uri":"/home/me","showHidden":false,"sortBy":"name","sortDir":"asc"})",
                    "invalidPath", "invalidPath: not a remote uri: /home/me"},
                   {"remote_list_cmd", R"({"uri":"sftp:///x","showHidden":false,"sortBy":"name","sortDir":"asc"})",
                    "invalidPath", "invalidPath: empty conn name in uri: sftp:///x"},
                   {"remote_list_cmd", R"({"uri":"sftp://nope/","showHidden":false,"sortBy":"name","sortDir":"asc"})",
                    "connNotFound", "connNotFound: conn: nope"},
                   {"remote_open_cmd", R"({"uri":"webdav://nope/a.txt"})", "connNotFound", "connNotFound: conn: nope"},
                   {"remote_rename_cmd", R"({"parentUri":"ftp://nope/","oldName":"a","newName":"b"})", "connNotFound",
                    "connNotFound: conn: nope"},
                   {"remote_conn_test_cmd", R"({"name":"nope"})", "connNotFound", "connNotFound: conn: nope"},
                   {"remote_transfer_cmd", R"({"src":"sftp://a/x","destDir":"sftp://a/y","action":"copy"})",
                    "unsupported", "unsupported: remote_transfer 仅支持 远程 ↔ 本地 之间；跨远程介质暂不支持"},
                   {"remote_transfer_cmd", R"({"src":"/tmp/x","destDir":"/tmp/y","action":"move"})", "unsupported",
                    "unsupported: remote_transfer 仅支持 远程 ↔ 本地 之间；跨远程介质暂不支持"},
                   {"remote_transfer_cmd", R"({"src":"sftp://nope/x","destDir":"/tmp","action":"copy"})",
                    "connNotFound", "connNotFound: conn: nope"},
                   {"remote_transfer_cmd", R"({"src":"/tmp/x","destDir":"ftp://nope/","action":"copy"})",
                    "connNotFound", "connNotFound: conn: nope"},
               });
  EXPECT_TRUE(test::log_lines(h).empty());  // refused transfers log nothing
}

TEST(RemoteCmdArguments, PortRangeAndPasswordsNeverQuoted) {
  Harness h;
  // 65536 is one above the largest u16, so decoding refuses it before the command body runs. The
  // port error quotes the number, but a password of the wrong type is named by its type alone:
  // neither 4711 nor hunter2 may show up in the text. Null counts as a wrong type, while an absent
  // key has a message of its own.
  run_steps(
      h,
      {
          {"remote_conn_test_form_cmd", R"({"kind":"sftp","host":"h","port":65536,"username":"u","auth":"password"})",
           kText,
           "invalid args `port` for command `remote_conn_test_form_cmd`: invalid value: integer `65536`, expected u16"},
          {"remote_conn_test_form_cmd",
           R"({"kind":"sftp","host":"h","port":22,"username":"u","auth":"password","password":4711})", kText,
           "invalid args `password` for command `remote_conn_test_form_cmd`: invalid type: integer, expected a string"},
          {"remote_conn_test_cmd", R"({"name":"box","password":["hunter2"]})", kText,
           "invalid args `password` for command `remote_conn_test_cmd`: invalid type: sequence, expected a string"},
          {"remote_password_set_cmd", R"({"connId":"c1","password":12.5})", kText,
           "invalid args `password` for command `remote_password_set_cmd`: invalid type: floating point, expected a "
           "string"},
          {"remote_password_set_cmd", R"({"connId":"c1","password":null})", kText,
           "invalid args `password` for command `remote_password_set_cmd`: invalid type: null, expected a string"},
          {"remote_password_set_cmd", R"({"connId":"c1"})", kText,
           "invalid args `password` for command `remote_password_set_cmd`: command remote_password_set_cmd missing "
           "required key password"},
      });
}

TEST(RemoteCmdKeyring, UnreachableStoreIsIo) {
  // No session bus at this address: the store's own text follows the prefix.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-test-bus", 1);
  // Created after the address is set, so that the commands below meet the unreachable bus and not
  // the session's real one.
  Harness h;
  auto e = h.err("remote_password_set_cmd", R"({"connId":"c1","password":"pw"})");
  EXPECT_EQ(e["code"], "io");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("io: keyring set: ")) << e.dump();
  // The error must not echo the arguments; a quoted copy of them would contain pw followed by a
  // quotation mark.
  EXPECT_EQ(e["message"].get<std::string>().find("pw\""), std::string::npos);
  e = h.err("remote_password_delete_cmd", R"({"connId":"c1"})");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("io: keyring delete: ")) << e.dump();

  // A key login still asks the store first, and its failure is the answer:
  // no server is reached (nothing listens on port 1).
  h.ok("remote_conn_add_cmd",
       R"({"conn":{"name":"box","host":"127.0.0.1","port":1,"username":"u","auth":"key","keyPath":"/k"}})");
  e = h.err("remote_list_cmd", R"({"uri":"sftp://box/","showHidden":false,"sortBy":"name","sortDir":"asc"})");
  EXPECT_EQ(e["code"], "io");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("io: keyring get: ")) << e.dump();
}

// Builds a listing row with the hidden flag taken from a leading dot, the flag being what the
// filter goes by. Fields not set here keep their defaults, so creation times cannot tell rows
// apart.
Entry row(std::string name, bool dir, uint64_t size = 0, int64_t mtime = 0) {
  Entry e;
  e.name = name;
  e.path = "sftp://box/" + name;
  e.isDir = dir;
  e.isHidden = name.starts_with('.');
  e.size = size;
  e.mtimeMs = mtime;
  return e;
}

std::vector<std::string> names(const std::vector<Entry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(RemoteListing, RowsFilterAndSorts) {
  RemoteEntry re{"a.txt", "sftp://box/a.txt", 5, 7000, false, false};
  // The comparison is on the written text, so it pins the order of the keys as well as the values.
  // The row reports readonly false and createdMs 0.
  Entry e = remote_cmd::to_entry(re);
  EXPECT_EQ(json::write(e), R"({"name":"a.txt","path":"sftp://box/a.txt","isDir":false,"isHidden":false,)"
                            R"("readonly":false,"createdMs":0,"size":5,"mtimeMs":7000})");

  // The values are chosen to tie: README and archive. share size 2, README and b.TXT share time
  // 30, and both folders have size 0. Mixed case in the names shows whether the comparison lowers
  // it.
  const std::vector<Entry> rows = {row("b.TXT", false, 3, 30),  row("dir", true, 0, 10),
                                   row("a.zip", false, 1, 20),  row(".hidden", false, 9, 5),
                                   row("README", false, 2, 30), row("archive.", false, 2, 40),
                                   row("Zeta", true, 0, 50)};
  struct Case {
    std::string sort_by, sort_dir;
    bool hidden;
    std::vector<std::string> want;
  };
  // Traced for mtime asc: dir (10) and Zeta (50) lead as folders, then a.zip (20), b.TXT and
  // README (both 30, so by name), and archive. (40). In type asc, archive. and README have an
  // empty type and come before txt and zip. An unlisted key such as "created" gives the name
  // order, and only the exact word "desc" reverses: "DESC" and "descending" sort ascending.
  for (const auto& c : std::vector<Case>{
           // The local listing's rule: folders first in both directions,
           // then the key, the lower-cased name breaking ties.
           {"name", "asc", false, {"dir", "Zeta", "a.zip", "archive.", "b.TXT", "README"}},
           {"created", "asc", false, {"dir", "Zeta", "a.zip", "archive.", "b.TXT", "README"}},
           {"name", "asc", true, {"dir", "Zeta", ".hidden", "a.zip", "archive.", "b.TXT", "README"}},
           // No type without a "." or after a final one.
           {"type", "asc", false, {"dir", "Zeta", "archive.", "README", "b.TXT", "a.zip"}},
           {"size", "asc", false, {"dir", "Zeta", "a.zip", "archive.", "README", "b.TXT"}},
           {"mtime", "asc", false, {"dir", "Zeta", "a.zip", "b.TXT", "README", "archive."}},
           // Descending reverses the key and the name, never folders first.
           {"name", "desc", false, {"Zeta", "dir", "README", "b.TXT", "archive.", "a.zip"}},
           {"mtime", "desc", false, {"Zeta", "dir", "archive.", "README", "b.TXT", "a.zip"}},
           {"type", "desc", false, {"Zeta", "dir", "a.zip", "b.TXT", "README", "archive."}},
           {"name", "DESC", false, {"dir", "Zeta", "a.zip", "archive.", "b.TXT", "README"}},
           {"name", "descending", false, {"dir", "Zeta", "a.zip", "archive.", "b.TXT", "README"}},
       }) {
    SCOPED_TRACE(c.sort_by + " " + c.sort_dir);
    // filter_and_sort changes its argument in place, so each case needs a fresh copy of the rows.
    auto r = rows;
    remote_cmd::filter_and_sort(r, c.hidden, c.sort_by, c.sort_dir);
    EXPECT_EQ(names(r), c.want);
  }
  // Byte order of UTF-8 text, and a prefix first.
  std::vector<Entry> u = {row("é", false), row("z", false), row("ab", false), row("a", false)};
  // In UTF-8 "é" starts with byte 0xC3, above the 0x7A of "z", so it sorts last where a
  // language-aware order would put it near "e".
  remote_cmd::filter_and_sort(u, false, "name", "asc");
  EXPECT_EQ(names(u), (std::vector<std::string>{"a", "ab", "z", "é"}));
}

}  // namespace
}  // namespace tw
