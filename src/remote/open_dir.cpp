/*
 * Makes and opens a chain of private folders below the system's temporary folder and returns the
 * last one's path as text. open_base does the per-user level, and open_download_dir goes on
 * through "remote" to the connection's folder. Every level passes through private_subdir, which
 * works from the open descriptor of the folder above, so the parent that was checked is the one
 * used.
 */
#include "remote/open_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/os.h"
#include "support/record_io.h"

namespace tw::remote {

namespace {

std::string temp_root() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  // A relative path would change meaning with the working directory, so it is dropped for "/tmp"
  // as an error is.
  if (ec || p.empty() || !p.is_absolute()) return "/tmp";
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::unexpected<RemoteError> sys_fail(const os::SysError& e) { return remote_fail("io", os::error_text(e)); }

// Opens (creating with 0700 when missing) the folder `name` inside `dir`
// without following a link; it must be ours and closed to others.
RemoteResult<os::Fd> private_subdir(int dir, const std::string& name, const std::string& shown) {
  // A folder that already exists is the usual case after the first run; the checks below decide
  // whether it may be used.
  if (auto made = os::mkdir_at(dir, name, 0700); !made && made.error().err != EEXIST) return sys_fail(made.error());
  auto fd = os::open_dir_at(dir, name, false);
  if (!fd) return sys_fail(fd.error());
  // Asks the opened descriptor, not the name, so the folder checked is the one handed back even if
  // the name is changed meanwhile.
  auto st = os::fstat(fd->get());
  if (!st) return sys_fail(st.error());
  if (!S_ISDIR(st->st_mode) || st->st_uid != ::geteuid())
    return remote_fail("io", "temporary folder " + shown + " is not owned by this user");
  // Ours but opened up (by hand, or an old umask): close it again.
  if ((st->st_mode & 077) != 0)
    if (auto ok = os::fchmod(fd->get(), 0700); !ok) return sys_fail(ok.error());
  return std::move(*fd);
}

// The per-user folder, opened.
struct Base {
  // The path serves messages and results; the descriptor is what the next level is opened from.
  std::string path;
  os::Fd fd;
};

RemoteResult<Base> open_base() {
  std::string root = temp_root();
  // The same effective user id that private_subdir compares the owner with, so each user gets a
  // separate folder.
  std::string name = "tarnwick-" + std::to_string(::geteuid());
  auto rootfd = os::open_dir_at(AT_FDCWD, root, true);
  if (!rootfd) return sys_fail(rootfd.error());
  std::string path = os::join_path(root, name);
  auto fd = private_subdir(rootfd->get(), name, path);
  if (!fd) return std::unexpected(fd.error());
  return Base{path, std::move(*fd)};
}

}  // namespace

RemoteResult<std::string> private_temp_dir() {
  auto base = open_base();
  if (!base) return std::unexpected(base.error());
  return base->path;
}

RemoteResult<std::string> open_download_dir(std::string_view conn_name) {
  // The name must be a single path component, and it is checked before any folder is made.
  std::string name(conn_name);
  // "." and ".." would put the files of one connection beside another's.
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos || os::has_nul(name))
    return remote_fail("io", "connection name cannot name a folder: " + json::debug_string(name));
  auto base = open_base();
  if (!base) return std::unexpected(base.error());
  std::string remote_path = os::join_path(base->path, "remote");
  auto remote = private_subdir(base->fd.get(), "remote", remote_path);
  if (!remote) return std::unexpected(remote.error());
  std::string path = os::join_path(remote_path, name);
  auto conn = private_subdir(remote->get(), name, path);
  if (!conn) return std::unexpected(conn.error());
  return path;
}

}  // namespace tw::remote
