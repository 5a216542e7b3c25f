#include "support/json_value.h"

#include <locale.h>
#include <clocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "support/text.h"

namespace tw::json {

namespace {

// Containers open at once in a text: 127 nested ones are read, the 128th is refused. This bounds
// the recursion of the functions that walk nested values.
constexpr int kMaxDepth = 127;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Goes through the dump of a Value, so that messages and the writer spell a float just as the
// generic value does: 1.0 keeps its ".0" and reads back as a float.
std::string float_text(double f) {
  Value v = f;
  return v.dump();
}

}  // namespace

std::string debug_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else out += c;
    }
  }
  out += '"';
  return out;
}

// An integer too large for 64 bits is carried as a double with its digits kept in whole, so it is
// still reported as the integer that was written.
std::string describe(const Number& n) {
  switch (n.tag) {
    case Number::Tag::U64: return fmt::format("integer `{}`", n.u);
    case Number::Tag::I64: return fmt::format("integer `{}`", n.i);
    case Number::Tag::F64:
      if (!n.whole.empty()) return fmt::format("integer `{}`", n.whole);
      return fmt::format("floating point `{}`", float_text(n.f));
  }
  return {};
}

// Scalars are consumed to show their content, while arrays and objects are named from the peek
// alone. With a text source the error position thus lies after a scalar, but at the opening
// bracket of a container.
std::string Source::unexpected() {
  switch (peek()) {
    case Kind::Null: take_null(); return "null";
    case Kind::Bool: return take_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Number: return describe(take_number());
    case Kind::String: return "string " + debug_string(take_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return {};
}

void Source::invalid_type(std::string_view expected) {
  std::string what = unexpected();
  fail("invalid type: " + what + ", expected " + std::string(expected));
}

void skip(Source& s) { s.skip_value(); }

// ---- text source ---------------------------------------------------------------

std::string TextSource::position() const {
  if (!positions_) return {};
  // Position as the reader stands: the line, and the bytes consumed on it.
  size_t at = std::min(i_, s_.size());
  size_t line = 1, line_start = 0;
  for (size_t k = 0; k < at; ++k)
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  return fmt::format(" at line {} column {}", line, at - line_start);
}

// Moves the cursor just past the offending byte, so that the column counts that byte; at the end
// of the text it stays at the end. Callers index s_ right after a bounds check that ends here, so
// this must not return.
void TextSource::syntax(const char* what, size_t at) {
  i_ = std::min(at + 1, s_.size());
  fail(what);
}

void TextSource::ws() {
  while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
}

// The colon after a key is read only when the value is asked for: next_key sets the flag, and the
// first look at the value clears it. Later peeks at the same value then find nothing to do.
void TextSource::colon() {
  if (!colon_pending_) return;
  colon_pending_ = false;
  ws();
  if (i_ >= s_.size()) syntax("EOF while parsing an object", s_.size());
  if (s_[i_] != ':') syntax("expected `:`", i_);
  ++i_;
}

// Each take and begin method starts here, so a pending colon and white space are gone before i_ is
// used as the first byte of the value.
char TextSource::peek_char() {
  colon();
  ws();
  if (i_ >= s_.size()) {
    i_ = s_.size();
    fail("EOF while parsing a value");
  }
  return s_[i_];
}

// Decides by the first byte alone and leaves the value unread, so it may be repeated. Whether the
// rest of the word or number is right is found out by the take method.
Kind TextSource::peek() {
  char c = peek_char();
  switch (c) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
      syntax("expected value", i_);
  }
}

// The matching decrement is in next_element and next_key, where they meet the closing bracket; a
// container left before that still counts as open.
void TextSource::enter() {
  if (++depth_ > kMaxDepth) syntax("recursion limit exceeded", i_);
}

namespace {

// The bytes the writer would escape in `s`: one at a time, each where no
// valid UTF-8 sequence starts.
template <class F>
void for_each_invalid_byte(std::string_view s, F&& f) {
  // In the bytes 61 C3 28, the C3 lacks its continuation byte: f gets 1, and the scan goes on at
  // 2, so that a bad lead byte does not swallow the character after it.
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = text::utf8_sequence_length(s, i);
    if (len == 0) {
      f(i);
      ++i;
    } else {
      i += len;
    }
  }
}

// True when the escaped positions are exactly the bytes the writer would
// escape, so each text has one written form and no valid name reads as an
// escaped one.
// Past the run of plain ASCII at `i` (no quote, escape or control byte):
// the bulk of every name and path, checked a byte at a time without more.
size_t plain_ascii_end(std::string_view s, size_t i) { return text::plain_json_end(s, i); }

// The length of the unescaped character of a string's text at `i`, or the
// reason it cannot stand there (a control character, a byte not UTF-8).
std::variant<size_t, const char*> plain_char(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (c < 0x80) return size_t{1};
  size_t len = text::utf8_sequence_length(s, i);
  if (len == 0) return "invalid unicode code point";
  return len;
}

bool escapes_exactly(std::string_view s, const std::vector<size_t>& escaped) {
  size_t k = 0;
  bool same = true;
  for_each_invalid_byte(s, [&](size_t at) {
    if (k < escaped.size() && escaped[k] == at) ++k;
    else same = false;
  });
  return same && k == escaped.size();
}

}  // namespace

