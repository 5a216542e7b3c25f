// Batch rename's rules: their JSON forms (object and array, and their
// shapes) and the rule engine that turns a name into its new name.
#include "files/rename_batch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "support/json_shape.h"
#include "support/json_value.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

// ---- JSON forms ---------------------------------------------------------------

namespace {

constexpr std::array<const char*, 2> kPositions{"prefix", "suffix"};
constexpr std::array<const char*, 3> kModes{"lower", "upper", "capitalize"};
constexpr std::array<const char*, 3> kScopes{"stem", "ext", "all"};
constexpr std::array<const char*, 4> kStatuses{"ok", "unchanged", "conflict", "invalid"};
// A kind's position here is its number everywhere below: read_kind returns it, read_kind_fields
// switches on it, rule_shape is called with it, and the writer uses the variant's index() to pick
// the text. The order must therefore match the order of the alternatives in RenameRule's variant.
constexpr std::array<const char*, 4> kKinds{"replace", "insert", "number", "case"};

// The fields of each kind, in the order of the array form.
template <class T>
constexpr auto fields_of();
template <>
constexpr auto fields_of<RenameRule::Replace>() {
  using R = RenameRule::Replace;
  // The order is the array form's order, so the required fields come first: read_elements lets
  // only trailing fields be left out. Moving an entry changes what stored arrays mean.
  return std::make_tuple(
      json::required("find", &R::find), json::required("replacement", &R::replacement), json::field("regex", &R::regex),
      json::aliased("case_sensitive", "caseSensitive", &R::case_sensitive), json::field("scope", &R::scope));
}
template <>
constexpr auto fields_of<RenameRule::Insert>() {
  using R = RenameRule::Insert;
  return std::make_tuple(json::field("position", &R::position), json::field("text", &R::text));
}
template <>
constexpr auto fields_of<RenameRule::Number>() {
  using R = RenameRule::Number;
  return std::make_tuple(json::field("position", &R::position), json::field("start", &R::start),
                         json::field("step", &R::step), json::field("pad", &R::pad), json::field("sep", &R::sep));
}
template <>
constexpr auto fields_of<RenameRule::Case>() {
  using R = RenameRule::Case;
  return std::make_tuple(json::required("mode", &R::mode), json::field("scope", &R::scope));
}

// The kind as read_elements names it when an array is too short.
template <class T>
constexpr const char* variant_name();
template <>
constexpr const char* variant_name<RenameRule::Replace>() {
  return "RenameRule::Replace";
}
template <>
constexpr const char* variant_name<RenameRule::Insert>() {
  return "RenameRule::Insert";
}
template <>
constexpr const char* variant_name<RenameRule::Number>() {
  return "RenameRule::Number";
}
template <>
constexpr const char* variant_name<RenameRule::Case>() {
  return "RenameRule::Case";
}

// Calls f<0>() to f<N-1>() in order. The index has to be a template argument because the fields of
// a tuple differ in type. A return inside f ends that one step, not the whole walk, so callers
// that want to stop keep a flag of their own.
template <size_t N, class F>
void for_each_index(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(), ...); }
  (std::make_index_sequence<N>{});
}

template <class T>
constexpr size_t field_count() {
  return std::tuple_size_v<decltype(fields_of<T>())>;
}

// Whether a field at position From or later is required, that is, whether an array may end just
// before From. For Replace it is true at 1 (replacement is still to come) and false at 2.
template <class T, size_t From>
constexpr bool any_required_from() {
  constexpr auto fields = fields_of<T>();
  bool any = false;
  for_each_index<field_count<T>()>([&]<size_t I>() { any = any || (I >= From && std::get<I>(fields).required); });
  return any;
}

// A buffered member: its text where the rule is read from text (a parsed
// value holds a whole number beyond 64 bits only as a double), else its value.
struct Buffered {
  std::string key;
  json::Value value;
  // A view into the source's own text, so it is good only while that source lives. No JSON value
  // has an empty text, so empty means that `value` holds the member instead.
  std::string_view text;
};
using Members = std::vector<Buffered>;

