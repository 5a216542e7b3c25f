// Copying files: their contents between open descriptors fast (a reflink
// where the file system offers one, else copy_file_range in the kernel,
// else a read/write loop), and whole files and links to a new name that
// never leave a half-written file behind.
#pragma once

#include <cstdint>
#include <string>

#include "support/os.h"

namespace tw::file_copy {

// Copies all of `in` (from offset 0) to `out` (from offset 0). `out` should
// be empty; on failure it may hold part of the data.
os::Result<uint64_t> copy_contents(int in, int out);

// Copies the open regular file `in` to `to` inside `to_dir` with the
// permission bits and times of `in`. The copy is written under a temporary name beside `to`
// and renamed into place once complete, so `to` is never a partial file.
// Without `replace` an existing entry fails with EEXIST (also one that
// appears while the copy runs); with it, an existing entry other than a
// folder is replaced in that rename, and a folder fails with EISDIR. A
// failure removes the temporary file and never touches an entry there.
os::Result<void> copy_file_to(const os::OpenFile& in, int to_dir, const std::string& to, bool replace);

// Gives the open file or folder `fd` the permission bits and times of
// `of`. A folder gets them once its contents are in: writing an entry
// changes its time, and read-only bits would refuse the entries.
os::Result<void> keep_attributes(int fd, const struct ::stat& of);

// Creates a link with the same target text and times as the link `from`
// in `from_dir`, in the same way: whole or not at all, `replace` as for
// `copy_file_to`.
os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace);

}  // namespace tw::file_copy
