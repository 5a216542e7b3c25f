#include "remote/remote.h"

namespace tw::remote {

namespace {
constexpr std::string_view kPrefixes[] = {"sftp://", "ftp://", "ftps://", "webdav://", "webdavs://"};
}

bool is_remote(std::string_view text) {
  for (auto p : kPrefixes)
    if (text.starts_with(p)) return true;
  return false;
}

}  // namespace tw::remote