// Decodes a buffered value; its error becomes the source's failure.
template <class M>
M decode_member(json::Source& s, const Buffered& member, M (*reader)(json::Source&) = nullptr) {
  // Without a reader of its own, the member is decoded by the codec of its type; the kind passes
  // read_kind, as its texts map to a plain number.
  auto read = [reader](json::Source& src) {
    if (reader) return reader(src);
    M m{};
    json::Codec<M>::read(src, m);
    return m;
  };
  auto r = member.text.empty() ? json::decode_with(member.value, read) : json::read_with(member.text, read, false);
  // fail() is relied on not to return: after an error there is no value in r to move out.
  if (!r) s.fail(r.error());
  return std::move(*r);
}

// The object form: every member that names a field of the kind, in order;
// the others are ignored. The case switch's two keys are one field.
template <class T>
T read_members(json::Source& s, const Members& members) {
  constexpr auto fields = fields_of<T>();
  constexpr size_t N = field_count<T>();
  T v{};
  // Indexed by field, not by key, so "case_sensitive" followed by "caseSensitive" in one object is
  // reported as a duplicate just like the same key twice.
  bool seen[N] = {};
  for (const auto& member : members) {
    const std::string& key = member.key;
    for_each_index<N>([&]<size_t I>() {
      const auto& f = std::get<I>(fields);
      if (key != f.key && !(f.alias && key == f.alias)) return;
      if (seen[I]) s.fail(std::string("duplicate field `") + f.key + "`");
      seen[I] = true;
      using M = std::remove_cvref_t<decltype(v.*(f.member))>;
      v.*(f.member) = decode_member<M>(s, member);
    });
  }
  // Can be checked only after the last member, as members come in any order. An optional field
  // that was absent keeps the default from T v{}.
  for_each_index<N>([&]<size_t I>() {
    const auto& f = std::get<I>(fields);
    if (f.required && !seen[I]) s.fail(std::string("missing field `") + f.key + "`");
  });
  return v;
}

// The array form after its kind: the fields in order, trailing ones optional.
template <class T>
T read_elements(json::Source& s) {
  constexpr auto fields = fields_of<T>();
  constexpr size_t N = field_count<T>();
  T v{};
  size_t count = 0;
  // Once the source has reported the array's end it must not be asked for another element, so the
  // remaining steps of the walk do nothing and their fields keep their defaults.
  bool ended = false;
  for_each_index<N>([&]<size_t I>() {
    if (ended) return;
    if (!s.next_element()) {
      ended = true;
      // `count` leaves out the kind. ["replace","a"] ends at I = 1 with the replacement still
      // required, and fails with length 1 where 5 elements are expected; ["replace","a","b"] ends
      // at I = 2 and is accepted.
      if (any_required_from<T, I>())
        s.fail(
            fmt::format("invalid length {}, expected struct variant {} with {} elements", count, variant_name<T>(), N));
      return;
    }
    const auto& f = std::get<I>(fields);
    json::Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::read(s, v.*(f.member));
    ++count;
  });
  // With all N fields read, the array's end is still to be consumed. Extra elements are skipped
  // and counted first, so that the message gives the full length: ["case","lower","stem",1] has N
  // = 2 and reports 3.
  if (!ended && s.next_element()) {
    size_t total = count + 1;
    s.skip_value();
    while (s.next_element()) {
      s.skip_value();
      ++total;
    }
    s.fail(fmt::format("invalid length {}, expected {} elements in sequence", total, N));
  }
  return v;
}

// Each field starts with a comma because the caller has already written the "kind" member. Fields
// at their default are written too.
template <class T>
void write_fields(json::Writer& w, const T& v) {
  constexpr auto fields = fields_of<T>();
  for_each_index<field_count<T>()>([&]<size_t I>() {
    const auto& f = std::get<I>(fields);
    w.raw(",");
    w.string(f.key);
    w.raw(":");
    w.write(v.*(f.member));
  });
}

