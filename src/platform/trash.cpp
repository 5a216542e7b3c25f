#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/user_dirs.h"
#include "support/os.h"
#include "support/text.h"

namespace tw::trash {

namespace {

// The system's description of the number alone, as the texts below carry it.
std::string describe(int err) {
  const char *d = ::strerrordesc_np(err);
  return d ? d : "Unknown error " + std::to_string(err);
}

std::string shown(std::string_view path) { return text::lossy(path); }

TrashError failure(int err, std::string message) { return TrashError{err, std::move(message)}; }

TrashError trash_file_failed(int err, const std::string &path) {
  if (err == EXDEV) return failure(err, "Unable to trash file " + shown(path) + " across filesystem boundaries");
  return failure(err, "Unable to trash file " + shown(path) + ": " + describe(err));
}

TrashError no_trash_folder(const std::string &trash_dir, const std::string &path) {
  return failure(ENOTSUP, "Unable to find or create trash directory " + shown(trash_dir) + " to trash " + shown(path));
}

// "/a/./b//c/../d" as "/a/b/d", relative paths taken from the working
// folder; links are not resolved.
std::string absolute_lexical(std::string_view path) {
  std::string base;
  if (!path.starts_with('/')) {
    std::array<char, 4096> cwd{};
    if (::getcwd(cwd.data(), cwd.size())) base = cwd.data();
  }
  std::string joined = base + "/" + std::string(path);
  std::string out;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string_view part(joined.data() + i, j - i);
    if (part == "..") {
      size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}

// The device of a file and, where the system tells, its mount: two bind
// mounts of one file system share the device, and a rename between them
// fails all the same.
struct Place {
  dev_t dev = 0;
  uint64_t mount = 0;
  bool has_mount = false;
  bool operator==(const Place &o) const { return dev == o.dev && (!has_mount || !o.has_mount || mount == o.mount); }
};

std::optional<Place> place_of(int dirfd, const char *name, int flags) {
  struct ::statx sx {};
  if (!os::statx_at(dirfd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, sx)) return std::nullopt;
  Place p;
  p.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
  p.has_mount = (sx.stx_mask & STATX_MNT_ID) != 0;
  p.mount = sx.stx_mnt_id;
  return p;
}

// The device of the nearest existing folder on the way to `path`.
std::optional<dev_t> device_on_the_way(std::string path) {
  while (true) {
    if (auto st = os::stat(path)) return st->st_dev;
    auto up = os::dir_part(path);
    if (!up) return std::nullopt;
    path = *up;
  }
}

// The folder `fd` holds, by its real path.
std::optional<std::string> real_path_of(int fd) {
  auto link = os::readlink_at(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd));
  if (link && link->starts_with('/')) return *link;
  return std::nullopt;
}

// The top folder of the mount holding `real` (a real path whose place is
// `where`): the last folder upwards still on it.
std::optional<std::string> top_folder(std::string real, const Place &where) {
  while (true) {
    auto up = os::dir_part(real);
    if (!up) return real;
    auto p = place_of(AT_FDCWD, up->c_str(), 0);
    if (!p) return std::nullopt;
    if (!(*p == where)) return real;
    real = *up;
  }
}

// ---- mounts the desktop never trashes on
// ---------------------------------------------

std::string unescape_mount_field(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list)
    if (s == x) return true;
  return false;
}

// System file systems and folders (kernel interfaces, memory-backed mounts,
// the system's own folders): the desktop keeps no trash there, and neither
// does this program, so the two agree on where a trash may be.
bool system_internal(std::string_view fs_type, std::string_view mount_path, std::string_view device,
                     std::string_view options) {
  if (one_of(fs_type,
             {"adfs",        "afs",     "auto",   "autofs",    "autofs4",     "cgroup",     "cgroup2",    "configfs",
              "cxfs",        "debugfs", "devfs",  "devpts",    "devtmpfs",    "ecryptfs",   "fdescfs",    "fusectl",
              "gfs",         "gfs2",    "gpfs",   "hugetlbfs", "kernfs",      "linprocfs",  "linsysfs",   "lustre",
              "lustre_lite", "mfs",     "mqueue", "ncpfs",     "nfsd",        "nullfs",     "ocfs2",      "overlay",
              "proc",        "procfs",  "pstore", "ptyfs",     "rootfs",      "rpc_pipefs", "securityfs", "selinuxfs",
              "sysfs",       "tmpfs",   "usbfs",  "bpf",       "binfmt_misc", "tracefs",    "efivarfs"}))
    return true;
  if (one_of(mount_path, {"/",
                          "/bin",
                          "/boot",
                          "/compat/linux/proc",
                          "/compat/linux/sys",
                          "/dev",
                          "/etc",
                          "/home",
                          "/lib",
                          "/lib64",
                          "/libexec",
                          "/live/cow",
                          "/live/image",
                          "/media",
                          "/mnt",
                          "/opt",
                          "/rescue",
                          "/root",
                          "/sbin",
                          "/srv",
                          "/tmp",
                          "/usr",
                          "/usr/X11R6",
                          "/usr/local",
                          "/usr/obj",
                          "/usr/ports",
                          "/usr/share",
                          "/usr/src",
                          "/var",
                          "/var/crash",
                          "/var/local",
                          "/var/log",
                          "/var/log/audit",
                          "/var/mail",
                          "/var/run",
                          "/var/tmp",
                          "/proc",
                          "/net",
                          "/sys",
                          "/run"}))
    return true;
  if (mount_path.starts_with("/dev/") || mount_path.starts_with("/proc/") || mount_path.starts_with("/sys/") ||
      mount_path.ends_with("/.gvfs"))
    return true;
  if (one_of(device, {"none", "sunrpc", "devpts", "nfsd", "/dev/loop", "/dev/vn"})) return true;
  return options.find("x-gvfs-notrash") != std::string_view::npos;
}

// True when the mount at `top` (mount id `where.mount` where known) takes a
// trash; a mount missing from the table takes none.
bool mount_takes_trash(const std::string &top, const Place &where) {
  auto table = os::read_file("/proc/self/mountinfo");
  if (!table) return false;
  std::optional<bool> verdict;
  size_t i = 0;
  while (i < table->size()) {
    size_t end = table->find('\n', i);
    if (end == std::string::npos) end = table->size();
    std::string_view line(table->data() + i, end - i);
    i = end + 1;
    // id parent major:minor root mount-point options [optional...] - type
    // source super-options
    std::vector<std::string_view> f;
    size_t k = 0;
    while (k < line.size()) {
      size_t sp = line.find(' ', k);
      if (sp == std::string_view::npos) sp = line.size();
      f.push_back(line.substr(k, sp - k));
      k = sp + 1;
    }
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 7 || dash + 2 >= f.size()) continue;
    const std::string mount_path = unescape_mount_field(f[4]);
    const bool same = where.has_mount ? f[0] == std::to_string(where.mount) : mount_path == top;
    if (!same) continue;
    std::string options(f[5]);
    if (dash + 3 < f.size()) options += "," + std::string(f[dash + 3]);
    verdict = !system_internal(f[dash + 1], mount_path, unescape_mount_field(f[dash + 2]), options);
  }
  return verdict.value_or(false);
}

