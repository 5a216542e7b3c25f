// Text that holds a secret (a password): its bytes are wiped when it is
// dropped, and when it is moved from.
#pragma once

#include <string.h>

#include <string>
#include <string_view>
#include <utility>

namespace tw {

class WipedText {
 public:
  WipedText() = default;
  // Takes the text and wipes what the moved-from string kept of it (a
  // short string's bytes stay in place when it is moved).
  explicit WipedText(std::string&& text) : text_(std::move(text)) { wipe(text); }
  explicit WipedText(std::string_view text) : text_(text) {}
  WipedText(const WipedText& o) : text_(o.text_) {}
  WipedText(WipedText&& o) noexcept : text_(std::move(o.text_)) { wipe(o.text_); }
  WipedText& operator=(const WipedText&) = delete;
  WipedText& operator=(WipedText&&) = delete;
  ~WipedText() { wipe(text_); }

  const std::string& str() const { return text_; }
  bool operator==(const WipedText& o) const { return text_ == o.text_; }

 private:
  static void wipe(std::string& s) {
    ::explicit_bzero(s.data(), s.capacity());
    s.clear();
  }
  std::string text_;
};

}  // namespace tw
