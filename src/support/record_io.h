// Records and their reading and writing: a record's fields, the codecs of
// each kind, the strict JSON reader into typed records and the compact
// writer, with the JSON value type only declared (code that builds or walks
// values includes support/json_value.h for its definition).
//
// One reader serves every stored file and every command record. It reads
// from two kinds of source: the text itself (strict RFC 8259, positions in
// errors, repeated keys visible) and an already parsed value (the command
// arguments, where a repeated key has kept its last value). Typed decoding
// is written once, against `Source`, so both give the same error texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/text_list.h"

namespace tw::json {

using Value = nlohmann::ordered_json;

enum class Kind { Null, Bool, Number, String, Array, Object };

// A number as the reader found it: an unsigned or signed integer when the
// text is whole and fits 64 bits, otherwise a double. A whole number beyond
// 64 bits also keeps its text, so that errors name it as written.
struct Number {
  enum class Tag { U64, I64, F64 } tag = Tag::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  std::string whole;  // only for a whole number too large for 64 bits (tag F64)
};

// Thrown inside the reader only; `read`/`from_value` turn it into a value.
struct DecodeError {
  std::string message;
};

// The pull interface typed decoders read from.
class Source {
 public:
  virtual ~Source() = default;
  virtual Kind peek() = 0;  // kind of the next value
  virtual std::string take_string() = 0;
  // The next string appended to `out` (one text of a list kept in one buffer).
  virtual void take_string_into(std::string& out) { out += take_string(); }
  // How many bytes of text are left to read, where the source knows (0 when not).
  virtual size_t bytes_left() const { return 0; }
  virtual bool take_bool() = 0;
  virtual void take_null() = 0;
  virtual Number take_number() = 0;
  virtual void begin_array() = 0;
  virtual bool next_element() = 0;  // false: the array ended (and was consumed)
  virtual void begin_object() = 0;
  virtual bool next_key(std::string& key) = 0;  // false: the object ended
  virtual void skip_value() = 0;
  // Fails with `message`, adding the position where the source has one.
  [[noreturn]] void fail(std::string message) { throw DecodeError{message + position()}; }
  virtual std::string position() const = 0;  // " at line L column C", or empty
  // Describes and consumes the next value for an "invalid type" message.
  std::string unexpected();
  [[noreturn]] void invalid_type(std::string_view expected);
};

std::string describe(const Number& n);

// ---- typed codecs -------------------------------------------------------

class Writer;

template <class T, class = void>
struct Codec;  // read(Source&, T&) and write(Writer&, const T&)

// Record description: `Record<T>` lists the fields in write order.
template <class C, class M>
struct Field {
  const char* key;
  M C::*member;
  bool required = false;
  const char* alias = nullptr;  // a second key for the same field
};

template <class T>
struct Record;  // static constexpr const char* name; static constexpr auto fields();

// The form of a value for the command manifest; support/json_shape.h
// defines the general ones.
template <class T, class = void>
struct Shape;  // static Value of(Value& records)

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::name)>> : std::true_type {};

class ListWriter;

class Writer {
 public:
  std::string out;
  // Where set, writes lists of records a way of its own (the window's
  // transport writes long ones as tables) and sees every key written from
  // data, a map's or a value's.
  ListWriter* lists = nullptr;
  void key(std::string_view k);
  // A long list is mostly alike: room for `rest` more items of `each`
  // characters and an eighth more saves growing the text again and again.
  static constexpr size_t kRoomAfter = 64;
  void room_for(size_t rest, size_t each) { out.reserve(out.size() + each * rest / 8 * 9 + 1); }
  void null() { out += "null"; }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void number(double v);
  void string(std::string_view s);
  void raw(std::string_view s) { out += s; }
  void value(const Value& v);
  template <class T>
  void write(const T& v) {
    Codec<T>::write(*this, v);
  }
};

