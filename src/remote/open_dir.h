// The local folder that remote files are downloaded to for opening.
#pragma once

#include <string>
#include <string_view>

#include "remote/remote.h"

namespace tw::remote {

// The system temporary folder, then "tarnwick-<uid>", "remote" and the
// connection name. The per-user folder is created with mode 0700 and used
// only while it is a real folder owned by this user that no one else may
// enter, so no other user can plant files or links in it. Fails with "io"
// and the system's text.
RemoteResult<std::string> open_download_dir(std::string_view conn_name);

// The per-user folder alone (created and checked the same way).
RemoteResult<std::string> private_temp_dir();

}  // namespace tw::remote
