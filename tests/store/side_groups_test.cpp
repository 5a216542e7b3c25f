/*
 * Checks named groups of paths: how the next numbered id is chosen, how names are trimmed and
 * limited, and the commands that change groups and their items. Numbering and names are tested as
 * plain functions, the commands through a harness whose stored state and log are then compared.
 * The add command gives out ids such as sg-1, so steps that use an id rely on the adds before
 * them. Adding an item looks its path up on disk, which is why the tests create real files first.
 */
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/side_groups.h"

namespace tw::test {
namespace {

const char* kBadName = "group name required (≤40 chars)";

// Going through the JSON writer escapes what a path may hold, so the NUL byte and the backslashes
// used below reach the command unchanged.
std::string obj(std::initializer_list<std::pair<const char*, std::string>> kv) {
  json::Value v = json::Value::object();
  for (const auto& [k, s] : kv) v[k] = s;
  return v.dump();
}

// The result is one more than the largest number that follows the prefix, or 1 if there is none.
// Tails that are no number or do not fit 32 bits are ignored: of sg-99999999999, sg-4294967296 and
// sg-2 only the last counts, giving 3. A plus sign and leading zeros are accepted, so sg-+4 gives
// 5 and sg-007 gives 8.
TEST(NextSeq, Cases) {
  struct Case {
    std::vector<std::string> ids;
    std::string prefix;
    uint32_t next;
  };
  // In the last case vp-02 counts as the number 2, so with 1 taken as well the smallest free
  // number is 3.
  const std::vector<Case> cases = {
      {{}, "sg-", 1},
      {{"sg-1", "sg-7"}, "sg-", 8},
      {{"sg-007"}, "sg-", 8},
      {{"sg-", "sg-x", "sg--3", "custom", "sg-1x", "sg-+", "SG-5"}, "sg-", 1},
      {{"sg-+4"}, "sg-", 5},
      {{"sg-99999999999", "sg-4294967296", "sg-2"}, "sg-", 3},
      {{"sg-9", "vp-2"}, "vp-", 3},
      {{"vp-4294967294"}, "vp-", 4294967295u},
      // The largest number is taken: the smallest free one keeps ids unique.
      {{"vp-4294967295", "vp-1", "vp-2", "vp-4"}, "vp-", 3},
      {{"vp-4294967295", "vp-0", "vp-02", "vp-1"}, "vp-", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    EXPECT_EQ(state::next_seq(c.ids, c.prefix), c.next);
  }
}

// Blanks are cut at both ends first, the wide U+3000 included, and only then is the length taken.
// The limit of 40 counts characters, not bytes: forty times 文 is 120 bytes in UTF-8 and passes.
TEST(GroupName, Cases) {
  struct Case {
    std::string name;
    std::optional<std::string> cut;  // none: refused
  };
  const std::vector<Case> cases = {
      {" Work ", "Work"},
      {"\u3000Work\t\n", "Work"},
      {repeat("文", 40), repeat("文", 40)},
      {repeat("文", 41), std::nullopt},
      {" " + repeat("a", 40) + " ", repeat("a", 40)},
      {repeat("a", 41), std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = state::validate_group_name(c.name);
    if (c.cut) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.cut);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (state::ShelfError{kBadName, "invalidEntry"}));
    }
  }
}

// The refused steps also fix which check comes first. For the unknown group nope, a rename with an
// empty name reports the name, and adding a missing file reports the file; the group is named only
// once the other argument is good.
TEST(SideGroupCommands, Steps) {
  Harness h;
  TempDir t;
  // f is a plain file, so looking up f/x fails with "Not a directory" and not with "No such file".
  write_file(t / "f", "");
  make_dirs(t / "d");
  const std::string enoent = "No such file or directory (os error 2)";
  run_steps(
      h,
      {
          {"side_group_add_cmd", obj({{"name", "  Work  "}})},
          {"side_group_add_cmd", obj({{"name", "Work"}})},  // names need not be unique
          {"side_group_add_cmd", obj({{"name", " "}}), "invalidEntry", kBadName},
          {"side_group_rename_cmd", obj({{"id", "nope"}, {"name", ""}}), "invalidEntry", kBadName},
          {"side_group_rename_cmd", obj({{"id", "nope"}, {"name", "X"}}), "notFound", "group not found: nope"},
          {"side_group_rename_cmd", obj({{"id", "SG-1"}, {"name", "X"}}), "notFound", "group not found: SG-1"},
          {"side_group_rename_cmd", obj({{"id", "sg-2"}, {"name", " Home "}})},
          {"side_group_item_add_cmd", obj({{"id", "nope"}, {"path", t / "missing"}}), "notFound", enoent},
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", " sftp://h/x "}}), "invalidPath",
           "bad group item path: sftp://h/x"},
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", " \t "}}), "invalidPath", "bad group item path: "},
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", (t / "f") + "/x"}}), "notADir",
           "Not a directory (os error 20)"},
          // The system would see only the part before the NUL: another path.
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", (t / "f") + std::string(1, '\0') + "x"}}),
           "invalidPath", "Invalid argument (os error 22)"},
          {"side_group_item_add_cmd", obj({{"id", "nope"}, {"path", t / "f"}}), "notFound", "group not found: nope"},
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", " " + (t / "f") + " "}})},
          {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", t / "d"}})},
          {"side_group_item_add_cmd", obj({{"id", "sg-2"}, {"path", t / "f"}})},  // also in another group
          {"side_group_item_remove_cmd", obj({{"id", "nope"}, {"path", t / "f"}}), "notFound", "group not found: nope"},
          // Not trimmed: the trailing blank makes another key.
          {"side_group_item_remove_cmd", obj({{"id", "sg-1"}, {"path", (t / "f") + " "}})},
          {"side_group_remove_cmd", obj({{"id", "sg-9"}})},
      });
  AppState s = stored_state(h);
  ASSERT_EQ(s.sideGroups.size(), 2u);
  // The path given with blanks around it is stored trimmed, and the name beside it is the full
  // path. Both items are still there because the removal with a trailing blank matched neither.
  EXPECT_EQ(s.sideGroups[0], (SideGroup{"sg-1", "Work", {{t / "f", t / "f"}, {t / "d", t / "d"}}}));
  EXPECT_EQ(s.sideGroups[1], (SideGroup{"sg-2", "Home", {{t / "f", t / "f"}}}));
  // An add logs a bare number, the other actions the group id. The last two records come from
  // removals that found nothing to remove and were still saved.
  EXPECT_EQ(log_lines(h),
            (std::vector<std::string>{"sideGroup/add/1", "sideGroup/add/2", "sideGroup/rename/sg-2",
                                      "sideGroup/itemAdd/sg-1", "sideGroup/itemAdd/sg-1", "sideGroup/itemAdd/sg-2",
                                      "sideGroup/itemRemove/sg-1", "sideGroup/remove/sg-9"}));
}

