#include "files/fs_ops.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/trash.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::fscore {

namespace {

using K = FsError::Kind;

std::unexpected<FsError> fail(K k) { return std::unexpected(FsError::of(k)); }
std::unexpected<FsError> fail(const os::SysError& e) { return std::unexpected(classify(e)); }

}  // namespace

std::expected<TextHead, FsError> read_text_head(std::string_view path) {
  std::string p(exact_or_trimmed(path));
  if (os::has_nul(p)) return fail(K::InvalidPath);
  // The type is known before opening, so a device is never opened at all.
  auto st = os::stat(p);
  if (!st) return fail(st.error());
  if (S_ISDIR(st->st_mode)) return std::unexpected(classify(EISDIR));
  if (!S_ISREG(st->st_mode)) return std::unexpected(FsError::make_io("not a regular file"));
  auto file = os::open_regular(AT_FDCWD, p, true);
  if (!file) {
    if (file.error().err == ENOTSUP) return std::unexpected(FsError::make_io("not a regular file"));
    return fail(file.error());
  }

  auto buf = std::make_unique_for_overwrite<char[]>(kPreviewBytes);
  size_t len = 0;
  TextHead out;
  while (true) {
    if (len == kPreviewBytes) {
      out.truncated = true;
      break;
    }
    size_t want = std::min(kPreviewRead, kPreviewBytes - len);
    auto n = os::read(file->fd.get(), buf.get() + len, want);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    len += *n;
  }
  std::string_view bytes(buf.get(), len);
  out.binary = bytes.find('\0') != std::string_view::npos;
  out.text = text::lossy(bytes);
  return out;
}

std::expected<std::string, FsError> rename_entry(std::string_view parent, std::string_view old_name,
                                                 std::string_view new_name) {
  std::string_view name = text::trim(new_name);
  if (!os::is_single_component(name) || name.find_first_of("\\:") != std::string_view::npos)
    return fail(K::InvalidPath);
  DirPaths dir = TRY(normalize_dir(parent));
  // The old name is used as given, but it must also name an entry of this
  // folder: "", "." or "a/b" would reach the folder itself or another one.
  if (!os::is_single_component(old_name)) return fail(K::InvalidPath);

  const std::string src = os::join_path(dir.canonical, old_name);
  auto src_entry = os::lstat(src);
  if (!os::stat(src) || !src_entry) return fail(K::NotFound);
  const std::string dst = os::join_path(dir.canonical, name);

  // A change of letter case only may find the source itself at the target
  // (a file system that ignores case); any other entry there is kept.
  bool case_only = old_name.size() == name.size() && text::iequals_ascii(old_name, name);
  bool same_file = false;
  if (auto dst_entry = os::lstat(dst)) {
    if (!case_only || !os::same_inode(*src_entry, *dst_entry)) return fail(K::DestExists);
    same_file = true;
  }
  auto moved =
      same_file ? os::rename_at(AT_FDCWD, src, AT_FDCWD, dst) : os::rename_noreplace(AT_FDCWD, src, AT_FDCWD, dst);
  if (!moved) {
    if (moved.error().err == EEXIST) return fail(K::DestExists);
    return fail(moved.error());
  }
  std::string to(name);
  log::info("tarnwick::fscore", "rename entry", {{"parent", dir.display}, {"from", text::lossy(old_name)}, {"to", to}});
  return join_display(dir.display, to);
}

std::expected<void, FsError> trash_delete(std::string_view path) {
  // A path holding a NUL has no readable metadata either: not found.
  std::string p(exact_or_trimmed(path));
  if (!os::stat(p)) return fail(K::NotFound);
  auto r = trash::move_to_trash(p);
  if (!r) return std::unexpected(FsError::make_io(std::move(r.error().message)));
  return {};
}

std::expected<OpenResult, FsError> open_path(std::string_view path, bool /*reveal*/) {
  std::string p(path);
  if (os::has_nul(p)) return fail(K::InvalidPath);
  if (auto st = os::stat(p); !st) return fail(st.error());
  return std::unexpected(FsError::make_io(std::string(kOpenUnsupported)));
}

std::expected<void, FsError> open_url(std::string_view url) {
  std::string_view u = text::trim(url);
  bool accepted = false;
  for (std::string_view scheme : {"http://", "https://", "mailto:"})
    if (u.starts_with(scheme) && u.size() > scheme.size()) accepted = true;
  if (!accepted) return fail(K::InvalidPath);
  return std::unexpected(FsError::make_io(std::string(kOpenUnsupported)));
}

}  // namespace tw::fscore
