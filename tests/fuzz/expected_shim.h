// std::expected for the fuzz build only. clang 14 (the compiler with
// libFuzzer here) cannot read libstdc++ 12's <expected>, whose contents
// need a newer concepts level than it reports; this header, included
// first on the command line, gives the project's sources the subset of
// std::expected they use, so they build unchanged. The product keeps g++
// and the real header.
#pragma once

#include <expected>  // under clang 14 only its guard: the body is skipped

#if !defined(__cpp_lib_expected)

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Carries an error on its way into an expected, whose constructors unwrap it with error(). The
// separate type is what tells an error from a value when both have the same type.
template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(const E& e) : e_(e) {}
  constexpr explicit unexpected(E&& e) : e_(std::move(e)) {}
  // Builds E in place from another type. The is_same_v test keeps this template from winning over
  // the copy constructor when the argument is a non-const unexpected.
  template <class G, class = enable_if_t<is_constructible_v<E, G&&> && !is_same_v<decay_t<G>, unexpected>>>
  constexpr explicit unexpected(G&& g) : e_(std::forward<G>(g)) {}
  constexpr const E& error() const& { return e_; }
  constexpr E& error() & { return e_; }
  // Chosen on a temporary or a moved object, so that the expected constructors taking
  // unexpected<G>&& move the error instead of copying it.
  constexpr E&& error() && { return std::move(e_); }
  friend constexpr bool operator==(const unexpected& a, const unexpected& b) { return a.e_ == b.e_; }

 private:
  E e_;
};
// Deduces by value, so arrays decay: unexpected("bad") becomes unexpected<const char*>, which an
// expected<int, string> can still take.
template <class E>
unexpected(E) -> unexpected<E>;

// Tag that selects building the error in place. The explicit constructor stops a bare {} from
// turning into the tag.
struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Owns its error, so a handler can read it after the expected that threw is gone.
template <class E>
class bad_expected_access : public exception {
 public:
  explicit bad_expected_access(E e) : e_(std::move(e)) {}
  const char* what() const noexcept override { return "bad expected access"; }
  const E& error() const& { return e_; }

 private:
  E e_;
};

// Value and error share one variant, told apart by index (0 value, 1 error) and not by type, so
// expected<string, string> works.
template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  // Starts with a value-initialized T, not an error: expected<int, E>() holds 0.
  constexpr expected() requires is_default_constructible_v<T> : v_(in_place_index<0>) {}
  // Implicit, so a function can return a plain T. The exclusions leave copies, errors and the
  // in_place tag to their own constructors, even if T could be built from them.
  template <class U = T,
            class = enable_if_t<is_constructible_v<T, U&&> && !is_same_v<decay_t<U>, expected> &&
                                !is_same_v<decay_t<U>, unexpected<E>> && !is_same_v<decay_t<U>, in_place_t>>>
  constexpr expected(U&& v) : v_(in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, std::move(u).error()) {}
  template <class... A>
  constexpr explicit expected(in_place_t, A&&... a) : v_(in_place_index<0>, std::forward<A>(a)...) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a) : v_(in_place_index<1>, std::forward<A>(a)...) {}
  // Both arms build a whole variant because the index must be chosen at run time. The source is
  // const, so its contents are copied even from a temporary.
  template <class U, class G, class = enable_if_t<!is_same_v<expected<U, G>, expected>>>
  constexpr expected(const expected<U, G>& o)
      : v_(o ? variant<T, E>(in_place_index<0>, *o) : variant<T, E>(in_place_index<1>, o.error())) {}

  // A variant left valueless by a throwing assignment has index variant_npos, so it counts as
  // having no value.
  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & { return check(), std::get<0>(v_); }
  constexpr const T& value() const& { return check(), std::get<0>(v_); }
  constexpr T&& value() && { return check(), std::get<0>(std::move(v_)); }
  // Unlike value(), this skips check(), but std::get still throws bad_variant_access when an error
  // is held.
  constexpr T& operator*() & { return std::get<0>(v_); }
  constexpr const T& operator*() const& { return std::get<0>(v_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() { return &std::get<0>(v_); }
  constexpr const T* operator->() const { return &std::get<0>(v_); }
  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  constexpr E&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  constexpr T value_or(U&& d) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(d));
  }
  template <class U>
  constexpr T value_or(U&& d) && {
    // Inside a && method *this is still an lvalue, so the value needs its own std::move.
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(d));
  }

  template <class U>
  friend constexpr bool operator==(const expected& a, const U& b) requires(!is_same_v<U, expected>) {
    return a.has_value() && *a == b;
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& b) {
    return !a.has_value() && a.error() == b.error();
  }
  friend constexpr bool operator==(const expected& a, const expected& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both sides hold the same alternative here, so neither std::get can throw.
    return a.has_value() ? *a == *b : a.error() == b.error();
  }

 private:
  constexpr void check() const {
    if (!has_value()) throw bad_expected_access<E>(std::get<1>(v_));
  }
  variant<T, E> v_;
};

// A variant cannot hold void, so a flag marks success and an E is present in both states. A
// successful result therefore needs a default-constructible E, and its error() returns that
// default instead of throwing.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() noexcept = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : has_(false), e_(u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : has_(false), e_(std::move(u).error()) {}
  constexpr explicit expected(in_place_t) noexcept {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a) : has_(false), e_(std::forward<A>(a)...) {}

  constexpr bool has_value() const noexcept { return has_; }
  constexpr explicit operator bool() const noexcept { return has_; }
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (!has_) throw bad_expected_access<E>(e_);
  }
  constexpr E& error() & { return e_; }
  constexpr const E& error() const& { return e_; }
  constexpr E&& error() && { return std::move(e_); }

  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& b) {
    return !a.has_ && a.e_ == b.error();
  }
  friend constexpr bool operator==(const expected& a, const expected& b) {
    if (a.has_ != b.has_) return false;
    // Two successes are equal without comparing e_.
    return a.has_ || a.e_ == b.e_;
  }

 private:
  bool has_ = true;
  E e_{};
};

}  // namespace std

#endif
