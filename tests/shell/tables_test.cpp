// Long lists of records as the window's tables, through small probe
// records whose texts the page's bridge test rebuilds from a shared fixture.
#include "shell/tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/json_value.h"

namespace tw {
namespace {

struct Row {
  std::string name;
  std::string path;
  bool isDir = false;
  int64_t size = 0;
  std::map<std::string, int64_t> marks;
};

struct Folder {
  std::string dir;
  std::vector<Row> rows;
  std::vector<Row> few;
  std::vector<std::string> names;
};

}  // namespace
}  // namespace tw
TW_JSON_RECORD(tw::Row, name, path, isDir, size, marks);
TW_JSON_RECORD(tw::Folder, dir, rows, few, names);
namespace tw {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows whose paths end with their names under changing folders, with
// characters beyond ASCII (a Chinese folder, an emoji, a byte that is no
// UTF-8), quotes and backslashes, and texts that cannot be split.
Folder tricky_folder() {
  Folder f;
  f.dir = "/home/u";
  const std::pair<const char*, bool> names[] = {
      {"photo-001.jpg", false},
      {"photo-002.jpg", false},
      {"a\"quote\\back", false},
      {"emoji-\xF0\x9F\x98\x80.txt", false},
      {"emoji-\xF0\x9F\x98\x80.txt", false},
      {"bad-\xFF-x", false},
      {"bad-\xFF-y", false},
      {"abc", true},
      {"", false},
  };
  int64_t size = 0;
  for (const auto& [name, dir] : names) {
    std::string path =
        std::string(std::string_view(name).starts_with("photo") ? "/home/u/\xE7\x85\xA7\xE7\x89\x87/" : "/home/u/") +
        name;
    f.rows.push_back({name, path, dir, size += 1000, {}});
  }
  f.rows[8].path = "";
  f.rows[2].marks = {{"n", 1}};
  // A name that begins inside the path's last character, a path that does
  // not end with its name, then the folder again.
  f.rows.push_back({"\xA9-tail", "/home/u/caf\xC3\xA9-tail", false, 1, {}});
  f.rows.push_back({"y", "/other/x", false, 2, {}});
  f.rows.push_back({"z", "/home/u/z", false, 3, {}});
  f.few.push_back({"one", "/home/u/one", false, 1, {}});
  f.names = {"a", "b", "c"};
  return f;
}

// The shared fixture: the page's bridge test turns the tables back and
// must find the plain text's value.
TEST(Tables, LongListsOfRecordsAsTablesThatThePageRebuilds) {
  const Folder f = tricky_folder();
  tables::TableWriter writer(2);
  json::Writer tabled;
  tabled.lists = &writer;
  tabled.write(f);
  EXPECT_TRUE(writer.wrote_table);
  EXPECT_FALSE(writer.marked_key);
  const std::string plain = json::write(f);
  const std::string fixture = read_text(TW_TABLES_FIXTURE);
  const std::string expected = json::write(json::Value{{"plain", plain}, {"tables", tabled.out}}) + "\n";
  EXPECT_EQ(fixture, expected) << "the fixture " << TW_TABLES_FIXTURE << " should read:\n" << expected;
  // A list below the mark and lists of what is no record stay lists.
  EXPECT_NE(tabled.out.find(R"("few":[{"name":"one")"), std::string::npos) << tabled.out;
  EXPECT_NE(tabled.out.find(R"("names":["a","b","c"])"), std::string::npos) << tabled.out;
  // Without the mark, nothing changes.
  tables::TableWriter none(0);
  json::Writer off;
  off.lists = &none;
  off.write(f);
  EXPECT_EQ(off.out, plain);
  EXPECT_FALSE(none.wrote_table);
}

TEST(Tables, AKeyThatCouldPassForTheMarkIsNoted) {
  for (bool marked : {false, true}) {
    Folder f = tricky_folder();
    f.rows[0].marks = {{marked ? std::string("\0x", 2) : std::string("x"), 1}};
    tables::TableWriter in_rows(2), in_value(2);
    json::Writer w;
    w.lists = &in_rows;
    w.write(f);
    EXPECT_EQ(in_rows.marked_key, marked);
    json::Writer v;
    v.lists = &in_value;
    v.write(json::Value{{std::string("\0", 1), "table"}});
    EXPECT_TRUE(in_value.marked_key);
  }
}

// The reply writer writes a reply once, and again without tables only where
// it holds a table and a key that the page could take for the table's mark.
TEST(Tables, RepliesAreWrittenAgainOnlyWhereATableMeetsAMarkLikeKey) {
  struct Case {
    const char* what;
    size_t from;
    bool marked;
    int writes;
    bool tables;
  };
  for (const Case& c : {Case{"a table", 2, false, 1, true}, Case{"a table and a mark-like key", 2, true, 2, false},
                        Case{"a mark-like key and no table", 100, true, 1, false}}) {
    Folder f = tricky_folder();
    if (c.marked) f.rows[0].marks = {{std::string("\0x", 2), 1}};
    int writes = 0;
    dispatch::Reply r = tables::replies(c.from)([&](json::Writer& w) {
      ++writes;
      w.write(f);
    });
    json::Writer plain;
    plain.write(f);
    EXPECT_EQ(writes, c.writes) << c.what;
    EXPECT_EQ(r.tables, c.tables) << c.what;
    if (!c.tables) {
      EXPECT_EQ(r.json, plain.out) << c.what;
    }
  }
}

}  // namespace
}  // namespace tw
