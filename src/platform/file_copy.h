// Copying files: their contents between open descriptors fast (a reflink
// where the file system offers one, else copy_file_range in the kernel,
// else a read/write loop), and whole files and links to a new name that
// never leave a half-written file behind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_batch.h"
#include "support/os.h"

namespace tw::file_copy {

// Starts the write-back of a file written front to back, a step at a time
// as the bytes come, so that the flush before it has its name finds most
// of a large file on its way to the disk already.
class Writeback {
 public:
  static constexpr uint64_t kStep = uint64_t{64} << 20;
  explicit Writeback(int fd, uint64_t step = kStep) : fd_(fd), step_(step) {}
  // The first `upto` bytes are written (a smaller figure than before is ignored).
  void written(uint64_t upto);

 private:
  int fd_;
  uint64_t step_;
  uint64_t started_ = 0;
};

// Copies all of `in` (from offset 0) to `out` (from offset 0). `out` should
// be empty; on failure it may hold part of the data. The write-back of
// each 64 MiB starts as soon as it is copied, so a large file's flush
// overlaps its copy.
os::Result<uint64_t> copy_contents(int in, int out);
// The same with the metadata of `in` at hand; `out_dev`, the file system
// of `out` when known, spares asking it again for a reflink it refused.
os::Result<uint64_t> copy_contents(int in, const struct ::stat& st, int out, dev_t out_dev = 0);

// A new file of `batch` that is to be `name` in `dir`, holding the content,
// permission bits and times of the open regular file `in`; queued by the
// caller. `replace` as for `Batch::create`.
os::Result<file_batch::File> stage_copy(file_batch::Batch& batch, const os::OpenFile& in, const file_batch::Folder& dir,
                                        std::string name, bool replace);

// Copies the open regular file `in` to `to` inside `to_dir` with the
// permission bits and times of `in`, in a batch of its own: on the disk
// before it has its name, so `to` is never a partial file. Without
// `replace` an existing entry fails with EEXIST (also one that appears
// while the copy runs); with it, an existing entry other than a folder is
// replaced, and a folder fails with EISDIR. A failure leaves nothing of the
// copy and never touches an entry there.
os::Result<void> copy_file_to(const os::OpenFile& in, int to_dir, const std::string& to, bool replace);

// Gives the open file or folder `fd` the permission bits and times of
// `of`. A folder gets them once its contents are in: writing an entry
// changes its time, and read-only bits would refuse the entries. Without
// `bits`, the times only (the file was made with those bits already).
os::Result<void> keep_attributes(int fd, const struct ::stat& of, bool bits = true);

// Creates a link with the same target text and times as the link `from`
// in `from_dir`: made at its name at once when nothing is there (a link is
// whole from the start), else under a temporary name renamed over the
// entry; `replace` as for `copy_file_to`.
os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace);

}  // namespace tw::file_copy
