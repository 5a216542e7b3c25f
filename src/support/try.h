// Error propagation for std::expected: TRY(expr) yields the value of a
// successful result and returns its error from the enclosing function
// otherwise (a GCC statement expression), so bodies read as their happy path.
// Never inside a braced initialiser after other members: GCC does not destroy
// the members already built when the statement expression returns.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#define TRY(...)                                                                    \
  ({                                                                                \
    auto&& tw_try_result_ = (__VA_ARGS__);                                          \
    if (!tw_try_result_) return std::unexpected(std::move(tw_try_result_).error()); \
    std::move(tw_try_result_).value();                                              \
  })

namespace tw {

// The result with its error passed through `f` (the library's
// `transform_error`, which this standard library lacks).
template <class T, class E, class F>
auto map_error(std::expected<T, E> r, F&& f) -> std::expected<T, std::invoke_result_t<F, E>> {
  if (r) {
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*r);
  }
  return std::unexpected(f(std::move(r).error()));
}

}  // namespace tw