// Quoted JSON string with the escapes of the state text. A byte that is not
// part of valid UTF-8 is written as the lone surrogate \udcXX (U+DC00 + the
// byte), and the reader turns exactly that form back into the byte, so names
// on disk of any bytes travel and are stored unchanged.
std::string quote(std::string_view s);
// Rust-like debug text of a string ("a\"b" with \n, \t and \u{..} escapes),
// for "invalid type: string ..." messages and debug-form log fields.
std::string debug_string(std::string_view s);

// ---- public entry points -------------------------------------------------

// Parses `text` as one value of any kind (nesting limit 127); a repeated
// key keeps its last value. Used for the command arguments and log lines.
std::expected<Value, std::string> parse(std::string_view text);

class TextSource;
class ValueSource;

template <class T>
std::expected<T, std::string> read(std::string_view text);
template <class T>
std::expected<T, std::string> from_value(const Value& v);
template <class T>
std::string write(const T& v) {
  Writer w;
  w.write(v);
  return std::move(w.out);
}

// Runs a custom decoder `f(Source&)` over an already parsed value.
template <class F>
auto decode_with(const Value& v, F&& f) -> std::expected<decltype(f(std::declval<Source&>())), std::string>;
// The same over text: one value, only blanks after it. Without `positions`
// the errors are worded as over the parsed value.
template <class F>
auto read_with(std::string_view text, F&& f, bool positions = true)
    -> std::expected<decltype(f(std::declval<Source&>())), std::string>;
// Whether some object in `text` (a checked value) holds a key twice.
bool repeats_a_key(std::string_view text);

// One member of an object, its value left as its text.
struct Member {
  std::string key;
  std::string_view text;
};
// The members of the object `text`, checked as `parse` checks it, sorted by
// key; a repeated key keeps its last value. Lets a reader decode one member
// straight from its text without building the others.
std::expected<std::vector<Member>, std::string> members(std::string_view text);
// The member `key` of `members`' result, or null.
const Member* find_member(const std::vector<Member>& members, std::string_view key);

// Skips the value at the source's position: whatever it is.
void skip(Source& src);

// ---- sources ---------------------------------------------------------------

class TextSource final : public Source {
 public:
  // `positions`: errors name the line and column (off where the text stands
  // in for a value already parsed, whose errors name none).
  explicit TextSource(std::string_view text, bool positions = true) : s_(text), positions_(positions) {}
  Kind peek() override;
  std::string take_string() override;
  void take_string_into(std::string& out) override;
  size_t bytes_left() const override { return s_.size() - i_; }
  bool take_bool() override;
  void take_null() override;
  Number take_number() override;
  void begin_array() override;
  bool next_element() override;
  void begin_object() override;
  bool next_key(std::string& key) override;
  void skip_value() override;
  std::string position() const override;
  void finish();  // only blanks may follow the value
  // Where the next value starts, and how far the reader has come.
  size_t value_start() {
    peek_char();
    return i_;
  }
  size_t consumed() const { return i_; }
  std::string_view text() const { return s_; }

 private:
  [[noreturn]] void syntax(const char* what, size_t at);
  void ws();
  char peek_char();
  std::string parse_string();
  void parse_string_into(std::string& out);
  void skip_string();
  void enter();
  void colon();
  std::string_view s_;
  bool positions_ = true;
  size_t i_ = 0;
  int depth_ = 0;
  bool colon_pending_ = false;
  // Per open container: whether its first element/member was read.
  std::vector<bool> first_;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& v) : next_(&v) {}
  Kind peek() override;
  std::string take_string() override;
  bool take_bool() override;
  void take_null() override;
  Number take_number() override;
  void begin_array() override;
  bool next_element() override;
  void begin_object() override;
  bool next_key(std::string& key) override;
  void skip_value() override;
  std::string position() const override { return {}; }

 private:
  struct Frame {
    const Value* v;
    size_t index;
  };
  const Value& cur();
  std::vector<Frame> stack_;
  const Value* next_ = nullptr;
};

template <class T>
std::expected<T, std::string> read(std::string_view text) {
  try {
    TextSource src(text);
    T v{};
    Codec<T>::read(src, v);
    src.finish();
    return v;
  } catch (DecodeError& e) {
    return std::unexpected(std::move(e.message));
  } catch (const std::exception& e) {  // a codec that misused the source: still a value
    return std::unexpected(std::string(e.what()));
  }
}

