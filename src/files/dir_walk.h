// Pieces shared by the walks of the file layer (listing, search, sync
// scans): each folder read once in big batches, each entry's metadata read
// relative to the open folder, names lower-cased without the Unicode tables
// when they are ASCII.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/os.h"

namespace tw::dir_walk {

// Reads a folder's items in big batches straight from the kernel, skipping
// "." and "..".
class DirReader {
 public:
  struct Item {
    std::string_view name;  // empty with `failed`; NUL-terminated in the buffer
    unsigned char type = DT_UNKNOWN;
    bool failed = false;
  };

  explicit DirReader(int fd) : fd_(fd) {}

  // The next item, or none at the end. A failed read yields one failed item
  // and ends the folder. A name stays valid until the next call.
  std::optional<Item> next();

  // Starts over on another folder, keeping the buffer.
  void reset(int fd) {
    fd_ = fd;
    pos_ = len_ = 0;
    done_ = false;
  }

 private:
  static constexpr size_t kBufSize = 64 * 1024;
  char* buf() {
    if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kBufSize);
    return buf_.get();
  }
  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

// The entry's own metadata (links followed only with `follow`), relative
// to the open folder; `name` must be NUL-terminated (an item name of
// `DirReader`, or a string's).
bool stat_at(int dirfd, std::string_view name, struct statx& st, bool follow = false);

// Metadata reads of many names in one folder, spread over a few threads:
// each read waits in the kernel, and reads of one folder do not contend.
// `ok[i]` tells whether `st[i]` holds the metadata of `names[i]`; an empty
// name is skipped (not ok).
void stat_many(int dirfd, const std::vector<std::string>& names, std::vector<struct statx>& st, std::vector<char>& ok);

// The next item of `reader`, none at the end, or the read's error.
os::Result<std::optional<DirReader::Item>> next_item(DirReader& reader);

// Lower-cases a name read from the system into `out`: ASCII directly,
// anything else as text (invalid bytes as U+FFFD) in full Unicode case.
void fold_into(std::string_view name, std::string& out);

}  // namespace tw::dir_walk
