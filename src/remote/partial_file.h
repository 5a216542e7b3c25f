// Receiving a remote file into a local folder through its partial name,
// for the back ends that fetch whole files (FTP, WebDAV).
#pragma once

#include <functional>
#include <string>

#include "remote/remote.h"

namespace tw::remote {

// Writes the file `name` into `local_dir` through "{name}.tw-partial",
// then moves it to its name, never over an entry that is there. `fetch`
// streams the bytes into the open partial file; its failure is the answer.
// The target already there fails with "destExists" before anything is
// fetched; a partial file that cannot be made fails with "io" and
// "write {partial}: {error}"; the final move with the system's text
// alone. No partial file is left behind. The local target path on success.
RemoteResult<std::string> receive_file(
    const std::string& local_dir, const std::string& name,
    const std::function<RemoteResult<void>(int fd, const std::string& partial_path)>& fetch);

}  // namespace tw::remote