std::string TextSource::parse_string() {
  std::string out;
  parse_string_into(out);
  return out;
}

// Appends to what out already holds. Unescaped text is not copied byte by byte: run marks where
// the uncopied stretch begins, and it is appended whole at the next escape or at the closing
// quote.
void TextSource::parse_string_into(std::string& out) {
  // i_ at the opening quote
  ++i_;
  const size_t base = out.size();
  std::vector<size_t> escaped;  // where \udcXX bytes landed, from `base`
  size_t run = i_;
  // Reads four hex digits at the given position without moving i_; the caller advances. "00e9"
  // builds up 0, 0, 0xe, 0xe9.
  auto hex4 = [&](size_t at) -> uint32_t {
    if (at + 4 > s_.size()) syntax("EOF while parsing a string", s_.size());
    uint32_t v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      char h = s_[k];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<uint32_t>(h - 'A' + 10);
      else syntax("invalid escape", k);
    }
    return v;
  };
  while (true) {
    i_ = plain_ascii_end(s_, i_);
    if (i_ >= s_.size()) syntax("EOF while parsing a string", s_.size());
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      out.append(s_.substr(run, i_ - run));
      ++i_;
      // Only a string with byte escapes needs this check, since raw bytes that are not UTF-8 were
      // already refused on the way. Text present before the call is cut off, as the positions
      // count from base.
      if (!escaped.empty() && !escapes_exactly(std::string_view(out).substr(base), escaped))
        syntax("escaped bytes form valid UTF-8", i_ - 1);
      return;
    }
    // The character stays in the pending run, so only the cursor moves.
    if (c != '\\') {
      auto len = plain_char(s_, i_);
      if (auto* bad = std::get_if<const char*>(&len)) syntax(*bad, i_);
      i_ += std::get<size_t>(len);
      continue;
    }
    out.append(s_.substr(run, i_ - run));
    ++i_;
    if (i_ >= s_.size()) syntax("EOF while parsing a string", s_.size());
    char e = s_[i_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = hex4(i_);
        i_ += 4;
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
          // A name's byte that is not UTF-8, as the writer escapes it.
          escaped.push_back(out.size() - base);
          out += static_cast<char>(cp - 0xDC00);
          break;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("lone leading surrogate in hex escape", i_ - 1);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
            syntax("unexpected end of hex escape", std::min(i_, s_.size() - 1));
          // i_ is at the second backslash, so the digits start two further on, the last of them is
          // at i_ + 5, and the whole escape is six bytes long.
          uint32_t lo = hex4(i_ + 2);
          if (lo < 0xDC00 || lo > 0xDFFF) syntax("lone leading surrogate in hex escape", i_ + 5);
          i_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default: syntax("invalid escape", i_ - 1);
    }
    // The escape's own bytes must not be copied, so the next run starts after it.
    run = i_;
  }
}

