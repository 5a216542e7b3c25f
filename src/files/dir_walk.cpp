#include "files/dir_walk.h"

#include "support/text.h"

namespace tw::dir_walk {

namespace {
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
}  // namespace

std::optional<DirReader::Item> DirReader::next() {
  while (true) {
    if (pos_ >= len_) {
      if (done_) return std::nullopt;
      ssize_t n = ::getdents64(fd_, buf(), kBufSize);
      if (n <= 0) {
        done_ = true;
        if (n < 0) return Item{{}, DT_UNKNOWN, true};
        return std::nullopt;
      }
      len_ = static_cast<size_t>(n);
      pos_ = 0;
    }
    auto* d = reinterpret_cast<const struct dirent64*>(buf() + pos_);
    pos_ += d->d_reclen;
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    return Item{name, d->d_type, false};
  }
}

bool stat_at(int dirfd, std::string_view name, struct statx& st) {
  return ::statx(dirfd, name.data(), kStatFlags, kStatMask, &st) == 0;
}

void fold_into(std::string_view name, std::string& out) {
  out.resize(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = text::to_lower(text::lossy(name));
      return;
    }
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

}  // namespace tw::dir_walk
