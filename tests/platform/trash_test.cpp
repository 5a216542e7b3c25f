// The trash against the desktop's own tools: the names and records GIO
// writes, trash-cli listing and restoring what went there, failures in
// GIO's words with the file left in place, and the trash of a second file
// system mounted from an ext4 image.
#include "platform/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "helpers/process.h"
#include "helpers/temp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for as long as it lives.
class EnvVar {
 public:
  EnvVar(const char *name, const std::string &value) : name_(name) {
    if (const char *v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvVar(const EnvVar &) = delete;
  EnvVar &operator=(const EnvVar &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// Everything a program wrote, stderr included.
test::Captured run_all(std::vector<std::string> argv, const std::string &input = {}) {
  argv.insert(argv.begin(), {"bash", "-c", "exec \"$@\" 2>&1", "_"});
  return test::capture_program(argv, input);
}

// GIO's own trash of `path` (local file system only, so no session bus is
// asked): "" on success, else its message.
std::string gio_trash(const std::string &path, bool unprivileged = false) {
  std::vector<std::string> argv = {"env", "GIO_USE_VFS=local", "gio", "trash", path};
  if (unprivileged) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  auto r = run_all(argv);
  if (r.status == 0) return "";
  // "gio: file:///…: MESSAGE\n"
  std::string out = r.out;
  if (size_t at = out.find(": ", out.find("file://")); at != std::string::npos) out = out.substr(at + 2);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::map<std::string, std::string> tree_of(const std::string &dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_regular_file() ? test::read_file(e.path().string()) : "/";
  }
  return out;
}

// Equal trees, or the names whose content differs (never the bytes).
testing::AssertionResult same_tree(const std::map<std::string, std::string> &a,
                                   const std::map<std::string, std::string> &b) {
  if (a == b) return testing::AssertionSuccess();
  auto r = testing::AssertionFailure();
  for (const auto &[k, v] : a)
    if (!b.contains(k)) r << "only first: " << k << "\n";
    else if (b.at(k) != v) r << "differs: " << k << "\n";
  for (const auto &[k, v] : b)
    if (!a.contains(k)) r << "only second: " << k << "\n";
  return r;
}

const std::regex kDate("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");

// A trash's folders with each record's date taken out (checked for form).
std::map<std::string, std::string> trash_without_dates(const std::string &trash) {
  auto t = tree_of(trash);
  for (auto &[rel, data] : t)
    if (rel.starts_with("info/")) {
      EXPECT_TRUE(std::regex_search(data, kDate)) << data;
      data = std::regex_replace(data, kDate, "DeletionDate=…\n");
    }
  return t;
}

std::string odd_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xFF);
  return s;
}

// The entries each trash gets, twice over so that the second of a name is
// numbered: names with blanks, escapes, several dots, a leading dot, none,
// bytes that are not UTF-8, and a folder.
const std::vector<std::string> kNames = {"a b!%é~-_.tar.gz", ".hid", "noext", "r\xFF&=+:;@#?.txt", "folder"};
// trash-cli reads a record's path as UTF-8 with replacement, so it restores
// a name that is not UTF-8 under another name, whoever trashed it.
const std::vector<std::string> kRestorable = {"a b!%é~-_.tar.gz", ".hid", "noext", "r&=+:;@#?.txt", "folder"};

void make_entries(const std::string &dir, unsigned round, const std::vector<std::string> &names = kNames) {
  test::make_dirs(dir);
  for (const std::string &n : names) {
    if (n == "folder") {
      test::make_dirs(dir + "/folder/inner");
      test::write_file(dir + "/folder/inner/deep.bin", odd_bytes(3000, round));
    } else {
      test::write_file(dir + "/" + n, odd_bytes(100 + n.size(), round));
    }
  }
}

TEST(Trash, NamesAndRecordsAreTheDesktopsOwn) {
  test::TempDir t;
  const std::string src = t / "src";
  std::map<std::string, std::string> got[2];
  for (int side = 0; side < 2; ++side) {
    const std::string data = t / (side == 0 ? "ours" : "gio");
    EnvVar xdg("XDG_DATA_HOME", data);
    for (unsigned round = 0; round < 2; ++round) {
      make_entries(src, round);
      for (const std::string &n : kNames) {
        const std::string path = src + "/" + n;
        if (side == 0) {
          auto r = trash::move_to_trash(path);
          ASSERT_TRUE(r) << r.error().message;
        } else {
          ASSERT_EQ(gio_trash(path), "") << path;
        }
        ASSERT_FALSE(fs::exists(fs::symlink_status(path))) << path;
      }
    }
    got[side] = trash_without_dates(data + "/Trash");
    struct ::stat st {};
    ASSERT_EQ(::stat((data + "/Trash/info/noext.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_TRUE(same_tree(got[0], got[1]));
  EXPECT_EQ(got[0].at("info/a b!%é~-_.2.tar.gz.trashinfo"),
            "[Trash Info]\nPath=" + trash::escape_path(src) + "/a%20b%21%25%C3%A9~-_.tar.gz\nDeletionDate=…\n");
  EXPECT_EQ(got[0].at("files/.2.hid"), odd_bytes(104, 1));
  EXPECT_EQ(got[0].at("files/folder.2/inner/deep.bin"), odd_bytes(3000, 1));
}

// trash-cli's restore asks which entry to restore: the one numbered 0 of
// those below `path`.
test::Captured trash_restore(const std::string &path) { return run_all({"trash-restore", path}, "0\n"); }

TEST(Trash, TrashCliListsAndRestoresByteForByte) {
  test::TempDir t;
  const std::string src = t / "src";
  make_entries(src, 3, kRestorable);
  const auto before = tree_of(src);
  for (const std::string &n : kRestorable) ASSERT_TRUE(trash::move_to_trash(src + "/" + n));
  ASSERT_TRUE(tree_of(src).empty());

  auto listed = run_all({"trash-list"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  for (const std::string &n : kRestorable)
    EXPECT_NE(listed.out.find(" " + src + "/" + n + "\n"), std::string::npos) << n << "\n" << listed.out;

  for (const std::string &n : kRestorable) {
    auto r = trash_restore(src + "/" + n);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_TRUE(same_tree(tree_of(src), before));
  EXPECT_TRUE(tree_of(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info").empty());
}

// Each case makes a trash refuse, then GIO and this program try the same
// file in turn; both must say the same and leave the file where it was.
TEST(Trash, AFailedTrashSaysWhatTheDesktopSaysAndLeavesTheFile) {
  test::TempDir t;
  const std::string data = t / "data";
  EnvVar xdg("XDG_DATA_HOME", data);
  const bool root = ::geteuid() == 0;
  struct Case {
    const char *what;
    std::function<std::string()> setup;  // the path to trash
    bool unprivileged = false;
  };
  const std::string file = t / "dir/f.txt";
  auto plain = [&] {
    test::remove_tree(data);
    test::remove_tree(t / "dir");
    test::make_dirs(t / "dir");
    test::write_file(file, "kept");
  };
  std::vector<Case> cases = {
      {"the trash is a file",
       [&] {
         plain();
         test::make_dirs(data);
         test::write_file(data + "/Trash", "");
         return file;
       }},
      {"its info folder is a file",
       [&] {
         plain();
         test::make_dirs(data + "/Trash/files");
         test::write_file(data + "/Trash/info", "");
         return file;
       }},
      {"a memory file system",
       [&] {
         plain();
         const std::string shm = "/dev/shm/tw-trash-" + std::to_string(::getpid());
         test::write_file(shm, "kept");
         return shm;
       }},
  };
  if (root) {
    auto owned_by_nobody = [&](unsigned trash_mode, unsigned dir_mode) {
      plain();
      test::make_dirs(data + "/Trash");
      (void)!::chown(data.c_str(), 65534, 65534);
      (void)!::chown((data + "/Trash").c_str(), 65534, 65534);
      ::chmod((data + "/Trash").c_str(), trash_mode);
      ::chmod((t / "dir").c_str(), dir_mode);
      return file;
    };
    cases.push_back({"its folder may not be written", [=] { return owned_by_nobody(0700, 0755); }, true});
    cases.push_back({"the trash may not be written", [=] { return owned_by_nobody(0500, 0777); }, true});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.setup();
    const std::string desktop = gio_trash(path, c.unprivileged);
    ASSERT_NE(desktop, "");
    ASSERT_EQ(test::read_file(path), "kept");
    c.setup();
    std::optional<test::Unprivileged> nobody;
    if (c.unprivileged) nobody.emplace();
    auto ours = trash::move_to_trash(path);
    nobody.reset();
    ASSERT_FALSE(ours);
    EXPECT_EQ(ours.error().message, desktop);
    EXPECT_EQ(test::read_file(path), "kept");
    EXPECT_TRUE(tree_of(data + "/Trash/info").empty());
    if (path.starts_with("/dev/shm/")) ::unlink(path.c_str());
  }
}

// An ext4 image mounted on a folder of the test for as long as it lives
// (root only); `ok` false where the system refuses.
class Mounted {
 public:
  explicit Mounted(const std::string &dir) : dir_(dir + "/mnt") {
    const std::string image = dir + "/fs.img";
    test::make_dirs(dir_);
    test::write_file(image, "");
    ok_ = ::geteuid() == 0 && ::truncate(image.c_str(), 16 << 20) == 0 &&
          test::run_program({"mkfs.ext4", "-q", "-F", image}, true) == 0 &&
          test::run_program({"mount", "-o", "loop", image, dir_}, true) == 0;
  }
  ~Mounted() {
    if (ok_) test::run_program({"umount", "-l", dir_}, true);
  }
  Mounted(const Mounted &) = delete;
  Mounted &operator=(const Mounted &) = delete;
  bool ok() const { return ok_; }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

TEST(Trash, ASecondFileSystemKeepsItsOwnTrashAtItsTop) {
  test::TempDir t;
  Mounted m(t.path());
  if (!m.ok()) GTEST_SKIP() << "needs root and a loop device to mount an ext4 image";
  const std::string top = m.dir();
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char *what;
    std::function<void()> setup;
    std::string trash;  // where the entry must land, below the top
  };
  const std::string outside = t / "elsewhere";
  const std::vector<Case> cases = {
      {"no shared trash: the user's own", [] {}, ".Trash-" + uid},
      {"a sticky shared trash",
       [&] {
         test::make_dirs(top + "/.Trash");
         ::chmod((top + "/.Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {"a shared trash that is not sticky",
       [&] {
         test::make_dirs(top + "/.Trash");
         ::chmod((top + "/.Trash").c_str(), 0777);
       },
       ".Trash-" + uid},
      {"a shared trash that is a link",
       [&] {
         test::make_dirs(outside);
         ::chmod(outside.c_str(), 01777);
         (void)!::symlink(outside.c_str(), (top + "/.Trash").c_str());
       },
       ".Trash-" + uid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *n : {".Trash", ".Trash-0"}) test::remove_tree(top + "/" + n);
    ::unlink((top + "/.Trash").c_str());
    c.setup();
    const std::string file = top + "/d d/f%.bin";
    test::make_dirs(top + "/d d");
    test::write_file(file, odd_bytes(5000, 9));
    ASSERT_TRUE(trash::move_to_trash(file));
    EXPECT_FALSE(test::exists(file));
    EXPECT_EQ(test::read_file(top + "/" + c.trash + "/files/f%.bin"), odd_bytes(5000, 9));
    const std::string info = test::read_file(top + "/" + c.trash + "/info/f%.bin.trashinfo");
    EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=d%20d/f%25\\.bin\n"
                                                  "DeletionDate=.*\n")))
        << info;
    EXPECT_TRUE(tree_of(outside).empty());

    auto listed = run_all({"trash-list"});
    EXPECT_NE(listed.out.find(" " + file + "\n"), std::string::npos) << listed.out;
    auto restored = trash_restore(file);
    EXPECT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(test::read_file(file), odd_bytes(5000, 9));
    ::unlink(file.c_str());
  }
}

}  // namespace
}  // namespace tw