void TextSource::skip_string() {
  // Checked as parse_string checks, without building the text; an escape
  // hands the whole string to parse_string, which knows their rules.
  const size_t start = i_;
  ++i_;
  while (true) {
    i_ = plain_ascii_end(s_, i_);
    if (i_ >= s_.size()) syntax("EOF while parsing a string", s_.size());
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return;
    }
    if (c == '\\') {
      // Back to the opening quote, where parse_string expects to start; its result is dropped and
      // only its checks matter.
      i_ = start;
      parse_string();
      return;
    }
    auto len = plain_char(s_, i_);
    if (auto* bad = std::get_if<const char*>(&len)) syntax(*bad, i_);
    i_ += std::get<size_t>(len);
  }
}

// Steps over the first byte as the opening quote without looking at it, so call this only after
// peek has returned Kind::String.
std::string TextSource::take_string() {
  peek_char();
  return parse_string();
}

void TextSource::take_string_into(std::string& out) {
  peek_char();
  parse_string_into(out);
}

// The first byte picks the word, and each byte is then compared: "tru" at the end of the text is
// an EOF error, "trux" fails at the x. What follows the word is left to the next call, which
// expects a comma, a closing bracket or the end.
bool TextSource::take_bool() {
  char c = peek_char();
  std::string_view word = c == 't' ? "true" : "false";
  for (size_t k = 0; k < word.size(); ++k) {
    if (i_ + k >= s_.size()) syntax("EOF while parsing a value", s_.size());
    if (s_[i_ + k] != word[k]) syntax("expected ident", i_ + k);
  }
  i_ += word.size();
  return c == 't';
}

void TextSource::take_null() {
  peek_char();
  std::string_view word = "null";
  for (size_t k = 0; k < word.size(); ++k) {
    if (i_ + k >= s_.size()) syntax("EOF while parsing a value", s_.size());
    if (s_[i_ + k] != word[k]) syntax("expected ident", i_ + k);
  }
  i_ += 4;
}

// Walks the JSON grammar first and converts the token afterwards, so forms that only the
// conversion would accept never reach it. The tag follows the spelling: 5 is U64, -5 is I64, and
// 5.0 or 5e0 is F64.
Number TextSource::take_number() {
  peek_char();
  size_t start = i_;
  bool neg = false;
  if (s_[i_] == '-') {
    neg = true;
    ++i_;
  }
  auto digit = [&](size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
  if (!digit(i_)) syntax(i_ >= s_.size() ? "EOF while parsing a value" : "invalid number", std::min(i_, s_.size()));
  // A leading zero stands alone: of "01" only the 0 is taken, and the 1 then fails as an
  // unexpected character after the value.
  if (s_[i_] == '0') ++i_;
  else
    while (digit(i_)) ++i_;
  bool is_float = false;
  if (i_ < s_.size() && s_[i_] == '.') {
    is_float = true;
    ++i_;
    if (!digit(i_)) syntax(i_ >= s_.size() ? "EOF while parsing a value" : "invalid number", std::min(i_, s_.size()));
    while (digit(i_)) ++i_;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (!digit(i_)) syntax(i_ >= s_.size() ? "EOF while parsing a value" : "invalid number", std::min(i_, s_.size()));
    while (digit(i_)) ++i_;
  }
  const std::string_view tok = s_.substr(start, i_ - start);
  Number n;
  // from_chars ignores the process locale, which the window sets at start-up
  // (a decimal comma would cut "1.5" to 1).
  if (!is_float) {
    // An integer that does not fit falls through to the double below: 18446744073709551616 is one
    // above the largest uint64_t and becomes an F64 with its digits in whole.
    const char* first = tok.data();
    const char* last = tok.data() + tok.size();
    if (!neg) {
      uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc{}) {
        n.tag = Number::Tag::U64;
        n.u = u;
        return n;
      }
    } else {
      int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        // "-0" is zero, as the value reader has it.
        if (v == 0) return n;
        n.tag = Number::Tag::I64;
        n.i = v;
        return n;
      }
    }
  }
  double f = 0;
  auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), f);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves `f` unset out of range; an underflow is still a
    // number (zero or nearly), only an overflow is refused.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a terminated string, hence the copy of the token. It turns 1e-400 into zero
    // or nearly so, and 1e400 into infinity, which the next check refuses. The locale object is
    // made once and kept.
    f = ::strtod_l(std::string(tok).c_str(), nullptr, c_locale);
  } else if (ec != std::errc{} || end != tok.data() + tok.size()) {
    syntax("invalid number", start);
  }
  if (!std::isfinite(f)) syntax("number out of range", i_ - 1);
  n.tag = Number::Tag::F64;
  n.f = f;
  if (!is_float) n.whole = tok;
  return n;
}

