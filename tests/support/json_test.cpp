// The strict reader and the compact writer, through small probe records.
#include "support/json_value.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <map>
#include <string>

#include "helpers/process.h"
#include "helpers/temp.h"

namespace tw {
namespace {

struct Inner {
  std::string name;
  int64_t ts = 0;
};

// Several defaults differ from zero or empty, so a field left alone can be told from one that was
// read as zero.
struct Probe {
  std::string text = "dflt";
  int64_t ts = 7;
  bool flag = false;
  uint16_t port = 22;
  std::optional<std::string> opt;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  Inner inner;
};

struct Args {
  std::string dir;
  std::vector<std::string> items;
  bool deep = false;
};

}  // namespace

TW_JSON_RECORD(Inner, name, ts);
// The order of names is the order in which fields are written and in which array elements are
// assigned, so moving one changes both.
TW_JSON_RECORD(Probe, text, ts, flag, port, opt, list, map, inner);
// dir and items must be present. deep may also be spelled isDeep, both filling the same field, and
// Args is the name used in messages.
TW_JSON_RECORD_AS(Args, "Args", json::required("dir", &Args::dir), json::required("items", &Args::items),
                  json::aliased("deep", "isDeep", &Args::deep));

namespace {

struct Refused {
  const char* text;
  const char* message;
};

TEST(JsonRead, RefusesWithPositionedMessages) {
  // The column is the number of bytes read on the line when the error is found. In {"text":1} the
  // bad value ends at byte 9; a repeated key is reported where its second spelling ends, at byte
  // 18. A newline starts the next line at column 0. Numbers are read in full before types are
  // compared, so [1e999] is out of range rather than not a string. Probe has eight fields, so a
  // ninth array element is refused.
  const Refused cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"nope", "expected ident at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {R"({"text":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"text":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"ts":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 9"},
      {R"({"ts":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
      {R"({"port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 13"},
      // Whole numbers beyond 64 bits are still integers, named as written.
      {R"({"ts":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected i64 at line 1 column 26"},
      {R"({"ts":-9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 26"},
      {R"({"port":123456789012345678901234567890})",
       "invalid value: integer `123456789012345678901234567890`, expected u16 at line 1 column 38"},
      {R"({"text":18446744073709551616})",
       "invalid type: integer `18446744073709551616`, expected a string at line 1 column 28"},
      {R"({"ts":1.8446744073709552e19})",
       "invalid type: floating point `1.8446744073709552e+19`, expected i64 at line 1 column 27"},
      {R"({"port":"22"})", "invalid type: string \"22\", expected u16 at line 1 column 12"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"list":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 12"},
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 18"},
      {"{\"text\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"text":"a",})", "trailing comma at line 1 column 13"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"({"text" "a"})", "expected `:` at line 1 column 9"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"text":"\x"})", "invalid escape at line 1 column 11"},
      {R"({"text":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"(["a",1,false,22,null,[],{},{},5])", "invalid length 9, expected 8 elements in sequence at line 1 column 32"},
      {"{\n  \"ts\": -\n}", "invalid number at line 3 column 0"},
      {"[1e999]", "number out of range at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto r = json::read<Probe>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(JsonRead, DefaultsUnknownKeysMapsAndArrays) {
  auto r = json::read<Probe>(R"( {"unknown":{"deep":[1,{"x":null}]},"map":{"k":"1","k":"2","a":"0"},"ts":-5} )"
                             "\r\n\t");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->text, "dflt");  // missing fields keep their defaults
  EXPECT_EQ(r->ts, -5);
  EXPECT_EQ(r->port, 22);
  // A repeated key is accepted inside a map, unlike a repeated record field, which is refused
  // above.
  EXPECT_EQ(r->map.size(), 2u);
  EXPECT_EQ(r->map.at("k"), "2");  // the later value of a map key wins
  EXPECT_FALSE(r->opt.has_value());

  // Elements go to fields by position: text, ts, flag. The other five keep their defaults, since
  // none is required.
  auto arr = json::read<Probe>(R"(["t", 1, true])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->text, "t");
  EXPECT_EQ(arr->ts, 1);
  EXPECT_TRUE(arr->flag);
  EXPECT_EQ(arr->port, 22);  // trailing fields at their defaults

  auto opt_null = json::read<Probe>(R"({"opt":null})");
  ASSERT_TRUE(opt_null);
  EXPECT_FALSE(opt_null->opt);
  // The two surrogate halves join into U+1F600, stored as the four bytes F0 9F 98 80, and the
  // escaped slash reads as a plain one.
  auto esc = json::read<Probe>(R"({"text":"\u00e9\ud83d\ude00\/\n"})");
  ASSERT_TRUE(esc) << esc.error();
  EXPECT_EQ(esc->text, "\xC3\xA9\xF0\x9F\x98\x80/\n");
}

TEST(JsonRead, NestingLimit) {
  // The enclosing object is level one, so the loops start at 1: nest(3) gives {"unknown":[[]]}.
  // The brackets sit under an unknown key, which shows that skipped values count towards the limit
  // as well.
  auto nest = [](int levels) {
    std::string s = R"({"unknown":)";
    for (int i = 1; i < levels; ++i) s += "[";
    for (int i = 1; i < levels; ++i) s += "]";
    return s + "}";
  };
  EXPECT_TRUE(json::read<Probe>(nest(127))) << "127 levels read";
  auto r = json::read<Probe>(nest(128));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recursion limit exceeded")) << r.error();
  EXPECT_FALSE(json::parse(std::string(200, '[') + std::string(200, ']')));
}

TEST(JsonRead, RequiredFieldsAndAliases) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing field is only certain at the closing brace, so its column is the length of the text,
  // 12 in the first case. Using both spellings of deep is a duplicate, reported under the main
  // name where the second key ends.
  const Case cases[] = {
      {R"({"items":[]})", "missing field `dir` at line 1 column 12"},
      {R"({"dir":"d"})", "missing field `items` at line 1 column 11"},
      {R"(["d"])", "invalid length 1, expected struct Args with 3 elements at line 1 column 5"},
      {R"({"dir":"d","items":[],"deep":true,"isDeep":false})", "duplicate field `deep` at line 1 column 42"},
  };
  for (const auto& c : cases) {
    auto r = json::read<Args>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
  auto ok = json::read<Args>(R"({"dir":"d","items":["a"],"isDeep":true})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->deep);
}

TEST(JsonValue, ArgumentsKeepLastKeyAndDecodeWithoutPositions) {
  // json::read refuses a repeated field, but parse builds a value in which the last one wins, here
  // both at the top and in the nested object. from_value then sees only dir b and has no duplicate
  // to refuse.
  auto v = json::parse(R"({"dir":"a","dir":"b","items":["x"],"o":{"k":1,"k":2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["o"]["k"], 2);
  auto args = json::from_value<Args>(*v);
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->dir, "b");

  struct Case {
    const char* text;
    const char* message;
  };
  // A parsed value no longer knows its place in the text, so these messages carry no line and
  // column.
  const Case cases[] = {
      {R"({"items":[]})", "missing field `dir`"},
      {R"({"dir":null,"items":[]})", "invalid type: null, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct Args"},
      {R"(["d"])", "invalid length 1, expected struct Args with 3 elements"},
      {R"(["d",[],true,1])", "invalid length 4, expected 3 elements in sequence"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    auto r = json::from_value<Args>(*parsed);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
}

// An object's members as their texts: checked as `parse` checks (the same
// refusal, word for word, for strings skipped without being built), and a
// repeated key keeps its last value.
TEST(JsonMembers, TextsOfTheMembersCheckedAsParseChecksThem) {
  // a comes out first although b opens the text, and the last b is the one kept. Each text is the
  // raw slice: the escape in a stays undecoded, and the repeated k in c is not merged as parse
  // would merge it.
  auto m = json::members(R"( {"b" : [1, {"x":"y"}] ,"a":"t\"q","b":null, "c":{"k":1,"k":2}} )");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ((*m)[0].key, "a");
  EXPECT_EQ((*m)[0].text, R"("t\"q")");
  EXPECT_EQ(json::find_member(*m, "b")->text, "null");
  EXPECT_EQ(json::find_member(*m, "c")->text, R"({"k":1,"k":2})");
  EXPECT_EQ(json::find_member(*m, "d"), nullptr);
  const char* refused[] = {
      R"({"a":"x)",    "{\"a\":\"x\ty\"}",  "{\"a\":[\"\xff\"]}",         "{\"a\":\"\xc3\"}",
      R"({"a":"\q"})", R"({"a":"\udc41"})", R"({"a":"caf\udcc3\udca9"})", R"({"a":"\ud800"})",
      R"({"a":1,})",   R"({"a":[1 2]})",    R"({"a":{"b":tru}})",         R"({"a":1} x)",
  };
  for (const char* text : refused) {
    auto by_members = json::members(text);
    auto by_parse = json::parse(text);
    ASSERT_FALSE(by_parse) << text;
    ASSERT_FALSE(by_members) << text;
    EXPECT_EQ(by_members.error(), by_parse.error()) << text;
  }
  // Depth counts from the text's root, as in `parse`.
  EXPECT_TRUE(json::members("{\"a\":" + std::string(125, '[') + std::string(125, ']') + "}"));
  // The object is level one, so the 125 brackets above reach 126 and pass, while 127 reach 128 and
  // are refused, the same edge as in NestingLimit.
  EXPECT_FALSE(json::members("{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}"));
  EXPECT_FALSE(json::members("[]"));
  // Non-UTF-8 bytes as escaped surrogates come out of a member's text.
  m = json::members(R"({"n":"caf\udce9"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(json::read<std::string>((*m)[0].text).value_or(""), "caf\xe9");
}

// n starts at 9 so that a zero read from -0 cannot be mistaken for the untouched default.
struct Reals {
  double a = 0;
  double b = 0;
  uint32_t n = 9;
};

}  // namespace
TW_JSON_RECORD(Reals, a, b, n);
namespace {

// Both readers on the same text, so they cannot drift apart.
std::vector<std::expected<Reals, std::string>> read_both(const char* text) {
  // The direct reader's answer comes first, then that of parse followed by from_value. A failed
  // parse still adds an error, so callers get two entries and cannot pass by looping over one.
  std::vector<std::expected<Reals, std::string>> out{json::read<Reals>(text)};
  auto v = json::parse(text);
  if (v) out.push_back(json::from_value<Reals>(*v));
  else out.push_back(std::unexpected(std::string("parse failed")));
  return out;
}

TEST(JsonNumbers, MinusZeroIsZeroForUnsignedFieldsInBothReaders) {
  for (auto& r : read_both(R"({"a":-0.0,"b":-0,"n":-0})")) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->n, 0u);
    EXPECT_EQ(r->b, 0.0);
  }
  for (auto& r : read_both(R"({"n":-1})")) {
    ASSERT_FALSE(r);
    // Only part of the text is compared because the direct reader adds a position and from_value
    // does not.
    EXPECT_NE(r.error().find("invalid value: integer `-1`, expected u32"), std::string::npos) << r.error();
  }
}

TEST(JsonNumbers, RangesAndTinyValues) {
  // 1e-400 is too small for a double and becomes 0 without an error, and the thirty-digit integer
  // is rounded to a double. A value too large for one, as 1e400 below, is refused.
  for (auto& r : read_both(R"({"a":1e-400,"b":123456789012345678901234567890})")) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->a, 0.0);
    EXPECT_DOUBLE_EQ(r->b, 1.2345678901234568e29);
  }
  auto big = json::read<Reals>(R"({"a":1e400})");
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("number out of range"), std::string::npos) << big.error();
}

// The window sets the process locale from the environment at start-up; a
// decimal comma there must not change what "1.5" reads as.
TEST(JsonNumbers, FractionsReadTheSameUnderACommaDecimalLocale) {
  test::TempDir dir;
  const std::string name = "de_DE.UTF-8";
  // Builds the locale in the temporary folder so the test does not depend on which locales are
  // installed; localedef and its de_DE source are needed. LOCPATH then tells glibc where to look.
  ASSERT_EQ(test::run_program({"localedef", "-i", "de_DE", "-f", "UTF-8", dir / name}, true), 0);
  const char* old_path = std::getenv("LOCPATH");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old_path serves only
  // to tell set from unset.
  std::string saved_path = old_path ? old_path : "";
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  // Copied too: the returned string may be overwritten by the next setlocale call.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
  // Proves the comma is in force; without it the checks below could pass under a locale with a
  // decimal point.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  const auto text = R"({"a":1.5,"b":212.75e0,"n":3})";
  // Reading and writing happen under the comma locale, but the results are checked after it is
  // undone, so a failed check there cannot leak the locale into later tests.
  auto results = read_both(text);
  auto written = json::write(Reals{0.25, -1.5, 1});

  std::setlocale(LC_ALL, saved.c_str());
  if (old_path) ::setenv("LOCPATH", saved_path.c_str(), 1);
  else ::unsetenv("LOCPATH");

  for (auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->a, 1.5);
    EXPECT_EQ(r->b, 212.75);
  }
  EXPECT_EQ(written, R"({"a":0.25,"b":-1.5,"n":1})");
}

TEST(JsonWrite, CompactWithTheStateEscapes) {
  Probe p;
  // Short escapes are used where they exist, other control characters take the four-digit form,
  // and the slash, 0x7F and valid UTF-8 stay as they are. The NUL is appended on its own because
  // building a string from a literal would stop there.
  p.text = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9") + '\0';
  p.opt = "o";
  p.map = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(
      json::write(p),
      R"({"text":"q\"b\\s/\b\f\n\r\t\u0001\u001f)"
      "\x7f\xC3\xA9"
      R"(\u0000","ts":7,"flag":false,"port":22,"opt":"o","list":[],"map":{"a":"1","b":"2"},"inner":{"name":"","ts":0}})");
  Probe none;
  EXPECT_NE(json::write(none).find(R"("opt":null)"), std::string::npos);
}

// Bytes that are not UTF-8 (legal in names on disk) are written as the lone
// surrogate U+DC00 + byte and read back to the same bytes, so such a name
// never turns into another, valid one.
TEST(JsonBytes, NonUtf8BytesRoundTripAsEscapedSurrogates) {
  struct Case {
    std::string bytes;
    std::string written;
  };
  // Each byte that is not part of a valid sequence gets its own escape, 0xDC00 plus the byte: C3
  // becomes DCC3. The cut-short E2 82 thus gives two escapes, and in C3 C2 A9 only the first byte
  // is escaped because C2 A9 is a valid character.
  const Case cases[] = {
      {"bad\xC3.txt", R"("bad\udcc3.txt")"},
      {"a\xFF"
       "b",
       R"("a\udcffb")"},
      {"\xC3\xA9\xFF", "\"\xC3\xA9\\udcff\""},      // valid, then invalid
      {"\xE2\x82", R"("\udce2\udc82")"},            // cut short
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate
      {"\xC0\xAF", R"("\udcc0\udcaf")"},            // overlong
      {"\xC3\xC2\xA9", "\"\\udcc3\xC2\xA9\""},      // invalid, then valid
  };
  for (const auto& c : cases) {
    const std::string w = json::quote(c.bytes);
    EXPECT_EQ(w, c.written);
    EXPECT_TRUE(text::valid_utf8(w)) << w;
    auto back = json::read<std::string>(w);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.bytes) << w;
    // The same through a parsed value, keys included.
    json::Value v = json::Value::object();
    v[c.bytes] = c.bytes;
    json::Writer vw;
    vw.value(v);
    auto parsed = json::parse(vw.out);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, v) << vw.out;
  }
  EXPECT_EQ(json::quote("bad\xC3.txt"), json::quote("bad\xC3.txt"));
  // A bad byte and the replacement character U+FFFD must stay two different names.
  EXPECT_NE(json::quote("bad\xC3.txt"), json::quote("bad\xEF\xBF\xBD.txt"));

  // Only the writer's own form is read: an escape of an ASCII byte, or
  // escapes that together are valid UTF-8, would give a second spelling.
  const std::pair<std::string, std::string> refused[] = {
      {R"("\udc41")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udc7f")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udcc3\udca9")", "escaped bytes form valid UTF-8 at line 1 column 14"},
      {R"("x\udce2\udc82\udcac")", "escaped bytes form valid UTF-8 at line 1 column 21"},
      {R"("\udcc3)"
       "\xA9\"",
       "invalid unicode code point at line 1 column 8"},
  };
  // The first escape would be the ASCII byte 0x41 and is refused as soon as it is read, at column
  // 7. C3 A9 together spell a valid character, which is known only when the run of escapes ends,
  // so that error sits on the closing quote at column 14.
  for (const auto& [text, message] : refused) {
    auto r = json::read<std::string>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// A list of texts kept in one buffer reads, refuses and writes exactly as a
// vector of strings does.
TEST(JsonTexts, AListInOneBufferReadsAsAVectorOfStrings) {
  // Besides plain lists and texts that must fail, the inputs hold empty strings and one with a NUL
  // inside, since in a shared buffer neither may shift or cut its neighbours.
  const char* inputs[] = {
      R"([])",
      R"(["", "a", ""])",
      R"(["plain.txt", "with \"quote\" and \\", "tab\there", "\u00e9\u4e2d"])",
      R"(["bad\udcc3.txt", "a\udcffb", "ok"])",
      "[\"caf\xC3\xA9\", \"x\"]",
      R"(["nul\u0000inside"])",
      R"("not a list")",
      R"(["a", 3])",
      R"(["a", "\q"])",
      R"(["a", "\udcc3\udca9"])",
      R"(["a", "b")",
      R"(["unterminated)",
      R"(["a", null])",
  };
  for (const char* in : inputs) {
    // The vector is the reference. When both readers refuse there is no value to look at, so only
    // the messages are compared.
    auto want = json::read<std::vector<std::string>>(in);
    auto got = json::read<TextList>(in);
    ASSERT_EQ(got.has_value(), want.has_value()) << in;
    if (!want) {
      EXPECT_EQ(got.error(), want.error()) << in;
      continue;
    }
    EXPECT_EQ(got->strings(), *want) << in;
    json::Writer a, b;
    a.write(*got);
    b.write(*want);
    EXPECT_EQ(a.out, b.out) << in;
  }
}

}  // namespace
}  // namespace tw
