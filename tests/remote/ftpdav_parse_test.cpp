// The readers of what FTP and WebDAV servers send, on their own: listing
// lines, and (WebDAV) multistatus replies, HTTP dates, percent coding and
// addresses.
#include <gtest/gtest.h>

#include "remote/ftp_list.h"
#include "remote/http_date.h"
#include "remote/webdav_reply.h"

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

// ---- WebDAV ----------------------------------------------------------------------------------

TEST(HttpDate, TheThreeFormsAndNothingElse) {
  const int64_t t = 784111777;  // 1994-11-06 08:49:37 UTC, a Sunday
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", t},
      {"Sunday, 06-Nov-94 08:49:37 GMT", t},
      {"Sun Nov  6 08:49:37 1994", t},
      {"Sun Nov 06 08:49:37 1994", t},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      // Two-digit years below 70 are in the 2000s.
      {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      // The weekday must be the date's.
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Thu, 29 Feb 2001 00:00:00 GMT", std::nullopt},
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(http_date::parse(text), want) << text;
  EXPECT_EQ(http_date::format(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date::format(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(Multistatus, ResponsesByLocalNameWhateverTheNamespace) {
  const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- a comment --><?pi x?>
<D:multistatus xmlns:D="DAV:" xmlns:lp1="DAV:">
  <D:response>
    <D:href>  /dav/  </D:href>
    <D:propstat><D:prop><lp1:resourcetype><D:collection/></lp1:resourcetype></D:prop></D:propstat>
  </D:response>
  <response xmlns="DAV:"><href>/dav/a&amp;b&#x20;c.txt</href>
    <propstat><prop><getcontentlength> +12 </getcontentlength>
    <getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</getlastmodified><resourcetype/></prop></propstat>
  </response>
  <x:response xmlns:x="urn:other"><x:href>/first</x:href><x:href>/dav/second</x:href>
    <x:getcontentlength>12x</x:getcontentlength><x:getlastmodified>never</x:getlastmodified>
    <x:collection>ignored text</x:collection><x:getcontentlength><![CDATA[99]]></x:getcontentlength>
  </x:response>
</D:multistatus>)";
  auto items = webdav::read_multistatus(xml);
  ASSERT_TRUE(items) << items.error().text;
  std::vector<webdav::DavItem> want = {
      {"/dav/", 0, 0, true},
      {"/dav/a&b c.txt", 12, 784111777000, false},
      {"/dav/second", 0, 0, true},
  };
  EXPECT_EQ(*items, want);

  // Nothing at all, and text before any response, give no items.
  EXPECT_EQ(webdav::read_multistatus(""), std::vector<webdav::DavItem>{});
  EXPECT_EQ(webdav::read_multistatus("<m><href>/x</href><collection/></m>"), std::vector<webdav::DavItem>{});
}

TEST(Multistatus, MalformedRepliesAndEntities) {
  using Kind = webdav::ReplyError::Kind;
  const std::pair<std::string, Kind> bad[] = {
      {"<m><response><href>/a</href></response></x>", Kind::Malformed},
      {"<m><response><href>/a</href></response>", Kind::Malformed},
      {"not xml at all", Kind::Malformed},
      {"<m><response><href>&undeclared;</href></response></m>", Kind::Malformed},
      // Declared entities are never expanded.
      {R"(<!DOCTYPE m [<!ENTITY e "x">]><m><response><href>/&e;</href></response></m>)", Kind::Text},
      {R"(<!DOCTYPE m [<!ENTITY e SYSTEM "file:///etc/passwd">]><m><response><href>&e;</href></response></m>)",
       Kind::Text},
  };
  for (const auto& [xml, kind] : bad) {
    auto r = webdav::read_multistatus(xml);
    ASSERT_FALSE(r) << xml;
    EXPECT_EQ(r.error().kind, kind) << xml << ": " << r.error().text;
    EXPECT_FALSE(r.error().text.empty());
  }
  // Outside a captured value, a reference is only skipped.
  auto quiet =
      webdav::read_multistatus(R"(<!DOCTYPE m [<!ENTITY e "x">]><m><response>&e;<href>/a</href></response></m>)");
  ASSERT_TRUE(quiet) << quiet.error().text;
  EXPECT_EQ(quiet->size(), 1u);
  EXPECT_EQ(webdav::read_multistatus(std::string(webdav::kMaxMultistatusBytes + 1, ' ')).error().kind, Kind::Malformed);
}

// A reply read as it arrives, in pieces of any size, reads as the whole
// reply does: the same responses, or the same failure in the same words
// (libxml2's reports can depend on where its input is cut).
TEST(Multistatus, PiecesOfAnySizeReadAsTheWholeReply) {
  std::string many = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)";
  for (int i = 0; i < 40; ++i)
    many += "<D:response xmlns:lp1=\"DAV:\"><D:href>/d/f" + std::to_string(i) +
            "\u00e9.txt</D:href><lp1:getcontentlength>" + std::to_string(i) +
            "</lp1:getcontentlength><lp1:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</lp1:getlastmodified>"
            "</D:response>\n";
  const std::string replies[] = {
      many + "</D:multistatus>",
      many,                                             // cut part-way
      many + "</D:multistatus>\v",                      // a byte XML refuses after the end
      many.substr(0, 700) + "\x0b" + many.substr(700),  // ... and inside, past the first pieces
      many + "<D:response><D:href>/bad\xE4\xF0\x9F</D:href></D:response></D:multistatus>",
      R"(<!DOCTYPE m [<!ENTITY e "x">]><m><response><href>/&e;</href></response></m>)",
      "  \n\t ",
      "<m/",
      "<m>",
      "\xEF\xBB\xBF<m><response><href>/bom</href></response></m>",
  };
  for (const auto& xml : replies) {
    const auto whole = webdav::read_multistatus(xml);
    for (size_t piece : {1, 2, 3, 5, 511, 512, 513, 4096}) {
      std::vector<webdav::DavItem> settled;
      webdav::MultistatusReader reader([&](const webdav::DavItem& item) { settled.push_back(item); });
      for (size_t i = 0; i < xml.size(); i += piece) reader.feed(std::string_view(xml).substr(i, piece));
      const auto got = reader.finish();
      ASSERT_EQ(got.has_value(), whole.has_value()) << piece << ": " << xml;
      if (whole) {
        EXPECT_EQ(*got, *whole) << piece;
        // Each response is handed on once complete, the last one at the end.
        EXPECT_EQ(settled, *whole) << piece;
      } else {
        EXPECT_EQ(got.error().kind, whole.error().kind) << piece;
        EXPECT_EQ(got.error().text, whole.error().text) << piece;
      }
    }
  }
  // Bytes that are not UTF-8 read as U+FFFD, one for each invalid run, even
  // where a piece ends inside a sequence.
  auto bad = webdav::read_multistatus(replies[4]);
  ASSERT_TRUE(bad) << bad.error().text;
  EXPECT_EQ(bad->back().href, "/bad\uFFFD\uFFFD");
  EXPECT_EQ(bad->size(), 41u);
  EXPECT_FALSE(webdav::read_multistatus(replies[1]));
}

// A reference inside a value is an error of its own only in a reply that
// is well-formed; otherwise the reply is malformed, wherever the reference
// stands.
TEST(Multistatus, AReplyThatIsNotWellFormedIsMalformedBeforeAnythingElse) {
  using Kind = webdav::ReplyError::Kind;
  const std::string head = R"(<!DOCTYPE m [<!ENTITY e "x">]><m><response><href>/&e;</href></response>)";
  EXPECT_EQ(webdav::read_multistatus(head + "</m>").error().kind, Kind::Text);
  const std::string filler(5000, ' ');
  for (const std::string& tail : {std::string("</x>"), filler + "</x>", filler}) {
    auto r = webdav::read_multistatus(head + tail);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Malformed) << r.error().text;
  }
}

TEST(WebdavPaths, PercentCodingHrefsAndTheComparisonForm) {
  EXPECT_EQ(webdav::encode_path("/a b/c#d?e%f/ü~._-"), "/a%20b/c%23d%3Fe%25f/%C3%BC~._-");
  EXPECT_EQ(webdav::encode_path("/x\r\n\x01"), "/x%0D%0A%01");
  EXPECT_EQ(webdav::decode("a%20b%2fc%zz%4"), "a b/c%zz%4");
  // Bytes that are not UTF-8 come back exactly, so they name their entry.
  EXPECT_EQ(webdav::decode("%e4%FF.txt"), "\xE4\xFF.txt");
  EXPECT_EQ(webdav::decode("bad%C3.txt"), "bad\xC3.txt");
  EXPECT_EQ(webdav::decode(webdav::encode_path("/d/bad\xC3.txt")), "/d/bad\xC3.txt");
  EXPECT_EQ(webdav::href_path("http://h:80/dav/a%20b"), "/dav/a b");
  EXPECT_EQ(webdav::href_path("https://h"), "/");
  EXPECT_EQ(webdav::href_path("/dav/x/"), "/dav/x/");
  EXPECT_EQ(webdav::href_path("relative"), "relative");
  // An entry's name: split before decoding, and none for a name no path
  // could name exactly.
  for (auto [in, out] : std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
           {"http://h/dav/bad%C3.txt", "bad\xC3.txt"},
           {"/dav/bad%EF%BF%BD.txt", "bad\xEF\xBF\xBD.txt"},
           {"/dav/sub/", "sub"},
           {"/dav/a%20b", "a b"},
           {"/dav/a%2Fb", std::nullopt},
           {"/dav/a%00b", std::nullopt},
           {"/dav/a%0Ab", std::nullopt},
           {"/dav/..", std::nullopt},
           {"/dav/%2E", std::nullopt},
           {"http://h", std::nullopt},
           {"/", std::nullopt},
       })
    EXPECT_EQ(webdav::href_name(in), out) << in;
  for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
           {"/", ""}, {"", ""}, {"///", ""}, {"a/", "/a"}, {"/a//", "/a"}, {"/a/b", "/a/b"}})
    EXPECT_EQ(webdav::norm_path(in), out) << in;
  for (auto [in, n] : std::initializer_list<std::pair<const char*, uint64_t>>{{"12", 12},
                                                                              {"+7", 7},
                                                                              {"", 0},
                                                                              {"+", 0},
                                                                              {"-5", 0},
                                                                              {"1 2", 0},
                                                                              {"18446744073709551615", UINT64_MAX},
                                                                              {"18446744073709551616", 0}})
    EXPECT_EQ(webdav::read_size(in), n) << in;
}

}  // namespace
}  // namespace tw
