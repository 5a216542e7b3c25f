#include "files/fscore.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "support/text.h"

namespace tw {

std::string_view FsError::code() const {
  switch (kind) {
    case Kind::NotFound: return "notFound";
    case Kind::Permission: return "permission";
    case Kind::NameTooLong: return "nameTooLong";
    case Kind::InvalidPath: return "invalidPath";
    case Kind::NotADir: return "notADir";
    case Kind::Timeout: return "timeout";
    case Kind::DestExists: return "destExists";
    case Kind::IntoSelf: return "intoSelf";
    case Kind::Io: return "io";
  }
  return "io";
}

std::string FsError::text() const {
  switch (kind) {
    case Kind::NotFound: return "path not found";
    case Kind::Permission: return "access denied";
    case Kind::NameTooLong: return "file name too long or invalid";
    case Kind::InvalidPath: return "invalid path syntax";
    case Kind::NotADir: return "target is not a directory";
    case Kind::Timeout: return "directory read timed out";
    case Kind::DestExists: return "destination already exists";
    case Kind::IntoSelf: return "cannot transfer a directory into itself";
    case Kind::Io: return "io error: " + io;
  }
  return "io error: " + io;
}

namespace fscore {

FsError classify(int err) {
  using K = FsError::Kind;
  // Windows' numbers for file/path not found and name too long are tested by
  // number on every platform (so 3, no such process here, reads as not found).
  if (err == 2 || err == 3) return FsError::of(K::NotFound);
  if (err == 206) return FsError::of(K::NameTooLong);
  switch (err) {
    case ENOENT: return FsError::of(K::NotFound);
    case EACCES:
    case EPERM: return FsError::of(K::Permission);
    case ENOTDIR: return FsError::of(K::NotADir);
    case EINVAL: return FsError::of(K::InvalidPath);
    case ENAMETOOLONG: return FsError::of(K::NameTooLong);
    default: return FsError::make_io(os::error_text(err));
  }
}

namespace {

// The extended-length prefix is a Windows rule kept on Linux on purpose:
// stored records and the page may hold paths written with it, and they
// must get the same answers here as where they were made.
constexpr std::string_view kExtended = "\\\\?\\";
constexpr std::string_view kExtendedUnc = "\\\\?\\UNC\\";

}  // namespace

os::Result<std::string> canonicalize_fallback(const std::string& path) {
  auto first = os::realpath(path);
  if (first || first.error().err != ENOENT || path.starts_with(kExtended)) return first;
  return os::realpath(std::string(kExtended) + path);
}

std::string_view exact_or_trimmed(std::string_view path) {
  if (!path.empty() && !os::has_nul(path) && os::lstat(std::string(path))) return path;
  return text::trim(path);
}

std::expected<DirPaths, FsError> normalize_dir(std::string_view text) {
  std::string_view trimmed = exact_or_trimmed(text);
  if (trimmed.empty()) return std::unexpected(FsError::of(FsError::Kind::InvalidPath));
  auto canonical = canonicalize_fallback(std::string(trimmed));
  if (!canonical) return std::unexpected(classify(canonical.error()));
  if (auto st = os::stat(*canonical)) {
    if (S_ISDIR(st->st_mode)) {
      std::string display = strip_prefix_magic(*canonical);
      return DirPaths{std::move(*canonical), std::move(display)};
    }
    if (S_ISREG(st->st_mode)) return std::unexpected(FsError::of(FsError::Kind::NotADir));
  }
  return std::unexpected(FsError::of(FsError::Kind::NotFound));
}

std::string strip_prefix_magic(std::string_view path) {
  // Bytes that are not UTF-8 stay: the display path names its entry exactly
  // (the JSON writer escapes them reversibly).
  if (path.starts_with(kExtendedUnc)) return "\\\\" + std::string(path.substr(kExtendedUnc.size()));
  if (path.starts_with(kExtended)) path.remove_prefix(kExtended.size());
  return std::string(path);
}

std::string join_display(std::string_view folder, std::string_view name) {
  char sep = folder.starts_with('/') ? '/' : '\\';
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (!folder.ends_with(sep)) out += sep;
  out.append(name);
  return out;
}

std::optional<std::string> parent_of(std::string_view path) {
  if (path.starts_with('/')) {
    while (path.ends_with('/')) path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
  }
  // Every other text by the Windows rules, on Linux too: stored paths and
  // the page's paths of that form must keep their parents.
  while (path.ends_with('\\')) path.remove_suffix(1);
  if (path.size() < 3) return std::nullopt;
  size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return "\\";
  // A drive root ("C:" and its backslash) keeps the backslash.
  if (slash <= 2) return std::string(path.substr(0, slash)) + '\\';
  return std::string(path.substr(0, slash));
}

int64_t time_ms(int64_t sec, uint32_t nsec) {
  if (sec < 0) return 0;
  int64_t ms = 0;
  if (__builtin_mul_overflow(sec, int64_t{1000}, &ms) || __builtin_add_overflow(ms, nsec / 1000000, &ms))
    return INT64_MAX;
  return ms;
}

int64_t mtime_ms(const struct statx& st) {
  if (!(st.stx_mask & STATX_MTIME)) return 0;
  return time_ms(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
}

int64_t mtime_ms(const struct stat& st) {
  return time_ms(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

}  // namespace fscore
}  // namespace tw