template <class T>
std::expected<T, std::string> from_value(const Value& val) {
  try {
    ValueSource src(val);
    T v{};
    Codec<T>::read(src, v);
    return v;
  } catch (DecodeError& e) {
    return std::unexpected(std::move(e.message));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

template <class F>
auto decode_with(const Value& val, F&& f) -> std::expected<decltype(f(std::declval<Source&>())), std::string> {
  try {
    ValueSource src(val);
    return f(src);
  } catch (DecodeError& e) {
    return std::unexpected(std::move(e.message));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

template <class F>
auto read_with(std::string_view text, F&& f, bool positions)
    -> std::expected<decltype(f(std::declval<Source&>())), std::string> {
  try {
    TextSource src(text, positions);
    auto v = f(src);
    src.finish();
    return v;
  } catch (DecodeError& e) {
    return std::unexpected(std::move(e.message));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// ---- lists of records for a writer of their own ------------------------------

// One field of a record, whatever the record, as a list writer sees it.
// The common kinds are read in place, so a list writer makes no call per
// cell for them; `write` is for the rest.
struct FieldView {
  enum class Kind { Flag, Text, Signed, Unsigned, Other };  // bool, std::string, int64_t, uint64_t, the rest
  const char* key;
  Kind kind;
  // The field's place in `row`, at the same distance from it in every row.
  const void* (*at)(const void* row);
  void (*write)(Writer& w, const void* row);  // every kind: the field's usual form
};

// A list of records: its rows and their fields.
struct RecordRows {
  const void* data;
  size_t size;
  size_t stride;
  std::span<const FieldView> fields;
  const void* row(size_t i) const { return static_cast<const char*>(data) + i * stride; }
  // Where field `f` sits from the start of a row, found once for all rows.
  ptrdiff_t offset(size_t f) const {
    return static_cast<const char*>(fields[f].at(data)) - static_cast<const char*>(data);
  }
};

// The `T` at `offset` from the start of `row`, read in place.
template <class T>
const T& field_at(const void* row, ptrdiff_t offset) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(row) + offset);
}

class ListWriter {
 public:
  virtual ~ListWriter() = default;
  // Writes `rows` and says true, or says false and the list goes out as usual.
  virtual bool write(Writer& w, const RecordRows& rows) = 0;
  // Sees each key written from data before it is written.
  virtual void key(std::string_view k) = 0;
};

inline void Writer::key(std::string_view k) {
  if (lists) lists->key(k);
  string(k);
}

// ---- scalar codecs -----------------------------------------------------------

template <>
struct Codec<std::string> {
  static constexpr const char* expected = "a string";
  static void read(Source& s, std::string& v) {
    if (s.peek() != Kind::String) s.invalid_type(expected);
    v = s.take_string();
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// Written only: a view owns nothing a reader could fill.
template <>
struct Codec<std::string_view> {
  static void write(Writer& w, std::string_view v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static void read(Source& s, bool& v) {
    if (s.peek() != Kind::Bool) s.invalid_type("a boolean");
    v = s.take_bool();
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class T>
constexpr const char* int_name() {
  if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else return "u64";
}

// Reads a whole number into T with the reader's range and type messages;
// `name` overrides the type's own name in messages ("usize" for counts).
template <class T>
T read_integer(Source& s, const char* name = int_name<T>()) {
  if (s.peek() != Kind::Number) s.invalid_type(name);
  Number n = s.take_number();
  auto out_of_range = [&]() { s.fail("invalid value: " + describe(n) + ", expected " + name); };
  if (n.tag == Number::Tag::F64) {
    if (!n.whole.empty()) out_of_range();
    s.fail("invalid type: " + describe(n) + ", expected " + name);
  }
  if constexpr (std::is_signed_v<T>) {
    if (n.tag == Number::Tag::U64) {
      if (n.u > static_cast<uint64_t>(std::numeric_limits<T>::max())) out_of_range();
      return static_cast<T>(n.u);
    }
    if (n.i < std::numeric_limits<T>::min()) out_of_range();
    return static_cast<T>(n.i);
  } else {
    if (n.tag == Number::Tag::I64) out_of_range();
    if (n.u > std::numeric_limits<T>::max()) out_of_range();
    return static_cast<T>(n.u);
  }
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void read(Source& s, T& v) { v = read_integer<T>(s); }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.integer(v);
    else w.unsigned_integer(v);
  }
};

template <>
struct Codec<double> {
  static void read(Source& s, double& v) {
    if (s.peek() != Kind::Number) s.invalid_type("f64");
    Number n = s.take_number();
    v = n.tag == Number::Tag::F64   ? n.f
        : n.tag == Number::Tag::U64 ? static_cast<double>(n.u)
                                    : static_cast<double>(n.i);
  }
  static void write(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<Value> {
  static void read(Source& s, Value& v);
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static void read(Source& s, std::optional<T>& v) {
    if (s.peek() == Kind::Null) {
      s.take_null();
      v.reset();
      return;
    }
    T inner{};
    Codec<T>::read(s, inner);
    v = std::move(inner);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void read(Source& s, std::vector<T>& v) {
    if (s.peek() != Kind::Array) s.invalid_type("a sequence");
    v.clear();
    s.begin_array();
    while (s.next_element()) Codec<T>::read(s, v.emplace_back());
  }
  static void write(Writer& w, const std::vector<T>& v) {
    if constexpr (is_record<T>::value)
      if (w.lists && w.lists->write(w, RecordRows{v.data(), v.size(), sizeof(T), Codec<T>::views()})) return;
    w.raw("[");
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) w.raw(",");
      const size_t start = w.out.size();
      Codec<T>::write(w, v[i]);
      if (i == 0 && v.size() >= Writer::kRoomAfter) w.room_for(v.size() - 1, w.out.size() - start + 1);
    }
    w.raw("]");
  }
};

// A list of strings read into one buffer, as a vector of strings reads.
template <>
struct Codec<TextList> {
  static void read(Source& s, TextList& v) {
    if (s.peek() != Kind::Array) s.invalid_type("a sequence");
    v = TextList();
    // Room for every text the rest could hold, at once: space never used
    // is never touched.
    const size_t left = s.bytes_left();
    v.reserve(left / 3, left);
    s.begin_array();
    while (s.next_element()) {
      if (s.peek() != Kind::String) s.invalid_type(Codec<std::string>::expected);
      s.take_string_into(v.open_text());
      v.close_text();
    }
  }
  static void write(Writer& w, const TextList& v) {
    w.raw("[");
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) w.raw(",");
      w.string(v[i]);
    }
    w.raw("]");
  }
};

// Maps: members in ascending byte order of the keys; a repeated key keeps
// the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void read(Source& s, std::map<std::string, T>& v) {
    if (s.peek() != Kind::Object) s.invalid_type("a map");
    v.clear();
    s.begin_object();
    std::string key;
    while (s.next_key(key)) {
      T item{};
      Codec<T>::read(s, item);
      v.insert_or_assign(key, std::move(item));
    }
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.raw("{");
    bool first = true;
    for (const auto& [k, item] : v) {
      if (!first) w.raw(",");
      first = false;
      w.key(k);
      w.raw(":");
      Codec<T>::write(w, item);
    }
    w.raw("}");
  }
};

// ---- record codec ---------------------------------------------------------------

template <class C, class M>
constexpr Field<C, M> field(const char* key, M C::*member) {
  return {key, member, false, nullptr};
}
template <class C, class M>
constexpr Field<C, M> required(const char* key, M C::*member) {
  return {key, member, true, nullptr};
}
template <class C, class M>
constexpr Field<C, M> aliased(const char* key, const char* alias, M C::*member) {
  return {key, member, false, alias};
}

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
  static constexpr auto fields = Record<T>::fields();
  static constexpr size_t N = std::tuple_size_v<decltype(fields)>;

  static std::string expected() { return std::string("struct ") + Record<T>::name; }

  static void read(Source& s, T& v) {
    v = T{};
    Kind k = s.peek();
    if (k == Kind::Object) read_object(s, v);
    else if (k == Kind::Array) read_array(s, v);
    else s.invalid_type(expected());
  }

  static void read_object(Source& s, T& v) {
    bool seen[N + 1] = {};
    s.begin_object();
    std::string key;
    while (s.next_key(key)) {
      bool known = false;
      for_each_index([&]<size_t I>() {
        if (known) return;
        const auto& f = std::get<I>(fields);
        if (key == f.key || (f.alias && key == f.alias)) {
          known = true;
          if (seen[I]) s.fail(std::string("duplicate field `") + f.key + "`");
          seen[I] = true;
          Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::read(s, v.*(f.member));
        }
      });
      if (!known) s.skip_value();
    }
    for_each_index([&]<size_t I>() {
      const auto& f = std::get<I>(fields);
      if (f.required && !seen[I]) s.fail(std::string("missing field `") + f.key + "`");
    });
  }

  static void read_array(Source& s, T& v) {
    s.begin_array();
    size_t count = 0;
    bool ended = false;
    for_each_index([&]<size_t I>() {
      if (ended) return;
      if (!s.next_element()) {
        ended = true;
        const auto& f = std::get<I>(fields);
        if (f.required || any_required_from<I>())
          s.fail("invalid length " + std::to_string(count) + ", expected " + expected() + " with " + std::to_string(N) +
                 " elements");
        return;
      }
      const auto& f = std::get<I>(fields);
      Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::read(s, v.*(f.member));
      ++count;
    });
    if (!ended && s.next_element()) surplus(s, count);
  }

  [[noreturn]] static void surplus(Source& s, size_t count) {
    // Count what is left so the message can say how long the array was.
    size_t total = count + 1;
    s.skip_value();
    while (s.next_element()) {
      s.skip_value();
      ++total;
    }
    s.fail("invalid length " + std::to_string(total) + ", expected " + std::to_string(N) + " elements in sequence");
  }

  template <size_t From>
  static constexpr bool any_required_from() {
    bool any = false;
    [&]<size_t... I>(std::index_sequence<I...>) { ((any = any || (I >= From && std::get<I>(fields).required)), ...); }
    (std::make_index_sequence<N>{});
    return any;
  }

  template <class F>
  static void for_each_index(F&& f) {
    [&]<size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(), ...); }
    (std::make_index_sequence<N>{});
  }

  static void write(Writer& w, const T& v) {
    w.raw("{");
    for_each_index([&]<size_t I>() {
      const auto& f = std::get<I>(fields);
      if constexpr (I > 0) w.raw(",");
      w.string(f.key);
      w.raw(":");
      Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::write(w, v.*(f.member));
    });
    w.raw("}");
  }

  template <size_t I>
  using member_t = std::remove_cvref_t<decltype(std::declval<const T&>().*(std::get<I>(fields).member))>;

  // The fields as a list writer sees them.
  static std::span<const FieldView> views() {
    static constexpr auto all = [] {
      std::array<FieldView, N> out{};
      [&]<size_t... I>(std::index_sequence<I...>) { ((out[I] = view<I>()), ...); }
      (std::make_index_sequence<N>{});
      return out;
    }();
    return all;
  }
  template <size_t I>
  static constexpr FieldView view() {
    using M = member_t<I>;
    using enum FieldView::Kind;
    constexpr FieldView::Kind kind = std::is_same_v<M, bool>          ? Flag
                                     : std::is_same_v<M, std::string> ? Text
                                     : std::is_same_v<M, int64_t>     ? Signed
                                     : std::is_same_v<M, uint64_t>    ? Unsigned
                                                                      : Other;
    return FieldView{std::get<I>(fields).key, kind, &field_of<I>, &write_field<I>};
  }
  template <size_t I>
  static const void* field_of(const void* row) {
    return &(static_cast<const T*>(row)->*(std::get<I>(fields).member));
  }
  template <size_t I>
  static void write_field(Writer& w, const void* row) {
    Codec<member_t<I>>::write(w, static_cast<const T*>(row)->*(std::get<I>(fields).member));
  }
};

// Enumerations written as one of their texts.
template <class E, size_t N>
E read_enum(Source& s, const std::array<const char*, N>& names, std::string_view expected_list) {
  if (s.peek() == Kind::String) {
    std::string t = s.take_string();
    for (size_t i = 0; i < N; ++i)
      if (t == names[i]) return static_cast<E>(i);
    s.fail("unknown variant `" + t + "`, expected " + std::string(expected_list));
  }
  if (s.peek() == Kind::Number) {
    Number n = s.take_number();
    if (n.tag == Number::Tag::U64 && n.u < N) return static_cast<E>(n.u);
    if (n.tag != Number::Tag::F64 || !n.whole.empty())
      s.fail("invalid value: " + describe(n) + ", expected variant index 0 <= i < " + std::to_string(N));
    s.fail("invalid type: " + describe(n) + ", expected variant identifier");
  }
  s.invalid_type("variant identifier");
}

}  // namespace tw::json

// Declares the record codec of TYPE with every field optional and
// defaulted, keys equal to the member names, in write order.
#define TW_JSON_FIELD_(T, m) ::tw::json::field(#m, &T::m)
#define TW_JSON_EXPAND_(x) x
#define TW_JSON_F1_(T, a) TW_JSON_FIELD_(T, a)
#define TW_JSON_F2_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F1_(T, __VA_ARGS__))
#define TW_JSON_F3_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F2_(T, __VA_ARGS__))
#define TW_JSON_F4_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F3_(T, __VA_ARGS__))
#define TW_JSON_F5_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F4_(T, __VA_ARGS__))
#define TW_JSON_F6_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F5_(T, __VA_ARGS__))
#define TW_JSON_F7_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F6_(T, __VA_ARGS__))
#define TW_JSON_F8_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F7_(T, __VA_ARGS__))
#define TW_JSON_F9_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F8_(T, __VA_ARGS__))
#define TW_JSON_F10_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F9_(T, __VA_ARGS__))
#define TW_JSON_F11_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F10_(T, __VA_ARGS__))
#define TW_JSON_F12_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F11_(T, __VA_ARGS__))
#define TW_JSON_F13_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F12_(T, __VA_ARGS__))
#define TW_JSON_F14_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F13_(T, __VA_ARGS__))
#define TW_JSON_F15_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F14_(T, __VA_ARGS__))
#define TW_JSON_F16_(T, a, ...) TW_JSON_FIELD_(T, a), TW_JSON_EXPAND_(TW_JSON_F15_(T, __VA_ARGS__))
#define TW_JSON_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) N
#define TW_JSON_FIELDS_(T, ...)                                                                                    \
  TW_JSON_EXPAND_(TW_JSON_PICK_(__VA_ARGS__, TW_JSON_F16_, TW_JSON_F15_, TW_JSON_F14_, TW_JSON_F13_, TW_JSON_F12_, \
                                TW_JSON_F11_, TW_JSON_F10_, TW_JSON_F9_, TW_JSON_F8_, TW_JSON_F7_, TW_JSON_F6_,    \
                                TW_JSON_F5_, TW_JSON_F4_, TW_JSON_F3_, TW_JSON_F2_, TW_JSON_F1_)(T, __VA_ARGS__))

#define TW_JSON_RECORD(TYPE, ...)                                                                  \
  template <>                                                                                      \
  struct tw::json::Record<TYPE> {                                                                  \
    static constexpr const char* name = #TYPE;                                                     \
    static constexpr auto fields() { return std::make_tuple(TW_JSON_FIELDS_(TYPE, __VA_ARGS__)); } \
  }

// The same with an explicit list of field descriptors (for required keys,
// aliases or keys that differ from member names) and an explicit name.
#define TW_JSON_RECORD_AS(TYPE, NAME, ...)                                  \
  template <>                                                               \
  struct tw::json::Record<TYPE> {                                           \
    static constexpr const char* name = NAME;                               \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); } \
  }
