// Multistatus replies, HTTP dates and percent coding from any bytes: no
// crash, no unbounded work; a reply read in pieces (their size from the
// first byte) reads exactly as the whole reply, and hands on each
// response once; a date that reads is written back in the preferred form
// and reads the same; a path survives encoding and decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "remote/http_date.h"
#include "remote/webdav_reply.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = tw::webdav::read_multistatus(bytes);
  if (whole) {
    for (const auto& item : *whole) {
      check(item.mtime >= 0);
      (void)tw::webdav::norm_path(tw::webdav::href_path(item.href));
      if (auto name = tw::webdav::href_name(item.href)) check(name->find('/') == std::string::npos);
    }
  }
  const size_t piece = size ? 1 + data[0] % 97 : 1;
  std::vector<tw::webdav::DavItem> settled;
  tw::webdav::MultistatusReader reader([&](const tw::webdav::DavItem& item) { settled.push_back(item); });
  for (size_t i = 0; i < size; i += piece) reader.feed(bytes.substr(i, piece));
  auto pieces = reader.finish();
  check(pieces.has_value() == whole.has_value());
  if (whole) check(*pieces == *whole && settled == *whole);
  else check(pieces.error().kind == whole.error().kind && pieces.error().text == whole.error().text);
  if (auto t = tw::http_date::parse(bytes)) {
    check(*t >= 0);
    auto again = tw::http_date::parse(tw::http_date::format(*t));
    check(again && *again == *t);
  }
  check(tw::webdav::decode(tw::webdav::encode_path(bytes)) == bytes);
  (void)tw::webdav::read_size(bytes);
  return 0;
}
