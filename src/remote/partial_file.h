// Receiving a remote file into a local folder through its partial name,
// for the back ends that fetch whole files (FTP, WebDAV).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// ---- uploads ------------------------------------------------------------------------------

// The partial names of one upload, of it alone on any server:
// "{name}.{tag}.tw-partial" while its bytes go in and
// "{name}.{tag}-d.tw-partial" once they are all there, where the tag
// "{boot}-{pidns}-{pid}-{start}-{n}" (hex) names this machine's current
// boot, this process's PID namespace (containers on one boot number their
// processes apart), this process with its start time, and a counter. A name too long for 255
// bytes is cut at a character boundary and "~{hash of the whole name}"
// takes the place of the rest. Counts as in flight while it lives.
class SendName {
 public:
  explicit SendName(std::string_view name);
  SendName(const SendName&) = delete;
  SendName& operator=(const SendName&) = delete;
  ~SendName();
  const std::string& partial() const { return partial_; }
  const std::string& done() const { return done_; }

 private:
  uint64_t n_ = 0;
  std::string partial_, done_;
};

// One entry of the destination folder as a back end lists it.
struct FolderRow {
  std::string name;
  int64_t mtime_ms = 0;  // 0 when the server gave none
};

// True when `row` is the partial file of an upload of `target` that is
// over: one of this process that is no longer in flight; one of another
// process of this boot and PID namespace that is gone; any other (another
// machine's or namespace's, an older form, the plain partial name) only
// when it is older than ten times `limit` (at least an hour) by the
// server's own clock, read from `server_now_ms` (0: unknown, never over).
bool partial_is_stale(const FolderRow& row, std::string_view target, int64_t server_now_ms,
                      std::chrono::milliseconds limit);

// The steps of a back end that finish an upload, on file names inside the
// destination folder. `rename` never replaces where the server allows it.
class SendSteps {
 public:
  virtual RemoteResult<std::vector<FolderRow>> list() = 0;
  virtual RemoteResult<void> rename(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& name) = 0;  // failures ignored
  virtual bool expired() const = 0;
  // Moves the complete file (under `send.done()`) to its name: the back
  // end's own final move with its checks.
  virtual RemoteResult<void> finish() = 0;

 protected:
  ~SendSteps() = default;
};

// Settles a complete upload of `target` that sits under `send.partial()`:
// it is renamed to `send.done()`, the folder is read, every stale partial
// file of the target is removed, and of several uploads of the target that
// are complete at once the one with the least tag goes on while the
// others answer `taken` (uploads still writing are not waited for). So on
// a server with no exclusive create and a rename that replaces, two
// uploads never both answer ok. Without `replace` an entry at the target
// answers `taken` too. On any failure after the first rename the file under
// `send.done()` is removed; `timeout` once `steps.expired()`.
RemoteResult<void> settle_upload(SendSteps& steps, const SendName& send, std::string_view target, bool replace,
                                 std::chrono::milliseconds limit, const RemoteError& taken, const RemoteError& timeout);

// ---- downloads ----------------------------------------------------------------------------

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
// What a download has written starts on its way to the disk a step of
// this many bytes at a time (file_copy::Writeback), overlapping the flush
// before the file has its name with the transfer.
inline constexpr uint64_t kWritebackStep = uint64_t{16} << 20;

struct Receive {
  std::string_view create_verb = "write";
  bool replace = false;
};
RemoteResult<std::string> receive_file(
    const std::string& local_dir, const std::string& name,
    const std::function<RemoteResult<void>(int fd, const std::string& partial_path)>& fetch, const Receive& how = {});

}  // namespace tw::remote