// Opens the bracket and pushes a first_ entry that next_element pops when it returns false, so
// keep calling it until then before reading on in the enclosing container.
void TextSource::begin_array() {
  peek_char();
  enter();
  ++i_;
  first_.push_back(true);
}

bool TextSource::next_element() {
  ws();
  if (i_ >= s_.size()) syntax("EOF while parsing a list", s_.size());
  // No comma is due before the first element. For "[1,2]" the calls return true at the 1, true
  // after the comma, and false at the bracket.
  if (first_.back()) {
    first_.back() = false;
    if (s_[i_] == ']') {
      ++i_;
      first_.pop_back();
      --depth_;
      return false;
    }
    return true;
  }
  if (s_[i_] == ']') {
    ++i_;
    first_.pop_back();
    --depth_;
    return false;
  }
  if (s_[i_] != ',') syntax("expected `,` or `]`", i_);
  ++i_;
  ws();
  // A text that ends after the comma still returns true here; reading the element then reports the
  // missing value.
  if (i_ < s_.size() && s_[i_] == ']') syntax("trailing comma", i_);
  return true;
}

void TextSource::begin_object() {
  peek_char();
  enter();
  ++i_;
  first_.push_back(true);
}

// Each key returned must be followed by reading or skipping its value. Otherwise the next call
// finds the colon where it expects a comma or the closing brace, and fails.
bool TextSource::next_key(std::string& key) {
  ws();
  if (i_ >= s_.size()) syntax("EOF while parsing an object", s_.size());
  bool first = first_.back();
  first_.back() = false;
  // Serves both an empty object and the end after a member; a brace right after a comma is caught
  // separately below.
  if (s_[i_] == '}') {
    ++i_;
    first_.pop_back();
    --depth_;
    return false;
  }
  if (!first) {
    if (s_[i_] != ',') syntax("expected `,` or `}`", i_);
    ++i_;
    ws();
    if (i_ >= s_.size()) syntax("EOF while parsing an object", s_.size());
    if (s_[i_] == '}') syntax("trailing comma", i_);
  }
  if (s_[i_] != '"') syntax("key must be a string", i_);
  key = parse_string();
  colon_pending_ = true;
  return true;
}

// Skipped text is checked as strictly as text that is read, so an error inside an ignored value
// still fails. The recursion is bounded because both begin methods count the depth.
void TextSource::skip_value() {
  switch (peek()) {
    case Kind::Null: take_null(); return;
    case Kind::Bool: take_bool(); return;
    case Kind::Number: take_number(); return;
    case Kind::String: skip_string(); return;
    case Kind::Array:
      begin_array();
      while (next_element()) skip_value();
      return;
    case Kind::Object: {
      begin_object();
      std::string key;
      while (next_key(key)) skip_value();
      return;
    }
  }
}

// To be called after the outermost value: white space may follow it, anything else is an error.
void TextSource::finish() {
  ws();
  if (i_ < s_.size()) syntax("trailing characters", i_);
}

// ---- value source ---------------------------------------------------------------

const Value& ValueSource::cur() {
  if (!next_) throw DecodeError{"invalid value state"};
  return *next_;
}

