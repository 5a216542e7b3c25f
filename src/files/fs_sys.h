// System-call helpers of the single-entry, transfer and template operations:
// metadata, exclusive renames, folder reading by descriptor, and file copies
// that never leave a half-written file behind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/dir_walk.h"
#include "support/os.h"

namespace tw::fs_sys {

// True when `name` names one entry inside its folder: not empty, not "."
// or "..", no "/" and no NUL.
inline bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !os::has_nul(name);
}

// Metadata of `path` relative to `dirfd`, following a final link or not.
os::Result<struct ::stat> stat_at(int dirfd, const std::string& path, bool follow);
inline os::Result<struct ::stat> lstat(const std::string& path) { return stat_at(AT_FDCWD, path, false); }
inline os::Result<struct ::stat> stat(const std::string& path) { return stat_at(AT_FDCWD, path, true); }

// The same directory entry's inode (a hard link or another spelling of one name).
inline bool same_inode(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// renameat2 with `flags`; 0 replaces an existing `to`.
os::Result<void> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags);

// Renames without replacing: RENAME_NOREPLACE, or, on a file system that
// lacks it, a plain rename once no entry is found at `to`.
os::Result<void> rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);

// The folder part of a system path, relative ones included: the text
// before its last "/" once trailing ones are dropped ("/" at the top), or
// none without a "/".
std::optional<std::string> dir_part(std::string_view path);

// A folder opened for reading its items.
os::Result<os::Fd> open_dir_at(int dirfd, const std::string& path, bool follow);

// The next item of `reader`, none at the end, or the read's error.
os::Result<std::optional<dir_walk::DirReader::Item>> next_item(dir_walk::DirReader& reader);

// A regular file opened for reading with its metadata. Anything else is
// refused without reading: EISDIR for a folder, ENOTSUP for a special
// file (opened without blocking, so a FIFO cannot hang the caller), ELOOP
// for a link when not following.
struct OpenFile {
  os::Fd fd;
  struct ::stat st {};
};
os::Result<OpenFile> open_regular(int dirfd, const std::string& path, bool follow);

// Copies the open regular file `in` to `to` inside `to_dir`, permission
// bits from `in`. Without `replace` the destination is created exclusively
// (EEXIST when taken, also by an entry that appeared a moment ago). With
// `replace` an existing entry other than a folder is replaced in one rename
// once the copy is complete; a folder fails with EISDIR. A failure removes
// the partial file this call made and never touches an entry that was there.
os::Result<void> copy_file_to(const OpenFile& in, int to_dir, const std::string& to, bool replace);

// Creates a link with the same target text as the link `from` in `from_dir`;
// `replace` as for `copy_file_to`.
os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace);

}  // namespace tw::fs_sys