// ---- the trash folders
// -----------------------------------------------------------

// The folder `name` inside `dir`, made when missing and opened without
// following a link; with `owner` it must belong to that user. `made` tells
// whether it exists or could be made (a failure to open it is the error).
struct SubFolder {
  bool made = false;
  os::Result<os::Fd> fd = std::unexpected(os::SysError{});
};

SubFolder sub_folder(int dir, const std::string &name, std::optional<uid_t> owner) {
  SubFolder out;
  auto mk = os::mkdir_at(dir, name, 0700);
  out.made = mk || mk.error().err == EEXIST;
  out.fd = os::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!out.fd) return out;
  auto st = os::fstat(out.fd->get());
  if (!st) out.fd = std::unexpected(st.error());
  else if (!S_ISDIR(st->st_mode) || (owner && st->st_uid != *owner)) out.fd = os::fail("openat", ENOTDIR);
  return out;
}

// The trash of the mount whose top folder is `top`: `.Trash/$uid` inside a
// sticky `.Trash` that is no link, else `.Trash-$uid`.
std::optional<os::Fd> top_trash(const std::string &top, std::string &trash_dir) {
  const uid_t uid = ::geteuid();
  const std::string id = std::to_string(uid);
  trash_dir = os::join_path(top, ".Trash-" + id);
  auto topfd = os::open(top, O_RDONLY | O_DIRECTORY);
  if (!topfd) return std::nullopt;
  if (auto shared = os::openat(topfd->get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) {
    auto st = os::fstat(shared->get());
    if (st && S_ISDIR(st->st_mode) && (st->st_mode & S_ISVTX) != 0)
      if (auto mine = sub_folder(shared->get(), id, uid).fd) {
        trash_dir = os::join_path(top, ".Trash/" + id);
        return std::move(*mine);
      }
  }
  auto own = sub_folder(topfd->get(), ".Trash-" + id, uid).fd;
  if (!own) return std::nullopt;
  return std::move(*own);
}

// GIO's and trash-cli's rule for a second entry of one name: "a.tar.gz"
// becomes "a.2.tar.gz", "notes" "notes.2".
std::string numbered(const std::string &name, int n) {
  if (n == 1) return name;
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  struct std::tm local {};
  char out[32];
  if (!::localtime_r(&now, &local) || std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &local) == 0)
    return "9999-12-31T23:59:59";
  return out;
}

}  // namespace

