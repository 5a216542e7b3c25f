// One folder listed by the window's commands from the local disk and from
// SFTP (rclone), FTP (pyftpdlib) and WebDAV (rclone) servers on loopback
// comes back in one order for every sort key and direction.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "helpers/harness.h"
#include "remote/ftpdav_peers.h"
#include "remote/sftp_peers.h"

namespace tw {
namespace {

using test::TempDir;

std::string q(const std::string& s) { return json::quote(s); }

// adir/, zdir/, b.txt, c.txt inside `dir`, with sizes and times that order
// differently by each key.
void make_folder(const std::string& dir) {
  test::make_dirs(dir + "/adir");
  test::make_dirs(dir + "/zdir");
  test::write_file(dir + "/b.txt", "bbbbb");
  test::write_file(dir + "/c.txt", "cc");
  // Sets access and modification time to 1 June of the given year (tm_mon counts from 0), which
  // timegm reads as UTC. A failed ASSERT leaves only this lambda, so make_folder still goes on.
  auto at = [&](const std::string& name, int year) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = 5;
    t.tm_mday = 1;
    struct timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0), 0) << name;
  };
  // Times come last, because writing a file resets its own. Among the folders and among the files
  // the years run against the alphabet (zdir 2018, adir 2021; c.txt 2019, b.txt 2020), so an mtime
  // order differs from a name order.
  at("b.txt", 2020);
  at("c.txt", 2019);
  at("adir", 2021);
  at("zdir", 2018);
}

std::vector<std::string> names(const json::Value& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing["entries"]) out.push_back(e["name"].get<std::string>());
  return out;
}

TEST(ListingOrder, EverySortKeyAndDirectionAgreesLocallyAndOnEveryServer) {
  test::Peer ftp = test::peer("PYFTPDLIB"), dav = test::peer("RCLONE_DAV");
  test::RcloneSftp sftp;
  ASSERT_TRUE(sftp.ok());
  ASSERT_TRUE(ftp.ok());
  ASSERT_TRUE(dav.ok());
  test::Harness h;
  auto add = [&](const std::string& name, const std::string& kind, uint16_t port, const std::string& user,
                 const std::string& password) {
    // The reply is a list of connections, so the loop below picks the entry by name to learn the
    // id its password is stored under.
    auto list = h.ok("remote_conn_add_cmd", R"({"conn":{"name":)" + q(name) + R"(,"kind":)" + q(kind) +
                                                R"(,"host":"127.0.0.1","port":)" + std::to_string(port) +
                                                R"(,"username":)" + q(user) + "}}");
    for (const auto& c : list)
      if (c["name"] == name)
        h.ok("remote_password_set_cmd",
             R"({"connId":)" + q(c["id"].get<std::string>()) + R"(,"password":)" + q(password) + "}");
  };
  add("s", "sftp", sftp.port(), sftp.user(), sftp.password());
  add("f", "ftp", ftp.port, ftp.user, ftp.password);
  add("w", "webdav", dav.port, dav.user, dav.password);

  TempDir local;
  make_folder(local.path());
  test::make_dirs(sftp.root() + "/order");
  make_folder(sftp.root() + "/order");
  // The result is appended both to the server's root on disk and to the connection name in the
  // address, so it has to start with a slash.
  const std::string fd = ftp.fresh_dir("order"), wd = dav.fresh_dir("order");
  make_folder(ftp.root + fd);
  make_folder(dav.root + wd);

  struct Case {
    std::string by, dir;
    std::vector<std::string> want;
    // FTP's listing gives no times: its rows tie, and the name decides.
    std::vector<std::string> untimed = {};
  };
  // Folders stay ahead of files in both directions, while desc also reverses the name that breaks
  // ties. By size, c.txt (2 bytes) precedes b.txt (5) ascending, and the tied folders turn from
  // adir, zdir to zdir, adir. Both files have the type txt, so type falls back to the name.
  for (const auto& c : std::vector<Case>{
           {"name", "asc", {"adir", "zdir", "b.txt", "c.txt"}},
           {"name", "desc", {"zdir", "adir", "c.txt", "b.txt"}},
           {"size", "asc", {"adir", "zdir", "c.txt", "b.txt"}},
           {"size", "desc", {"zdir", "adir", "b.txt", "c.txt"}},
           {"mtime", "asc", {"zdir", "adir", "c.txt", "b.txt"}, {"adir", "zdir", "b.txt", "c.txt"}},
           {"mtime", "desc", {"adir", "zdir", "b.txt", "c.txt"}, {"zdir", "adir", "c.txt", "b.txt"}},
           {"type", "asc", {"adir", "zdir", "b.txt", "c.txt"}},
           {"type", "desc", {"zdir", "adir", "c.txt", "b.txt"}},
       }) {
    // The tail of the argument object, closing brace included; each request puts its path or uri
    // in front.
    const std::string sort = R"(,"showHidden":false,"sortBy":)" + q(c.by) + R"(,"sortDir":)" + q(c.dir) + "}";
    SCOPED_TRACE(c.by + " " + c.dir);
    EXPECT_EQ(names(h.ok("list_dir_cmd", R"({"path":)" + q(local.path()) + sort)), c.want) << "local";
    for (const std::string& uri : {std::string("sftp://s/order"), "ftp://f" + fd, "webdav://w" + wd}) {
      // An address starting with sftp: does not start with ftp:, so FTP alone takes untimed, and
      // just for the two mtime rows that fill it.
      const auto& want = uri.starts_with("ftp:") && !c.untimed.empty() ? c.untimed : c.want;
      EXPECT_EQ(names(h.ok("remote_list_cmd", R"({"uri":)" + q(uri) + sort)), want) << uri;
    }
  }
}

}  // namespace
}  // namespace tw
