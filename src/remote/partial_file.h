// Receiving a remote file into a local folder through its partial name,
// for the back ends that fetch whole files (FTP, WebDAV).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "remote/remote.h"

namespace tw::remote {

// A target this process is writing, held from the first check to the
// final rename: a second transfer to the same target at the same time is
// refused rather than sharing the partial file. Released when dropped.
class TargetClaim {
 public:
  // None while another transfer of this process holds `key`.
  static std::optional<TargetClaim> take(std::string key);
  TargetClaim(TargetClaim&& o) noexcept : key_(std::move(o.key_)) { o.key_.clear(); }
  TargetClaim(const TargetClaim&) = delete;
  TargetClaim& operator=(const TargetClaim&) = delete;
  TargetClaim& operator=(TargetClaim&&) = delete;
  ~TargetClaim();

 private:
  explicit TargetClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// A name of this transfer alone beside `name`, for when the usual partial
// name is taken by a transfer of another process: "{name}.{tag}{suffix}",
// the name cut (at a character boundary) so that the whole stays within
// 255 bytes.
std::string unique_name(std::string_view name, std::string_view suffix = kPartialSuffix);

// Writes the file `name` into `local_dir` through "{name}.tw-partial",
// then moves it to its name, never over an entry that is there (with
// `replace`, over anything but a folder). Of two transfers to one target at once,
// in one process or two, the second fails with "destExists" without
// touching the first's partial file; a partial file left by a dead transfer
// is reused. `fetch` streams the bytes into the open partial file; its
// failure is the answer. An entry at the target (a link not followed)
// fails with "destExists" before anything is fetched; a partial file that
// cannot be made fails with "io" and "{create_verb} {partial}: {error}";
// the final move with the system's text alone. No partial file is left
// behind. The local target path on success.
struct Receive {
  std::string_view create_verb = "write";
  bool replace = false;
};
RemoteResult<std::string> receive_file(
    const std::string& local_dir, const std::string& name,
    const std::function<RemoteResult<void>(int fd, const std::string& partial_path)>& fetch,
    const Receive& how = {});

}  // namespace tw::remote