Kind ValueSource::peek() {
  const Value& v = cur();
  switch (v.type()) {
    case Value::value_t::null: return Kind::Null;
    case Value::value_t::boolean: return Kind::Bool;
    case Value::value_t::string: return Kind::String;
    case Value::value_t::array: return Kind::Array;
    case Value::value_t::object: return Kind::Object;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return Kind::Number;
    // The remaining value types have no JSON form and are reported as null.
    default: return Kind::Null;
  }
}

std::string ValueSource::take_string() {
  std::string s = cur().get<std::string>();
  next_ = nullptr;
  return s;
}

bool ValueSource::take_bool() {
  bool b = cur().get<bool>();
  next_ = nullptr;
  return b;
}

void ValueSource::take_null() { next_ = nullptr; }

Number ValueSource::take_number() {
  const Value& v = cur();
  Number n;
  // Unsigned is tested first because is_number_integer is true for unsigned values as well.
  if (v.is_number_unsigned()) {
    n.tag = Number::Tag::U64;
    n.u = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // A signed value that is not negative is handed out as U64, so that 5 set by code and 5 read
    // from text look the same to a decoder.
    if (i >= 0) {
      n.tag = Number::Tag::U64;
      n.u = static_cast<uint64_t>(i);
    } else {
      n.tag = Number::Tag::I64;
      n.i = i;
    }
  } else {
    n.tag = Number::Tag::F64;
    n.f = v.get<double>();
  }
  next_ = nullptr;
  return n;
}

void ValueSource::begin_array() {
  // A frame holds the container and the index of its next item. Nothing can be read until
  // next_element or next_key has set next_.
  stack_.push_back({&cur(), 0});
  next_ = nullptr;
}

bool ValueSource::next_element() {
  Frame& f = stack_.back();
  if (f.index >= f.v->size()) {
    stack_.pop_back();
    next_ = nullptr;
    return false;
  }
  next_ = &(*f.v)[f.index++];
  return true;
}

void ValueSource::begin_object() {
  stack_.push_back({&cur(), 0});
  next_ = nullptr;
}

bool ValueSource::next_key(std::string& key) {
  Frame& f = stack_.back();
  const auto& obj = f.v->get_ref<const Value::object_t&>();
  if (f.index >= obj.size()) {
    stack_.pop_back();
    next_ = nullptr;
    return false;
  }
  // Adding an index to begin() requires an object type with random-access iterators; a std::map
  // would not compile here.
  auto it = obj.begin() + static_cast<std::ptrdiff_t>(f.index++);
  key = it->first;
  next_ = &it->second;
  return true;
}

// Forgetting the pointer is enough, as the frame of the enclosing container has already moved on
// to the next item.
void ValueSource::skip_value() { next_ = nullptr; }

// ---- generic values ---------------------------------------------------------------

void Codec<Value>::read(Source& s, Value& v) {
  switch (s.peek()) {
    case Kind::Null:
      s.take_null();
      v = nullptr;
      return;
    case Kind::Bool: v = s.take_bool(); return;
    case Kind::String: v = s.take_string(); return;
    case Kind::Number: {
      Number n = s.take_number();
      if (n.tag == Number::Tag::U64) v = n.u;
      else if (n.tag == Number::Tag::I64) v = n.i;
      else v = n.f;
      return;
    }
    case Kind::Array: {
      v = Value::array();
      s.begin_array();
      while (s.next_element()) {
        Value item;
        read(s, item);
        v.push_back(std::move(item));
      }
      return;
    }
    case Kind::Object: {
      v = Value::object();
      s.begin_object();
      std::string key;
      while (s.next_key(key)) {
        Value item;
        read(s, item);
        // A repeated key overwrites the earlier value: {"a":1,"a":2} gives 2. Use repeats_a_key
        // where that must be noticed.
        v[key] = std::move(item);
      }
      return;
    }
  }
}

std::expected<Value, std::string> parse(std::string_view text) { return read<Value>(text); }

