#include <gtest/gtest.h>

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
