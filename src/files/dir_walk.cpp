/*
 * Reads a folder in batches filled by the kernel and fetches metadata relative to the open folder.
 * `DirReader` hands out names that point into its own buffer, `next_item` turns its failed item
 * into an error, and `stat_many` spreads `stat_at` calls over threads and returns once all have
 * finished.
 */
#include "files/dir_walk.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "support/os.h"
#include "support/text.h"

namespace tw::dir_walk {

namespace {
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
}  // namespace

std::optional<DirReader::Item> DirReader::next() {
  while (true) {
    if (pos_ >= len_) {
      if (done_) return std::nullopt;
      auto n = os::getdents(fd_, buf(), kBufSize);
      if (!n || *n == 0) {
        // Set on a failure as well as at the end, so a folder that fails yields its failed item
        // once and then none.
        done_ = true;
        if (!n) return Item{{}, DT_UNKNOWN, true};
        return std::nullopt;
      }
      len_ = *n;
      pos_ = 0;
    }
    auto* d = reinterpret_cast<const struct dirent64*>(buf() + pos_);
    pos_ += d->d_reclen;
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    return Item{name, d->d_type, false};
  }
}

bool stat_at(int dirfd, std::string_view name, struct statx& st, bool follow) {
  const int flags = follow ? AT_NO_AUTOMOUNT : kStatFlags;
  return os::statx_at(dirfd, name.data(), flags, kStatMask, st).has_value();
}

void stat_many(int dirfd, const std::vector<std::string>& names, std::vector<struct statx>& st, std::vector<char>& ok) {
  const size_t n = names.size();
  st.resize(n);
  // One char per name rather than packed bits, so threads can write neighbouring results without a
  // data race.
  ok.assign(n, 0);
  auto run = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) ok[i] = !names[i].empty() && stat_at(dirfd, names[i], st[i]);
  };
  // A thread pays off only past a few hundred reads.
  constexpr size_t kPerThread = 256;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // With 1000 names and four cores, 1000 / 256 gives 3 parts, a step of 334 and the ranges 0-333,
  // 334-667 and 668-999.
  const size_t parts = std::clamp<size_t>(n / kPerThread, 1, std::min<size_t>(cores, 4));
  std::vector<std::jthread> helpers;
  const size_t step = (n + parts - 1) / parts;
  for (size_t p = 1; p < parts; ++p) {
    const size_t from = std::min(n, p * step), to = std::min(n, (p + 1) * step);
    try {
      helpers.emplace_back(run, from, to);
    } catch (const std::system_error&) {
      run(from, to);  // no thread to be had: this one reads them
    }
  }
  run(0, std::min(n, step));
}

os::Result<std::optional<DirReader::Item>> next_item(DirReader& reader) {
  auto item = reader.next();
  // A failed item comes straight from the failed read: errno is still its own.
  if (item && item->failed) return os::fail("getdents64");
  return item;
}

void fold_into(std::string_view name, std::string& out) {
  out.resize(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // One byte outside ASCII discards the part folded so far, since the whole name has to go
      // through `to_lower`.
      out = text::to_lower(name);
      return;
    }
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

}  // namespace tw::dir_walk
