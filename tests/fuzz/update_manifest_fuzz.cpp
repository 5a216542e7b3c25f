// The release manifest and the signature file: any text gives a value or
// an error, and an accepted release names an http(s) address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http_fetch.h"
#include "platform/update/minisign.h"
#include "platform/update/self_update.h"
#include "platform/update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = tw::self_update::parse_manifest(text, tw::self_update::kTarget)) {
    if (!tw::http_fetch::check_url(release->url)) std::abort();
    if (!tw::semver::parse(release->version)) std::abort();
  }
  (void)tw::minisign::parse_signature(text);
  (void)tw::minisign::parse_public_key(text);
  (void)tw::semver::parse(text);
  return 0;
}
