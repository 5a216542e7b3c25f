// Remote addresses and the saved-connection record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.h"

namespace tw {

// One saved connection; its password lives in the credential store, never here.
struct RemoteConn {
  std::string id;
  std::string name;
  std::string kind = "sftp";
  std::string host;
  uint16_t port = 22;
  std::string username;
  std::string auth = "password";
  std::string keyPath;
  std::string knownHostKey;
  bool operator==(const RemoteConn&) const = default;
};
TW_JSON_RECORD(RemoteConn, id, name, kind, host, port, username, auth, keyPath, knownHostKey);

namespace remote {

// True when the text begins with one of the remote prefixes, compared byte
// for byte ("sftp://", "ftp://", "ftps://", "webdav://", "webdavs://").
bool is_remote(std::string_view text);

}  // namespace remote
}  // namespace tw
