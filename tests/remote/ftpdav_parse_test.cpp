// The readers of what FTP and WebDAV servers send, on their own: listing
// lines, and (WebDAV) multistatus replies, HTTP dates, percent coding and
// addresses.
#include <gtest/gtest.h>

#include "remote/ftp_list.h"

namespace tw {
namespace {

using ftp::ListRow;

TEST(FtpListLine, ShapesAndTheirRows) {
  struct Case {
    std::string line;
    std::optional<ListRow> row;
  };
  const Case cases[] = {
      {"-rw-r--r--   1 owner    group        1234 Jan 01 12:00 file.txt", ListRow{"file.txt", false, 1234, true}},
      {"drwxr-xr-x 2 o g 4096 Feb  9  2021 a folder", ListRow{"a folder", true, 4096, true}},
      {"lrwxrwxrwx 1 o g 11 Mar 3 9:05 link -> /etc/target", ListRow{"link", false, 11, true}},
      {"-rwsr-sr-t 1 o g 0 dec 31 23:59 x", ListRow{"x", false, 0, true}},
      // One blank after the time: the rest, blanks and all, is the name.
      {"-rw-r--r-- 1 o g 5 Jan 1 2020  two blanks", ListRow{" two blanks", false, 5, true}},
      // An arrow in a file's name is part of it.
      {"-rw-r--r-- 1 o g 5 Jan 1 2020 a -> b", ListRow{"a -> b", false, 5, true}},
      {"10-23-20  02:30PM       <DIR>          Program Files", ListRow{"Program Files", true, 0, true}},
      {"10-23-20  02:30am            1,234,567 big file.iso", ListRow{"big file.iso", false, 1234567, true}},
      // Trimmed first; blank lines, "." and ".." give no row.
      {"   -rw-r--r-- 1 o g 3 Jan 01 2020 t.txt  \t", ListRow{"t.txt", false, 3, true}},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"drwxr-xr-x 2 o g 4096 Jan 1 2020 .", std::nullopt},
      {"drwxr-xr-x 2 o g 4096 Jan 1 2020 ..", std::nullopt},
      // Any other shape: the last word, a folder when the line begins with "d", size 0.
      {"drwxr-xr-xname", ListRow{"drwxr-xr-xname", true, 0, false}},
      {"-rw-r--r-- 1 o g 12x Jan 1 2020 bad-size", ListRow{"bad-size", false, 0, false}},
      {"-rw-r--r-- 1 o g 99999999999999999999999 Jan 1 2020 huge", ListRow{"huge", false, 0, false}},
      {"-rw-r--r-- 1 o g 5 Foo 1 2020 month", ListRow{"month", false, 0, false}},
      {"-rw-r--r-- 1 o g 5 Jan 123 2020 day", ListRow{"day", false, 0, false}},
      {"-rw-r--r-- 1 o g 5 Jan 1 20:0 time", ListRow{"time", false, 0, false}},
      {"-rw-r--r-- 1 o 5 Jan 1 2020 no-group", ListRow{"no-group", false, 0, false}},
      {"-rwxr-xr-q 1 o g 5 Jan 1 2020 perm", ListRow{"perm", false, 0, false}},
      {"-rw-r--r-- 1 o g 5 Jan 1 2020", ListRow{"2020", false, 0, false}},
      {"type=file;size=3; modern.txt", ListRow{"modern.txt", false, 0, false}},
      {"10-23-20 02:30PM <dir> lower", ListRow{"lower", false, 0, false}},
      {"10-23-2020 02:30PM 5 longyear", ListRow{"longyear", false, 0, false}},
      {"dir ..", std::nullopt},
      {"total 12", ListRow{"12", false, 0, false}},
      {"名前　ファイル", ListRow{"ファイル", false, 0, false}},  // an ideographic space separates words
  };
  for (const auto& c : cases) EXPECT_EQ(ftp::read_line(c.line), c.row) << c.line;
}

TEST(FtpListLine, ParserAloneKeepsTheType) {
  EXPECT_EQ(ftp::parse_line("lrwxrwxrwx 1 o g 3 Jan 1 2020 l -> x")->type, ftp::EntryType::Link);
  EXPECT_EQ(ftp::parse_line("drwxrwxrwx 1 o g 3 Jan 1 2020 d")->type, ftp::EntryType::Dir);
  EXPECT_EQ(ftp::parse_line("not a listing line"), std::nullopt);
}

TEST(FtpListLine, ListingsSplitAtLineFeeds) {
  std::string text = "-rw-r--r-- 1 o g 1 Jan 1 2020 a\r\n\r\n-rw-r--r-- 1 o g 2 Jan 1 2020 b\nc";
  auto rows = ftp::read_listing(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_EQ(rows[1].size, 2u);
  EXPECT_EQ(rows[2], (ListRow{"c", false, 0, false}));
}

}  // namespace
}  // namespace tw
