// Multistatus replies, HTTP dates and percent coding from any bytes: no
// crash, no unbounded work; a date that reads is written back in the
// preferred form and reads the same; a path survives encoding and
// decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/http_date.h"
#include "remote/webdav_reply.h"
#include "support/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = tw::text::lossy(bytes);
  if (auto items = tw::webdav::read_multistatus(text)) {
    for (const auto& item : *items) {
      check(item.mtime >= 0);
      (void)tw::webdav::norm_path(tw::webdav::href_path(item.href));
      if (auto name = tw::webdav::href_name(item.href)) check(name->find('/') == std::string::npos);
    }
  }
  if (auto t = tw::http_date::parse(bytes)) {
    check(*t >= 0);
    auto again = tw::http_date::parse(tw::http_date::format(*t));
    check(again && *again == *t);
  }
  check(tw::webdav::decode(tw::webdav::encode_path(bytes)) == bytes);
  (void)tw::webdav::read_size(bytes);
  return 0;
}
