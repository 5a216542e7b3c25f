// Error propagation for std::expected: TRY(expr) yields the value of a
// successful result and returns its error from the enclosing function
// otherwise (a GCC statement expression), so bodies read as their happy path.
#pragma once

#include <expected>
#include <utility>

#define TRY(...)                                                              \
  ({                                                                          \
    auto&& tw_try_result_ = (__VA_ARGS__);                                    \
    if (!tw_try_result_) return std::unexpected(std::move(tw_try_result_).error()); \
    std::move(tw_try_result_).value();                                        \
  })