// Turns the run-time kind into a type: `read` is a lambda with a template parameter, which lets
// the object and the array form share this switch. The default is kind 3, the last that read_kind
// can give.
RenameRule read_kind_fields(size_t kind, auto&& read) {
  switch (kind) {
    case 0: return RenameRule{read.template operator()<RenameRule::Replace>()};
    case 1: return RenameRule{read.template operator()<RenameRule::Insert>()};
    case 2: return RenameRule{read.template operator()<RenameRule::Number>()};
    default: return RenameRule{read.template operator()<RenameRule::Case>()};
  }
}

// The texts as an unknown text's message lists them: "`a` or `b`", or
// "one of `a`, `b`, `c`"; made once per list.
template <const auto& names>
const std::string& variant_list() {
  // The list is a template argument, so each array has its own function and its own static text,
  // and the returned reference stays good for the program's run.
  static const std::string list = [] {
    auto quoted = [](const char* n) { return "`" + std::string(n) + "`"; };
    if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + quoted(names[i]);
    return out;
  }();
  return list;
}

size_t read_kind(json::Source& s) { return json::read_enum<size_t>(s, kKinds, variant_list<kKinds>()); }

// Each enumeration's texts, in the order of its values.
constexpr const auto& texts_of(RulePosition) { return kPositions; }
constexpr const auto& texts_of(CaseMode) { return kModes; }
constexpr const auto& texts_of(RuleScope) { return kScopes; }
constexpr const auto& texts_of(PlanStatus) { return kStatuses; }

}  // namespace

template <class E>
void EnumCodec<E>::read(json::Source& s, E& v) {
  // E{} serves only to choose the texts_of overload; its value is not looked at.
  v = json::read_enum<E>(s, texts_of(E{}), variant_list<texts_of(E{})>());
}
template <class E>
void EnumCodec<E>::write(json::Writer& w, E v) {
  w.string(texts_of(v)[static_cast<size_t>(v)]);
}
// The template bodies are in this source file, so other files can link only to the instantiations
// named here. A further enumeration needs its line here, its line for EnumShape below and a
// texts_of overload.
template struct EnumCodec<RulePosition>;
template struct EnumCodec<CaseMode>;
template struct EnumCodec<RuleScope>;
template struct EnumCodec<PlanStatus>;

template <class E>
json::Value EnumShape<E>::of(json::Value&) {
  return json::enum_shape(texts_of(E{}));
}
template struct EnumShape<RulePosition>;
template struct EnumShape<CaseMode>;
template struct EnumShape<RuleScope>;
template struct EnumShape<PlanStatus>;

namespace {
// One kind's record: the "kind" tag with its one text, then the kind's fields.
template <class T>
json::Value rule_shape(const std::string& name, size_t kind, json::Value& records) {
  // `records` is shared by all shapes being described: the first use of a kind adds its record
  // under `name`, and later uses only refer to it by that name.
  if (!records.contains(name)) {
    json::Value tag = json::Value::object();
    tag["key"] = "kind";
    tag["required"] = true;
    tag["type"] = json::enum_shape(std::array<const char*, 1>{kKinds[kind]});
    json::Value list = json::Value::array();
    list.push_back(std::move(tag));
    // The comma fold appends the fields in fields_of's order, after the tag, which matches the
    // order of the array form.
    std::apply([&](const auto&... f) { (list.push_back(json::field_shape(f, records)), ...); }, fields_of<T>());
    records[name] = std::move(list);
  }
  return json::form("record", json::Value(name));
}
}  // namespace

json::Value json::Shape<RenameRule>::of(Value& r) {
  Value kinds = Value::array();
  kinds.push_back(rule_shape<RenameRule::Replace>("ReplaceRule", 0, r));
  kinds.push_back(rule_shape<RenameRule::Insert>("InsertRule", 1, r));
  kinds.push_back(rule_shape<RenameRule::Number>("NumberRule", 2, r));
  kinds.push_back(rule_shape<RenameRule::Case>("CaseRule", 3, r));
  return form("oneOf", std::move(kinds));
}

