#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "support/text_list.h"
#include "support/text_table.h"

#include "support/text.h"

using namespace tw;

TEST(Text, TrimKeepsEveryByteThatIsNotWhiteSpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b \t", "a b"},
      {"\u3000x\u00a0", "x"},          // ideographic and no-break spaces
      {"x \x80", "x \x80"},            // a stray continuation byte after a space stays
      {"x\u3000\x80", "x\u3000\x80"},  // ... also after a wide space
      {"\x80 ", "\x80"},
      {" \xe3\x80", "\xe3\x80"},  // a truncated sequence is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

// ASCII is answered without the tables: it must answer as they do.
TEST(Text, AsciiWhiteSpaceIsTheUnicodeProperty) {
  for (uint32_t cp = 0; cp < 0x80; ++cp)
    EXPECT_EQ(text::is_space(cp), static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE)))
        << cp;
}

// Case mapping works on the valid runs and keeps every other byte, so two
// names that differ in such bytes still differ afterwards.
TEST(Text, CaseMappingKeepsBytesThatAreNotUtf8) {
  const struct {
    std::string in, lower, upper;
  } cases[] = {
      {"Ab\xC3.TXT", "ab\xC3.txt", "AB\xC3.TXT"},
      {"\xFF", "\xFF", "\xFF"},
      {"É\xC3\xC3Ü", "é\xC3\xC3ü", "É\xC3\xC3Ü"},
      {"\xE2\x82x", "\xE2\x82x", "\xE2\x82X"},  // a cut sequence, then text
      {"\u039F\u0394\u039F\u03A3\xFF", "\u03BF\u03B4\u03BF\u03C2\xFF", "\u039F\u0394\u039F\u03A3\xFF"},  // final sigma
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(text::to_upper(c.in), c.upper) << c.in;
    // In place, after lowering the ASCII before the first other byte.
    std::string in_place = "XY" + c.in;
    text::lower_in_place(in_place);
    EXPECT_EQ(in_place, "xy" + c.lower) << c.in;
  }
  EXPECT_NE(text::to_lower("bad\xC3"), text::to_lower("bad\uFFFD"));
}

// Each maximal invalid run becomes one U+FFFD, and bytes that come in
// pieces give the same text wherever the pieces end.
TEST(Text, LossyTextIsTheSameForBytesInPieces) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii, longer than a word", "plain ascii, longer than a word"},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\xE4"
       "b",
       "a\uFFFD"
       "b"},
      {"\xF0\x9F\x98", "\uFFFD"},              // a truncated sequence at the end
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},  // not a sequence's start: three runs
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xE2\x82x", "\uFFFDx"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"12345678\x80"
       "12345678",
       "12345678\uFFFD"
       "12345678"},
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(text::lossy(bytes), want) << bytes;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      std::string out, rest(bytes.substr(0, cut));
      size_t used = text::lossy_append(rest, out, false);
      rest = rest.substr(used) + bytes.substr(cut);
      EXPECT_EQ(text::lossy_append(rest, out, true), rest.size());
      EXPECT_EQ(out, want) << bytes << " cut at " << cut;
    }
  }
}

// Eight bytes at a time: every kind of byte that ends a plain run, at every
// place of a word and of the tail, ends it where a byte-by-byte scan does.
TEST(Text, PlainJsonRunEndsWhereEachByteIsLookedAt) {
  auto slow = [](std::string_view s, size_t i) {
    while (i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++i;
    }
    return i;
  };
  const char stops[] = {'\0', '\x1f', '"', '\\', '\x7f', '\x80', '\xff', ' ', '~', '!', '#', '[', ']'};
  for (size_t len = 0; len <= 20; ++len)
    for (size_t at = 0; at < len; ++at)
      for (char stop : stops) {
        std::string s(len, 'a');
        s[at] = stop;
        for (size_t from : {size_t{0}, size_t{1}, at})
          if (from <= len) {
            EXPECT_EQ(text::plain_json_end(s, from), slow(s, from)) << len << " " << at << " " << int(stop);
          }
      }
}

TEST(Text, LowerCaseAppendedIsTheFullMapping) {
  for (std::string in : {"", "ABC.TXT", "MiXeD-123_", "\xC3\x89T\xC3\x89", "\xCE\xA3\xCE\x91\xCE\xA3",
                         "A\xFF"
                         "B"}) {
    std::string out = "keep|";
    text::append_lower(out, in);
    EXPECT_EQ(out, "keep|" + text::to_lower(in)) << in;
  }
}

TEST(TextList, HoldsEachTextWholeInOneBuffer) {
  const std::vector<std::string> texts = {"a", "", "with\0nul", "\xFF\xFE", std::string(300, 'x'), "last"};
  TextList list(texts);
  ASSERT_EQ(list.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i], texts[i]) << i;
  EXPECT_EQ(list.strings(), texts);
  // Each text ends in a NUL of its own.
  EXPECT_STREQ(list.c_str(0), "a");
  EXPECT_STREQ(list.c_str(1), "");
  EXPECT_STREQ(list.c_str(5), "last");
  // Built in place, a piece at a time.
  TextList built;
  for (const auto& t : texts) {
    built.open_text() += t.substr(0, t.size() / 2);
    built.open_text() += t.substr(t.size() / 2);
    built.close_text();
  }
  EXPECT_EQ(built, list);
}

// Look-ups one by one and many at a time find the same entries, across the
// table's growth, with their values and second texts kept.
TEST(TextTable, FindsEachTextOnceAcrossGrowth) {
  TextTable<uint32_t> one, many(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("name-" + std::to_string(i % 3000) + (i % 7 ? ".txt" : ""));
  keys.push_back("");
  std::vector<TextTable<uint32_t>::Ref> refs;
  for (const auto& k : keys) {
    auto r = one.at(k, "x" + k);
    ++one[r];
    refs.push_back(r);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(one.at(keys[i]), refs[i]) << keys[i];
    EXPECT_EQ(one.extra(refs[i]), "x" + keys[i]) << keys[i];
    EXPECT_EQ(one.find(keys[i]), refs[i]);
  }
  EXPECT_FALSE(one.find("name-3000.txt"));
  EXPECT_EQ(one[*one.find("name-1.txt")], 2u);  // i = 1 and 3001
  // Keys without data are passed over.
  std::vector<TextTable<uint32_t>::Ref> got(keys.size() + 1, 99);
  many.at_all(
      keys.size() + 1,
      [&](size_t i) { return i < keys.size() ? TextTable<uint32_t>::Key(keys[i], "y") : TextTable<uint32_t>::Key(); },
      [&](size_t i, TextTable<uint32_t>::Ref r) { got[i] = r; });
  EXPECT_EQ(got.back(), 0u);
  EXPECT_EQ(many.size(), one.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(got[i], 0u);
    EXPECT_EQ(many.find(keys[i]), got[i]);
    EXPECT_EQ(many.extra(got[i]), "y");
    for (size_t j = i + 1; j < keys.size() && j < i + 40; ++j) EXPECT_EQ(got[i] == got[j], keys[i] == keys[j]);
  }
}
