#include "remote/partial_file.h"

#include <fcntl.h>

#include <optional>

#include "support/os.h"
#include "support/text.h"

namespace tw::remote {

RemoteResult<std::string> receive_file(
    const std::string& local_dir, const std::string& name,
    const std::function<RemoteResult<void>(int fd, const std::string& partial_path)>& fetch) {
  const std::string target = os::join_path(local_dir, name);
  if (os::lstat(target)) return remote_fail("destExists", text::lossy(target));
  const std::string partial = partial_name(name);
  const std::string partial_path = text::lossy(os::join_path(local_dir, partial));

  std::optional<RemoteError> failure;
  bool fetching = false;
  auto fill = [&](int fd) -> os::Result<void> {
    fetching = true;
    if (auto got = fetch(fd, partial_path); !got) {
      failure = got.error();
      return os::fail("fetch", EIO);
    }
    return {};
  };
  os::Beside how;
  how.temp = partial;
  how.fixed = true;
  how.no_replace = true;
  auto written = os::write_beside(AT_FDCWD, target, how, fill);
  if (!written) {
    if (failure) return std::unexpected(*failure);
    if (!fetching) return remote_fail("io", "write " + partial_path + ": " + os::error_text(written.error()));
    // Something took the name while the file came in: it stays as it is.
    if (written.error().err == EEXIST) return remote_fail("destExists", text::lossy(target));
    return remote_fail("io", os::error_text(written.error()));
  }
  return target;  // as on disk: the JSON writer carries any bytes
}

}  // namespace tw::remote