void json::Codec<RenameRule>::read(Source& s, RenameRule& v) {
  Kind k = s.peek();
  if (k == Kind::Array) {
    s.begin_array();
    // In the array form the kind has to be the first element, as it decides how the following ones
    // are read. That is why this form can be read straight through while the object form must
    // buffer.
    if (!s.next_element()) s.fail("missing field `kind`");
    size_t kind = read_kind(s);
    v = read_kind_fields(kind, [&]<class T>() { return read_elements<T>(s); });
    return;
  }
  if (k != Kind::Object) s.invalid_type("internally tagged enum RenameRule");
  // The kind may come after the fields it governs: buffer the members first.
  Members members;
  std::optional<size_t> kind;
  // Null when the source is not text, for instance an already parsed value; the members are then
  // buffered as values.
  auto* text = dynamic_cast<TextSource*>(&s);
  s.begin_object();
  std::string key;
  while (s.next_key(key)) {
    Buffered m{std::move(key), Value(), {}};
    if (text) {
      // The start is taken before the value is skipped; what has been consumed after the skip,
      // less the start, is the length of the value's text.
      const size_t start = text->value_start();
      text->skip_value();
      m.text = text->text().substr(start, text->consumed() - start);
    } else {
      Codec<Value>::read(s, m.value);
    }
    // The kind is decoded at once and kept out of `members`, so read_members sees only candidate
    // fields. Unknown keys are buffered as well and ignored there, since they can't be told apart
    // before the kind is known.
    if (m.key == "kind") {
      if (kind) s.fail("duplicate field `kind`");
      kind = decode_member<size_t>(s, m, read_kind);
      continue;
    }
    members.push_back(std::move(m));
  }
  if (!kind) s.fail("missing field `kind`");
  v = read_kind_fields(*kind, [&]<class T>() { return read_members<T>(s, members); });
}

void json::Codec<RenameRule>::write(Writer& w, const RenameRule& v) {
  w.raw("{\"kind\":");
  w.string(kKinds[v.rule.index()]);
  std::visit([&](const auto& r) { write_fields(w, r); }, v.rule);
  w.raw("}");
}

}  // namespace tw

