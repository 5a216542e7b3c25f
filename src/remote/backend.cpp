/*
 * Gives every back end one way to find a parent address, and looks up the shared back ends by kind
 * or as a list.
 */
#include "remote/backend.h"

namespace tw {

RemoteResult<std::string> RemoteBackend::parent(std::string_view uri) const {
  auto p = remote::parent_uri(uri);
  if (!p) return remote_fail("invalidPath", "no parent for " + std::string(uri));
  return std::move(*p);
}

RemoteResult<std::shared_ptr<const RemoteBackend>> RemoteBackends::backend_for(std::string_view kind) const {
  // Must test kind just as the slot choice below does: "FTP" selects the sftp slot, so an empty
  // one is reported as "sftp".
  const char* chosen = kind == "webdav" ? "webdav" : kind == "ftp" ? "ftp" : "sftp";
  const auto& slot = kind == "webdav" ? webdav : kind == "ftp" ? ftp : sftp;
  if (!slot) return remote_fail("unsupported", std::string("no back end for kind: ") + chosen);
  return slot;
}

std::vector<std::shared_ptr<const RemoteBackend>> RemoteBackends::all() const {
  std::vector<std::shared_ptr<const RemoteBackend>> out;
  for (const auto* s : {&sftp, &ftp, &webdav})
    if (*s) out.push_back(*s);
  return out;
}

}  // namespace tw