bool repeats_a_key(std::string_view text) {
  struct Walk {
    static bool value(TextSource& s) {
      switch (s.peek()) {
        case Kind::Array:
          s.begin_array();
          while (s.next_element())
            if (value(s)) return true;
          return false;
        case Kind::Object: {
          s.begin_object();
          std::vector<std::string> keys;
          std::string key;
          while (s.next_key(key)) {
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
            keys.push_back(key);
            if (value(s)) return true;
          }
          return false;
        }
        default: s.skip_value(); return false;
      }
    }
  };
  try {
    TextSource src(text);
    return Walk::value(src);
  } catch (const DecodeError&) {
    return false;
  }
}

// Splits an object into its keys and the unparsed text of each value, which is checked but not
// decoded. {"b":1,"a":[2, 3],"b":4} gives a with "[2, 3]", then b with "4".
std::expected<std::vector<Member>, std::string> members(std::string_view text) {
  return read_with(text, [&](Source& src) {
    auto& s = static_cast<TextSource&>(src);
    if (s.peek() != Kind::Object) s.invalid_type("a map");
    std::vector<Member> out;
    s.begin_object();
    std::string key;
    while (s.next_key(key)) {
      size_t start = s.value_start();
      s.skip_value();
      // The key is moved away; next_key assigns a new one before it is used again.
      out.push_back({std::move(key), text.substr(start, s.consumed() - start)});
    }
    // By key, and of a repeated key only the last.
    std::stable_sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<Member> last;
    last.reserve(out.size());
    // The stable sort left equal keys in text order, so the last of each group is the one whose
    // successor differs. Only out[i] is moved from, and the comparison looks forward, so it never
    // sees an emptied key.
    for (size_t i = 0; i < out.size(); ++i)
      if (i + 1 == out.size() || out[i + 1].key != out[i].key) last.push_back(std::move(out[i]));
    return last;
  });
}

// A binary search, so the list must be sorted by key as members returns it. The result points into
// that list, or is null when the key is absent.
const Member* find_member(const std::vector<Member>& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &*it : nullptr;
}

// ---- writer ---------------------------------------------------------------

void Writer::integer(int64_t v) {
  fmt::format_int t(v);
  out.append(t.data(), t.size());
}
void Writer::unsigned_integer(uint64_t v) {
  fmt::format_int t(v);
  out.append(t.data(), t.size());
}

// JSON has no spelling for infinity or NaN, so they are written as null and read back as null, not
// as a number.
void Writer::number(double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += float_text(v);
}

void Writer::string(std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII, the bulk of every name and path, is copied a run at a time.
    const size_t run = text::plain_json_end(s, i);
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Handled before the switch, which is for single ASCII bytes only. Valid sequences are copied
    // unescaped.
    if (c >= 0x80) {
      size_t len = text::utf8_sequence_length(s, i);
      if (len == 0) {
        // Not UTF-8 (a name on disk can be any bytes): the lone surrogate
        // U+DC00 + byte, which the reader turns back into the byte.
        fmt::format_to(std::back_inserter(out), "\\udc{:02x}", static_cast<unsigned>(c));
        ++i;
      } else {
        out.append(s.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The last branch copies a byte that needs no escape, so the loop moves on wherever the
        // run above happened to stop.
        if (c < 0x20) fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        else out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

// Strings, keys and floats take this class's own methods, at every depth. The library's dump would
// replace bytes that are not UTF-8, and a name holding such bytes could not be read back; it is
// left with the other scalars.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: string(v.get_ref<const std::string&>()); return;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        value(item);
      }
      out += ']';
      return;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        key(k);
        out += ':';
        value(item);
      }
      out += '}';
      return;
    }
    case Value::value_t::number_float: number(v.get<double>()); return;
    default: out += v.dump(-1, ' ', false, Value::error_handler_t::replace);
  }
}

std::string quote(std::string_view s) {
  Writer w;
  w.string(s);
  // Moved explicitly, as returning a member of a local object would otherwise copy the string.
  return std::move(w.out);
}

}  // namespace tw::json