namespace tw::rename_batch {

namespace {

OpError bad_rule(std::string message) { return OpError{std::move(message), "badRule"}; }

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// A group name may hold letters beyond ASCII; only a braced reference can
// name such a group.
bool is_braced_name_byte(char c) { return is_word(c) || static_cast<unsigned char>(c) >= 0x80; }

// Splits a replacement into literal runs and group references: "$$" is one
// "$", "$name" takes the longest run of ASCII word characters, "${name}"
// stops at the brace; a reference to no group contributes nothing, and a
// "$" that starts no reference stays.
std::vector<ReplacementPiece> prepare_replacement(std::string_view rep, const re2::RE2& re) {
  std::vector<ReplacementPiece> pieces;
  // Collects literal text, across "$$" and stray "$" too, until a reference that names a real
  // group flushes it as one piece.
  std::string lit;
  // A reference made of digits alone is a group number, with 0 the whole match; anything else is
  // looked up as a name. "$1a" therefore asks for a group named "1a", and "${1}a" is the way to
  // put an "a" after group 1.
  auto reference = [&](std::string_view ref) {
    int group = -1;
    bool digits = true;
    for (char c : ref) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      uint64_t n = 0;
      for (char c : ref) {
        n = n * 10 + static_cast<uint64_t>(c - '0');
        // Stopping as soon as the number passes the group count keeps a long run of digits from
        // overflowing n. With 3 groups, "$12" stops at 12 and group stays -1.
        if (n > static_cast<uint64_t>(re.NumberOfCapturingGroups())) break;
      }
      if (n <= static_cast<uint64_t>(re.NumberOfCapturingGroups())) group = static_cast<int>(n);
    } else {
      const auto& named = re.NamedCapturingGroups();
      auto it = named.find(std::string(ref));
      if (it != named.end()) group = it->second;
    }
    // Leaves before the flush, so the literals on both sides join: "a${9}b" with fewer than nine
    // groups becomes the single piece "ab".
    if (group < 0) return;
    if (!lit.empty()) pieces.push_back({std::move(lit), -1});
    lit.clear();
    pieces.push_back({{}, group});
  };
  size_t i = 0;
  while (i < rep.size()) {
    if (rep[i] != '$') {
      lit += rep[i++];
      continue;
    }
    if (i + 1 < rep.size() && rep[i + 1] == '$') {
      lit += '$';
      i += 2;
      continue;
    }
    if (i + 1 < rep.size() && rep[i + 1] == '{') {
      size_t j = i + 2;
      while (j < rep.size() && is_braced_name_byte(rep[j])) ++j;
      // An empty, unclosed or otherwise malformed brace makes the "$" literal, and the scan goes
      // on at the "{": "${1" comes out as it was written.
      if (j > i + 2 && j < rep.size() && rep[j] == '}') {
        reference(rep.substr(i + 2, j - i - 2));
        i = j + 1;
      } else {
        lit += '$';
        ++i;
      }
      continue;
    }
    size_t j = i + 1;
    while (j < rep.size() && is_word(rep[j])) ++j;
    if (j == i + 1) {
      lit += '$';
      ++i;
      continue;
    }
    reference(rep.substr(i + 1, j - i - 1));
    i = j;
  }
  if (!lit.empty()) pieces.push_back({std::move(lit), -1});
  return pieces;
}

// Makes a plain replacement survive prepare_replacement unchanged: "$1" becomes "$$1", which is
// read back as the literal text "$1" and not as group 1.
std::string doubled_dollars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

// Longer than any path. A pattern that matches everywhere multiplies a name
// with every rule that runs it: a replace may not grow a part past this.
constexpr size_t kMaxGrownBytes = 4096;

// Every match, left to right, without overlaps; an empty match right where
// the previous match ended is skipped. None when the result would pass both
// the text's own length and the growth limit.
std::optional<std::string> replace_all(const CompiledRule::Replace& r, std::string_view text) {
  const size_t limit = std::max(kMaxGrownBytes, text.size());
  const re2::RE2& re = *r.re;
  // One more than the groups, for the whole match in groups[0]. Up to nine groups fit in `few`;
  // beyond that `many` is filled and used.
  int n = re.NumberOfCapturingGroups() + 1;
  // Most patterns have a few groups: no allocation per name for them.
  std::array<re2::StringPiece, 10> few;
  std::vector<re2::StringPiece> many(n > static_cast<int>(few.size()) ? static_cast<size_t>(n) : 0);
  re2::StringPiece* groups = many.empty() ? few.data() : many.data();
  re2::StringPiece subject(text.data(), text.size());
  std::string out;
  // `pos` is where the next search starts, `copied` the end of the text already dealt with in
  // `out`. They part after an empty match, where pos steps over a character that is copied later:
  // "x*" replaced by "-" in "ab" gives "-a-b-".
  size_t pos = 0, copied = 0;
  size_t last_end = std::string_view::npos;
  // The search gets the whole text and a start position, not a cut-off rest, so "^" and "\b" see
  // what really stands before pos: "^a" matches once in "aaa".
  while (pos <= text.size() && re.Match(subject, pos, text.size(), re2::RE2::UNANCHORED, groups, n)) {
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    auto step = [&](size_t at) {
      // Steps over a whole UTF-8 character, so that the next search does not start inside one. A
      // byte that begins no valid sequence counts as one, which keeps the loop moving forward.
      size_t len = text::utf8_sequence_length(text, at);
      return at + (len == 0 ? 1 : len);
    };
    // For "a*" replaced by "-" in "baac", the match "aa" ends at 3 and an empty match follows at
    // 3; skipping it gives "-b-c-" where otherwise a second "-" would stand before the "c".
    if (start == end && start == last_end) {
      if (start >= text.size()) break;
      pos = step(start);
      continue;
    }
    out.append(text.substr(copied, start - copied));
    for (const auto& piece : r.replacement) {
      // A group that took no part in the match has a null data() and adds nothing.
      if (piece.group < 0) out += piece.literal;
      else if (const auto& g = groups[static_cast<size_t>(piece.group)]; g.data()) out.append(g.data(), g.size());
    }
    copied = end;
    last_end = end;
    // Checked at each match, so a pattern that multiplies the text stops early; checked again
    // after the loop because the uncopied tail adds to the length.
    if (out.size() > limit) return std::nullopt;
    if (start == end) {
      if (end >= text.size()) break;
      pos = step(end);
    } else {
      pos = end;
    }
  }
  out.append(text.substr(copied));
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::string map_case(CaseMode mode, std::string_view part) {
  switch (mode) {
    case CaseMode::Lower: return text::to_lower(part);
    case CaseMode::Upper: return text::to_upper(part);
    case CaseMode::Capitalize: return text::capitalize(part);
  }
  return std::string(part);
}

// Runs f on the stem and the extension separately, so no pattern can match across the dot between
// them. f also gets an empty extension: replacing "^$" by "txt" in the Ext scope turns "readme"
// into "readme.txt".
template <class F>
void on_scope(RuleScope scope, std::string& stem, std::string& ext, F&& f) {
  if (scope == RuleScope::Stem || scope == RuleScope::All) stem = f(stem);
  if (scope == RuleScope::Ext || scope == RuleScope::All) ext = f(ext);
}

}  // namespace

// Checks and prepares the rules once for a whole batch, keeping their order, since each rule works
// on the result of the one before. The first bad rule fails the whole list.
std::expected<std::vector<CompiledRule>, OpError> compile_rules(const std::vector<RenameRule>& rules) {
  std::vector<CompiledRule> out;
  out.reserve(rules.size());
  for (const auto& rule : rules) {
    if (const auto* r = std::get_if<RenameRule::Replace>(&rule.rule)) {
      if (r->find.empty()) return std::unexpected(bad_rule("替换规则的查找内容不能为空"));
      re2::RE2::Options options;
      options.set_log_errors(false);
      options.set_case_sensitive(r->case_sensitive);
      // Plain text is searched with the same engine: quoting makes "a.b" match just those three
      // characters.
      std::string pattern = r->regex ? r->find : re2::RE2::QuoteMeta(r->find);
      auto re = std::make_shared<const re2::RE2>(pattern, options);
      if (!re->ok()) return std::unexpected(bad_rule("非法正则: " + re->error()));
      // The pieces must be made while `re` still holds the pattern, before it is moved into the
      // compiled rule: they refer to its groups by number.
      auto pieces = prepare_replacement(r->regex ? r->replacement : doubled_dollars(r->replacement), *re);
      out.emplace_back().rule.emplace<CompiledRule::Replace>(
          CompiledReplace{std::move(re), std::move(pieces), r->scope});
    } else if (const auto* n = std::get_if<RenameRule::Number>(&rule.rule)) {
      // A zero step would give every item the same number.
      if (n->step == 0) return std::unexpected(bad_rule("序号步长不能为 0"));
      if (n->pad > 9) return std::unexpected(bad_rule("序号补零位数最多 9"));
      out.emplace_back().rule.emplace<CompiledRule::Number>(*n);
    } else if (const auto* i = std::get_if<RenameRule::Insert>(&rule.rule)) {
      out.emplace_back().rule.emplace<CompiledRule::Insert>(*i);
    } else {
      out.emplace_back().rule.emplace<CompiledRule::Case>(std::get<RenameRule::Case>(rule.rule));
    }
  }
  return out;
}

// "a.tar.gz" splits into "a.tar" and "gz". A folder's name, a name whose last dot comes first
// (".bashrc") or ends it ("x."), and a name without a dot are all stem. apply_into repeats this
// test and has to agree with it.
std::pair<std::string, std::string> split_name(std::string_view name, bool is_dir) {
  size_t dot = is_dir ? std::string_view::npos : name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::expected<void, OpError> apply_into(const std::vector<CompiledRule>& rules, std::string_view name, bool is_dir,
                                        uint64_t batch_index, RuleScratch& s, std::string& out) {
  std::string& stem = s.stem;
  std::string& ext = s.ext;
  // split_name's rule, written into the scratch strings so that a batch reuses their memory from
  // name to name.
  const size_t dot = is_dir ? std::string_view::npos : name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    stem.assign(name);
    ext.clear();
  } else {
    stem.assign(name.substr(0, dot));
    ext.assign(name.substr(dot + 1));
  }
  // The name is split once, not after each rule: a ".v2" appended to the stem of "a.txt" gives
  // stem "a.v2", and later rules still see "txt" as the extension.
  for (const auto& rule : rules) {
    if (const auto* r = std::get_if<CompiledRule::Replace>(&rule.rule)) {
      bool too_long = false;
      // Once the stem has grown too long the extension is not run. The empty string put in its
      // place does no harm, as the error is returned right after.
      on_scope(r->scope, stem, ext, [&](const std::string& part) {
        auto out = too_long ? std::nullopt : replace_all(*r, part);
        too_long = !out;
        return out ? std::move(*out) : std::string();
      });
      if (too_long) return std::unexpected(bad_rule("新名称过长"));
    } else if (const auto* i = std::get_if<CompiledRule::Insert>(&rule.rule)) {
      // Both positions are in the stem, so a suffix lands before the extension: "_x" turns "a.txt"
      // into "a_x.txt".
      if (i->position == RulePosition::Prefix) stem.insert(0, i->text);
      else stem += i->text;
    } else if (const auto* n = std::get_if<CompiledRule::Number>(&rule.rule)) {
      uint64_t offset = 0, number = 0;
      // The number is start + step * batch_index. With start 1, step 2 and index 3 it is 7, and
      // pad 3 writes "007"; the padding is a minimum width, so 1234 stays whole. An overflow is an
      // error, as a wrapped number could repeat one already given.
      if (__builtin_mul_overflow(n->step, batch_index, &offset)) return std::unexpected(bad_rule("序号步长溢出"));
      if (__builtin_add_overflow(n->start, offset, &number)) return std::unexpected(bad_rule("序号溢出"));
      std::string& digits = s.digits;
      digits.clear();
      if (n->pad > 0) fmt::format_to(std::back_inserter(digits), "{:0{}}", number, n->pad);
      else fmt::format_to(std::back_inserter(digits), "{}", number);
      // The separator goes between the number and the stem on either side: "007_name" or
      // "name_007".
      if (n->position == RulePosition::Prefix) {
        digits += n->sep;
        stem.insert(0, digits);
      } else {
        stem += n->sep;
        stem += digits;
      }
    } else {
      const auto& c = std::get<CompiledRule::Case>(rule.rule);
      on_scope(c.scope, stem, ext, [&](const std::string& part) { return map_case(c.mode, part); });
    }
  }
  // `out` is written only here, after all rules have succeeded, so on an error it keeps what it
  // held before.
  out.assign(stem);
  // A rule that empties the extension removes the dot with it. A trailing dot in the original name
  // is part of the stem and stays unless a rule changes it.
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return {};
}

// For a single name: the scratch is made anew on each call, while a loop over many names does
// better with apply_into and one scratch kept throughout.
std::expected<std::string, OpError> apply_compiled(const std::vector<CompiledRule>& rules, std::string_view name,
                                                   bool is_dir, uint64_t batch_index) {
  RuleScratch s;
  std::string out;
  TRY(apply_into(rules, name, is_dir, batch_index, s, out));
  return out;
}

}  // namespace tw::rename_batch
