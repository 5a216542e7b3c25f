// Fast copying of file contents between open descriptors: a reflink where
// the file system offers one, else copy_file_range in the kernel, else a
// read/write loop.
#pragma once

#include <cstdint>

#include "support/os.h"

namespace tw::file_copy {

// Copies all of `in` (from offset 0) to `out` (from offset 0). `out` should
// be empty; on failure it may hold part of the data.
os::Result<uint64_t> copy_contents(int in, int out);

}  // namespace tw::file_copy
