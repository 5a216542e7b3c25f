#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "support/text.h"

using namespace tw;

TEST(Text, TrimKeepsEveryByteThatIsNotWhiteSpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b \t", "a b"},
      {"\u3000x\u00a0", "x"},         // ideographic and no-break spaces
      {"x \x80", "x \x80"},           // a stray continuation byte after a space stays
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
      {"a\xE4" "b", "a\uFFFD" "b"},
      {"\xF0\x9F\x98", "\uFFFD"},           // a truncated sequence at the end
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},  // not a sequence's start: three runs
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xE2\x82x", "\uFFFDx"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"12345678\x80" "12345678", "12345678\uFFFD" "12345678"},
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
