// Many texts in one buffer, each followed by a NUL: for the names of a
// large batch, where a string apiece costs an allocation, and reading them
// later a miss in the cache for each. A text taken from outside may hold a
// NUL of its own; `c_str` is for texts known to hold none (a name checked
// as one entry of a folder).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TextList {
 public:
  TextList() = default;
  explicit TextList(const std::vector<std::string>& texts) {
    size_t bytes = 0;
    for (const auto& t : texts) bytes += t.size();
    reserve(texts.size(), bytes);
    for (const auto& t : texts) push_back(t);
  }

  void reserve(size_t count, size_t bytes) {
    ends_.reserve(count);
    buf_.reserve(bytes + count);
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  size_t bytes() const { return buf_.size(); }

  void push_back(std::string_view s) {
    buf_.append(s);
    close_text();
  }
  // The next text is built in place: its bytes appended to `open_text()`,
  // then `close_text()` ends it.
  std::string& open_text() { return buf_; }
  void close_text() {
    buf_ += '\0';
    ends_.push_back(buf_.size());
  }

  std::string_view operator[](size_t i) const {
    const size_t b = begin_of(i);
    return {buf_.data() + b, ends_[i] - 1 - b};
  }
  const char* c_str(size_t i) const { return buf_.data() + begin_of(i); }

  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
  }
  bool operator==(const TextList&) const = default;

 private:
  size_t begin_of(size_t i) const { return i ? ends_[i - 1] : 0; }
  std::string buf_;
  std::vector<size_t> ends_;  // one past each text's NUL
};

}  // namespace tw
