// Names that are not UTF-8 on remote servers: every server on loopback that
// stores names as bytes lists, downloads, renames and removes `bad\xC3.txt`
// beside its look-alike `bad\uFFFD.txt` and touches only the entry named,
// and a local file of such a name uploads under it. Names and addresses go
// through the JSON writer and reader on the way, as between the window's
// page and its commands.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "remote/ftp.h"
#include "remote/ftpdav_peers.h"
#include "remote/sftp.h"
#include "remote/sftp_backend.h"
#include "remote/sftp_peers.h"
#include "remote/webdav.h"

namespace tw {
namespace {

using test::TempDir;
using Files = std::map<std::string, std::string>;

const std::string kOdd = "bad\xC3.txt";                // a lone lead byte
const std::string kLookAlike = "bad\xEF\xBF\xBD.txt";  // what a lossy text makes of it
const std::string kUp = "up\xC3.txt";
const std::string kMoved = "moved\xFF.txt";

// The text as it comes back from the page: written as JSON, read strictly.
std::string carried(const std::string& s) {
  auto back = json::read<std::string>(json::quote(s));
  EXPECT_TRUE(back) << back.error();
  return back.value_or("");
}

// Every file of a folder with its content, names as their bytes on disk.
Files files_in(const std::string& dir) {
  Files out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = test::read_file(e.path().string());
  return out;
}

// One server: its back end, and where this test's folder lies on disk and
// on the server.
struct Server {
  std::string label;
  std::shared_ptr<const RemoteBackend> backend;
  RemoteConn conn;
  std::string disk_root;    // the folder the server's root path stands for
  std::string remote_root;  // that folder as the server names it
  std::string owner;        // the system user the server acts as ("" for this process's)
};

void give(const Server& s, const std::string& path) {
  if (s.owner.empty()) return;
  passwd* pw = ::getpwnam(s.owner.c_str());
  ASSERT_NE(pw, nullptr) << s.owner;
  ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

RemoteConn saved(RemoteConn c, const std::string& id, const std::string& password) {
  c.id = id;
  EXPECT_TRUE(sftp::password_set(id, password));
  return c;
}

TEST(RemoteOddNames, EachServerReachesExactlyTheEntryItListed) {
  ASSERT_NE(json::quote(kOdd).find("\\udcc3"), std::string::npos);
  ASSERT_EQ(carried(kOdd), kOdd);

  auto sftp = std::make_shared<SftpBackend>();
  auto ftp = std::make_shared<FtpBackend>();
  auto dav = WebdavBackend::make();
  std::vector<Server> servers;
  test::RcloneSftp rclone;
  ASSERT_TRUE(rclone.ok());
  servers.push_back({"rclone sftp", sftp, saved(rclone.conn("rs"), test::next_conn_id("rs"), rclone.password()),
                     rclone.root(), "", ""});
  test::Sshd sshd;
  if (sshd.ok())
    servers.push_back({"sshd", sftp, saved(sshd.conn("ssh"), test::next_conn_id("ssh"), sshd.password()),
                       sshd.user_dir(), sshd.user_dir(), test::Sshd::test_user()});
  for (const std::string name : {"PYFTPDLIB", "VSFTPD", "RCLONE_DAV", "APACHE_DAV"}) {
    test::Peer p = test::peer(name);
    // vsftpd and Apache switch users: they run only as root.
    if (!p.ok()) {
      EXPECT_TRUE(name == "VSFTPD" || name == "APACHE_DAV") << name << " did not start";
      continue;
    }
    const bool webdav = name.ends_with("_DAV");
    servers.push_back({name, webdav ? std::shared_ptr<const RemoteBackend>(dav) : ftp,
                       p.conn(test::next_conn_id(name), "box", webdav ? "webdav" : "ftp"), p.root, "", p.system_user});
  }

  for (const Server& s : servers) {
    SCOPED_TRACE(s.label);
    const RemoteBackend& b = *s.backend;
    const std::string disk = s.disk_root + "/odd-names", folder = s.remote_root + "/odd-names";
    test::make_dirs(disk);
    give(s, disk);
    for (const auto& [name, text] : Files{{kOdd, "the odd one"}, {kLookAlike, "the look-alike"}}) {
      test::write_file(disk + "/" + name, text);
      give(s, disk + "/" + name);
    }

    // The listing names each entry by its own bytes, its address too.
    auto rows = b.list(s.conn, folder, true);
    ASSERT_TRUE(rows) << rows.error().text();
    std::map<std::string, std::string> paths;
    for (const auto& e : *rows) {
      auto uri = remote::parse_uri(carried(e.path));
      ASSERT_TRUE(uri) << uri.error().text();
      paths[carried(e.name)] = uri->path;
    }
    ASSERT_EQ(paths, (std::map<std::string, std::string>{{kOdd, folder + "/" + kOdd},
                                                         {kLookAlike, folder + "/" + kLookAlike}}));

    // A download of its row writes that file under that name.
    TempDir got;
    auto written = b.download(s.conn, paths[kOdd], false, got.path());
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(*written, got.path() + "/" + kOdd);
    EXPECT_EQ(files_in(got.path()), (Files{{kOdd, "the odd one"}}));

    // A local file of such a name uploads under it.
    TempDir up;
    test::write_file(up.path() + "/" + kUp, "uploaded");
    auto sent = b.upload(s.conn, carried(up.path() + "/" + kUp), folder);
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(*sent, folder + "/" + kUp);

    // A rename moves that entry alone.
    auto renamed = b.rename(s.conn, folder, carried(kOdd), carried(kMoved));
    ASSERT_TRUE(renamed) << renamed.error().text();
    EXPECT_EQ(remote::parse_uri(*renamed)->path, folder + "/" + kMoved);
    EXPECT_EQ(files_in(disk), (Files{{kLookAlike, "the look-alike"}, {kUp, "uploaded"}, {kMoved, "the odd one"}}));

    // The old name names nothing now: refused, never taken for the look-alike.
    TempDir none;
    EXPECT_FALSE(b.download(s.conn, paths[kOdd], false, none.path()));
    EXPECT_TRUE(files_in(none.path()).empty());
    EXPECT_FALSE(b.rename(s.conn, folder, kOdd, "x.txt"));
    (void)b.remove(s.conn, paths[kOdd], false);

    // A removal removes exactly the entry named.
    for (const auto& name : {kMoved, kUp}) {
      auto gone = b.remove(s.conn, folder + "/" + carried(name), false);
      EXPECT_TRUE(gone) << name << ": " << gone.error().text();
    }
    EXPECT_EQ(files_in(disk), (Files{{kLookAlike, "the look-alike"}}));
  }
}

}  // namespace
}  // namespace tw