std::string escape_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::expected<void, TrashError> move_to_trash_at(int parent, const std::string &parent_path, const std::string &name) {
  const std::string path = os::join_path(parent_path, name);
  if (!os::is_single_component(name)) return std::unexpected(trash_file_failed(EBUSY, path));
  auto entry = os::stat_at(parent, name, false);
  if (!entry)
    return std::unexpected(
        failure(entry.error().err, "Error trashing file " + shown(path) + ": " + describe(entry.error().err)));
  // A folder is placed by itself (it may be a mount's top), anything else by
  // the folder holding it.
  const bool is_dir = S_ISDIR(entry->st_mode);
  auto where = is_dir ? place_of(parent, name.c_str(), AT_SYMLINK_NOFOLLOW) : place_of(parent, "", AT_EMPTY_PATH);
  if (!where) return std::unexpected(trash_file_failed(errno, path));

  std::string trash_dir, recorded;
  std::optional<os::Fd> trash;
  auto data_home = user_dirs::data_home();
  auto home_device = data_home ? device_on_the_way(*data_home + "/Trash") : std::nullopt;
  if (home_device && *home_device == where->dev) {
    trash_dir = *data_home + "/Trash";
    if (auto made = os::mkdirs(trash_dir, 0700); !made) {
      const int err = made.error().err == EEXIST ? ENOTDIR : made.error().err;
      return std::unexpected(
          failure(err, "Unable to create trash directory " + shown(trash_dir) + ": " + describe(err)));
    }
    auto fd = os::open(trash_dir, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(no_trash_folder(trash_dir, path));
    trash = std::move(*fd);
    recorded = path;
  } else {
    auto real_parent = real_path_of(parent);
    auto real = real_parent ? std::optional(is_dir ? os::join_path(*real_parent, name) : *real_parent) : std::nullopt;
    auto top = real ? top_folder(*real, *where) : std::nullopt;
    if (!top) return std::unexpected(failure(ENOTSUP, "Unable to find toplevel directory to trash " + shown(path)));
    if (!mount_takes_trash(*top, *where))
      return std::unexpected(failure(ENOTSUP, "Trashing on system internal mounts is not supported"));
    trash = top_trash(*top, trash_dir);
    if (!trash) return std::unexpected(no_trash_folder(trash_dir, path));
    // Relative to the mount's top, so the record holds wherever it is mounted.
    const std::string real_entry = os::join_path(*real_parent, name);
    std::string_view rel(real_entry);
    if (*top != "/") rel.remove_prefix(top->size());
    while (rel.starts_with('/')) rel.remove_prefix(1);
    recorded = std::string(rel);
  }

  // As the desktop does: folders that cannot be made are no trash; one
  // that exists but cannot be opened fails the step that needs it.
  auto info = sub_folder(trash->get(), "info", std::nullopt);
  auto files = sub_folder(trash->get(), "files", std::nullopt);
  if (!info.made || !files.made) return std::unexpected(no_trash_folder(trash_dir, path));
  if (!info.fd) {
    const int err = info.fd.error().err;
    return std::unexpected(
        failure(err, "Unable to create trashing info file for " + shown(path) + ": " + describe(err)));
  }
  if (!files.fd) return std::unexpected(trash_file_failed(files.fd.error().err, path));

  const std::string record = "[Trash Info]\nPath=" + escape_path(recorded) + "\nDeletionDate=" + deletion_date() + "\n";
  // The first free name, for the record and the entry alike; the entry
  // never replaces one already there (left without its record, say).
  for (int n = 1;; ++n) {
    const std::string trashed = numbered(name, n);
    const std::string info_name = trashed + ".trashinfo";
    auto fd = os::openat(info.fd->get(), info_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd && fd.error().err == EEXIST && n < 1000000) continue;
    os::Result<void> written = std::unexpected(fd ? os::SysError{} : fd.error());
    if (fd) {
      written = os::write_all(fd->get(), record);
      if (written) written = os::close(std::move(*fd));
    }
    if (!written) {
      if (fd) (void)os::unlink_at(info.fd->get(), info_name);
      const int err = written.error().err;
      return std::unexpected(
          failure(err, "Unable to create trashing info file for " + shown(path) + ": " + describe(err)));
    }
    auto moved = os::rename_noreplace(parent, name, files.fd->get(), trashed);
    if (moved) return {};
    (void)os::unlink_at(info.fd->get(), info_name);
    if (moved.error().err == EEXIST && n < 1000000) continue;
    return std::unexpected(trash_file_failed(moved.error().err, path));
  }
}

std::expected<void, TrashError> move_to_trash(const std::string &path) {
  const std::string full = absolute_lexical(path);
  auto dir = os::dir_part(full);
  if (!dir) return std::unexpected(trash_file_failed(EBUSY, full));
  auto parent = os::open(*dir, O_RDONLY | O_DIRECTORY);
  if (!parent)
    return std::unexpected(
        failure(parent.error().err, "Error trashing file " + shown(full) + ": " + describe(parent.error().err)));
  return move_to_trash_at(parent->get(), *dir, full.substr(dir->size() == 1 ? 1 : dir->size() + 1));
}

}  // namespace tw::trash