// Items within a group are told apart by path key, which ignores letter case, so f and F count as
// one item even where the disk holds two files.
TEST(SideGroupCommands, ItemsByPathKey) {
  Harness h;
  TempDir t;
  write_file(t / "f", "");
  write_file(t / "F", "");
  h.ok("side_group_add_cmd", obj({{"name", "g"}}));
  h.ok("side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", t / "f"}}));
  const std::string text = state_text(h);
  const size_t logged = log_records(h).size();
  // Same path key: the loaded state comes back, nothing is written.
  auto r = h.ok("side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", t / "F"}}));
  EXPECT_EQ(r, json::parse(text).value());
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), logged);
  // Letter case and trailing backslashes do not matter on removal.
  r = h.ok("side_group_item_remove_cmd", obj({{"id", "sg-1"}, {"path", (t / "F") + "\\\\"}}));
  EXPECT_EQ(r["sideGroups"][0]["items"], json::Value::array());
}

// Numbers come from the ids present now, not from a counter that only grows. Once sg-8 is gone the
// largest left is 7, so the new group is sg-8 again; the gap from 2 to 6 is not filled.
TEST(SideGroupCommands, NumberingAfterRemoval) {
  Harness h;
  AppState s;
  s.sideGroups = {SideGroup{"sg-1", "a", {}}, SideGroup{"sg-7", "b", {}}, SideGroup{"sg-8", "c", {}}};
  seed_state(h, s);
  h.ok("side_group_remove_cmd", obj({{"id", "sg-8"}}));
  auto r = h.ok("side_group_add_cmd", obj({{"name", "d"}}));
  EXPECT_EQ(r["sideGroups"][2]["id"], "sg-8");
}

TEST(SideGroupCommands, Cap) {
  TempDir t;
  write_file(t / "new", "");
  write_file(t / "old", "");
  Harness h;
  AppState s;
  SideGroup g{"sg-1", "full", {}};
  // 199 made-up items and the real file old fill the group to its cap of 200. Seeding does not
  // look at the disk, so the /item paths need not exist.
  for (int i = 0; i < 199; ++i) g.items.push_back(SideGroupItem{"/item/" + std::to_string(i), ""});
  g.items.push_back(SideGroupItem{t / "old", "old"});
  s.sideGroups = {g};
  seed_state(h, s);
  const std::string text = state_text(h);
  run_steps(h, {
                   {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", t / "new"}}), "groupFull",
                    "group cap 200 reached"},
                   {"side_group_item_add_cmd", obj({{"id", "sg-1"}, {"path", t / "old"}})},  // known: no groupFull
               });
  // Neither step saves: the first is refused, and the second finds its item already there.
  EXPECT_EQ(state_text(h), text);
  EXPECT_TRUE(log_records(h).empty());
}

TEST(SideGroupCommands, OnDisk) {
  Harness h;
  auto reply = h.ok("side_group_add_cmd", obj({{"name", "Work"}}));
  const std::string text = state_text(h);
  EXPECT_EQ(json::parse(text).value(), reply);
  EXPECT_EQ(reply["sideGroups"], json::parse(R"([{"id":"sg-1","name":"Work","items":[]}])").value());
  ASSERT_EQ(log_records(h).size(), 1u);
  EXPECT_EQ(log_records(h)[0]["detail"], "1");

  // 41 characters, one over the limit.
  h.err("side_group_add_cmd", obj({{"name", repeat("x", 41)}}));
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

}  // namespace
}  // namespace tw::test
