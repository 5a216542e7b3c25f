// One HTTP(S) GET with libcurl, for the update feed: http and https only
// (redirects too), no credentials in URLs, time-outs, a size cap, and a
// callback per received chunk. No verbose output, no cookies, no netrc.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::http_fetch {

struct Options {
  long connect_timeout_s = 15;
  long total_timeout_s = 0;  // 0: no overall limit
  // The transfer fails when it stays below `min_bytes_per_s` this long.
  long stall_timeout_s = 60;
  long min_bytes_per_s = 1;
  uint64_t max_bytes = 1 << 20;
  std::string accept = "*/*";
};

struct Response {
  long status = 0;
  std::string body;
};

// Called after each chunk with its length and the announced total length
// (none when the reply did not announce one).
using OnChunk = std::function<void(size_t chunk, std::optional<uint64_t> total)>;

// Accepts only absolute http:// and https:// addresses with a host and
// without user name or password.
std::expected<void, std::string> check_url(std::string_view url);

// Fetches `url`; any status is a response, a transfer failure an error.
// A body over `max_bytes` fails with "... larger than N bytes".
std::expected<Response, std::string> get(const std::string& url, const Options& opts, const OnChunk& on_chunk = {});

}  // namespace tw::http_fetch
