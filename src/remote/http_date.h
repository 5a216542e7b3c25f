// HTTP dates in the three forms HTTP/1.1 accepts (RFC 9110, 5.6.7):
// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and
// "Sun Nov  6 08:49:37 1994". Strict: the weekday must match the date, and
// only real dates from 1970 to 9999 read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::http_date {

// Seconds since 1970-01-01 UTC; none for any other text.
std::optional<int64_t> parse(std::string_view text);

// The preferred form ("Sun, 06 Nov 1994 08:49:37 GMT") of a time from 1970
// to 9999.
std::string format(int64_t seconds);

}  // namespace tw::http_date
