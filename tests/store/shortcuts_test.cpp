/*
 * Checks a user's overrides of keyboard shortcuts, both by direct calls on a store and through the
 * set and list commands. A combination is first brought to one normal spelling, which is then
 * compared with the other stored overrides and saved. A change that goes through alters the state
 * file and adds a log record, while a refused one must leave both alone. Tests that need a store
 * open their own folder or harness, so they do not depend on each other's order.
 */
#include <gtest/gtest.h>

#include "commands/shortcuts_cmd.h"
#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/shortcuts.h"

namespace tw::test {
namespace {

// Quoted word for word in the unknown-action message, so names, order and spacing all have to
// match. The list command returns its entries in the same order.
const std::string kActions = R"(["rename", "refresh", "goUp", "copy", "cut", "paste", "selectAll"])";

// An absent combo becomes an explicit JSON null, which removes the override. An empty string stays
// a string and is refused as an empty combo.
std::string set_args(const std::string& action, std::optional<std::string> combo) {
  json::Value v{{"action", action}};
  v["combo"] = combo ? json::Value(*combo) : json::Value();
  return v.dump();
}

// The text is split at plus signs, the parts are trimmed and empty ones dropped, so "++Alt++Tab++"
// leaves Alt and Tab. The last part is the key, which is why "Ctrl++" reports Ctrl as a bad key.
// Modifiers come out as Ctrl, Alt, Shift, Meta, whatever order they were typed in.
TEST(Combo, Cases) {
  struct Case {
    std::string text;
    std::string normal;   // empty: refused
    std::string message;  // when refused
  };
  // A lone letter or digit needs a modifier, while function keys and named keys may stand alone.
  // Function key numbers are judged by value but kept as typed: F024 counts as 24 and stays F024,
  // and F25 is out of range.
  const std::vector<Case> cases = {
      {" Shift + Ctrl + k ", "Ctrl+Shift+k", ""},
      {" shift + ctrl + k ", "", "bad modifier: shift"},
      {"Meta+Alt+Ctrl+Shift+F12", "Ctrl+Alt+Shift+Meta+F12", ""},
      {"F2", "F2", ""},
      {"Escape", "Escape", ""},
      {"PageDown", "PageDown", ""},
      {"Alt+Left", "Alt+Left", ""},
      {"\u3000Insert\u3000", "Insert", ""},
      {"a", "", "bad key: a"},
      {"5", "", "bad key: 5"},
      {"Ctrl+a", "Ctrl+a", ""},
      {"Alt+5", "Alt+5", ""},
      {"Ctrl+ab", "", "bad key: ab"},
      {"Ctrl+é", "", "bad key: é"},
      {"F0", "", "bad key: F0"},
      {"F25", "", "bad key: F25"},
      {"f5", "", "bad key: f5"},
      {"F", "", "bad key: F"},
      {"Ctrl+F", "Ctrl+F", ""},
      {"F1x", "", "bad key: F1x"},
      {"F024", "F024", ""},
      {"F00000000000000000000000024", "F00000000000000000000000024", ""},
      {"F99999999999999999999", "", "bad key: F99999999999999999999"},
      {"Space", "", "bad key: Space"},
      {"escape", "", "bad key: escape"},
      {"Ctrl+Ctrl+A", "", "bad modifier: Ctrl"},
      {"Ctrl+Shift", "", "bad key: Shift"},
      {"Ctrl++", "", "bad key: Ctrl"},
      {"Hyper+A", "", "bad modifier: Hyper"},
      {"++Alt++Tab++", "Alt+Tab", ""},
      {"", "", "empty combo"},
      {"+", "", "empty combo"},
      {" + ", "", "empty combo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = state::validate_combo(c.text);
    if (!c.normal.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.normal);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (state::ShelfError{c.message, "invalidEntry"}));
    }
  }
}

// The combo "+" is bad too, so getting the action message shows that shortcut_set looks at the
// action before the combo.
TEST(ShortcutStore, ActionIsCheckedFirst) {
  TempDir t;
  auto store = StateStore::make(t.path());
  for (std::string action : {"Rename", "select_all", ""}) {
    auto r = state::shortcut_set(store, action, "+");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              (state::ShelfError{"unknown shortcut action: " + action + " (one of " + kActions + ")", "invalidEntry"}));
  }
  EXPECT_FALSE(exists(t / "state.json"));
  EXPECT_FALSE(exists(t / "state-log.ndjson"));
}

TEST(ShortcutCommands, Steps) {
  Harness h;
  run_steps(h,
            {
                {"shortcuts_set_cmd", set_args("copy", " shift + Ctrl + c "), "invalidEntry", "bad modifier: shift"},
                {"shortcuts_set_cmd", set_args("copy", " Shift + Ctrl + c ")},
                {"shortcuts_set_cmd", set_args("cut", "Ctrl+K")},
                {"shortcuts_set_cmd", set_args("copy", "Ctrl + K"), "duplicate", "combo Ctrl+K already bound to cut"},
                {"shortcuts_set_cmd", set_args("cut", "Ctrl+K")},
                {"shortcuts_set_cmd", set_args("paste", "Ctrl+k")},  // case counts
                {"shortcuts_set_cmd", set_args("selectAll", "F2")},  // defaults take no part
                {"shortcuts_set_cmd", set_args("rename", ""), "invalidEntry", "empty combo"},
                {"shortcuts_set_cmd", set_args("Copy", "Ctrl+Q"), "invalidEntry",
                 "unknown shortcut action: Copy (one of " + kActions + ")"},
                // The command checks the combination before the action.
                {"shortcuts_set_cmd", set_args("Copy", "Q"), "invalidEntry", "bad key: Q"},
                {"shortcuts_set_cmd", set_args("goUp", std::nullopt)},  // nothing to remove: still saved
                {"shortcuts_set_cmd", R"({"action":"refresh"})"},
                {"shortcuts_set_cmd", R"({"action":"refresh","combo":5})", kText,
                 "invalid args `combo` for command `shortcuts_set_cmd`: invalid type: integer `5`, expected a "
                 "string"},
                {"shortcuts_set_cmd", R"({"combo":"F2"})", kText,
                 "invalid args `action` for command `shortcuts_set_cmd`: command shortcuts_set_cmd missing "
                 "required key action"},
            });
  // copy keeps its first combo because its later try for Ctrl+K was refused. goUp and refresh have
  // no entry, since a null or missing combo stores nothing.
  const std::map<std::string, std::string> want = {
      {"copy", "Ctrl+Shift+c"}, {"cut", "Ctrl+K"}, {"paste", "Ctrl+k"}, {"selectAll", "F2"}};
  EXPECT_EQ(stored_state(h).shortcuts, want);
  std::vector<std::string> details;
  for (const auto& r : log_records(h)) {
    EXPECT_EQ(r["section"], "shortcut");
    EXPECT_EQ(r["action"], "set");
    details.push_back(r["detail"].get<std::string>());
  }
  // One record for each of the seven steps that succeeded, in the order they ran. cut appears
  // twice because binding it again to its own combo is no conflict and is saved anew.
  EXPECT_EQ(details, (std::vector<std::string>{"copy", "cut", "cut", "paste", "selectAll", "goUp", "refresh"}));

  auto listed = h.ok("shortcuts_list_cmd");
  EXPECT_EQ(listed, json::parse(R"([{"action":"rename","overrideCombo":null},
    {"action":"refresh","overrideCombo":null},{"action":"goUp","overrideCombo":null},
    {"action":"copy","overrideCombo":"Ctrl+Shift+c"},{"action":"cut","overrideCombo":"Ctrl+K"},
    {"action":"paste","overrideCombo":"Ctrl+k"},{"action":"selectAll","overrideCombo":"F2"}])")
                        .value());

  auto r = h.ok("shortcuts_set_cmd", set_args("paste", std::nullopt));
  // Removal drops the key from the map; no null is left in its place.
  EXPECT_FALSE(r["shortcuts"].contains("paste"));
}

TEST(ShortcutCommands, ListIgnoresUnknownKeys) {
  Harness h;
  AppState s;
  s.shortcuts = {{"foo", "Ctrl+F"}, {"rename", "F3"}};
  // The state is seeded directly because the set command would refuse foo as an unknown action.
  seed_state(h, s);
  auto listed = h.ok("shortcuts_list_cmd");
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed[0], json::parse(R"({"action":"rename","overrideCombo":"F3"})").value());
  for (const auto& e : listed) EXPECT_NE(e["action"], "foo");

  Harness fresh;
  for (const auto& e : fresh.ok("shortcuts_list_cmd")) EXPECT_TRUE(e["overrideCombo"].is_null());
}

// Every stored override takes part, names outside the table too, and the
// first holder in byte order of the names is the one reported.
TEST(ShortcutStore, ConflictNamesTheFirstStoredHolder) {
  TempDir t;
  auto store = StateStore::make(t.path());
  AppState s;
  s.shortcuts = {{"cut", "Ctrl+X"}, {"copy", "Ctrl+X"}, {"Zoom", "F7"}};
  // Written straight to the file, since shortcut_set would refuse the second holder of Ctrl+X.
  write_file(t / "state.json", state::write_state(s));
  struct Case {
    std::string action, combo, holder;
  };
  // Capitals sort before small letters in byte order, so the holders are met as Zoom, copy, cut.
  // paste therefore meets copy first. cut holds Ctrl+X itself and is still refused, because only
  // its own entry is passed over and copy has the combo too.
  for (const Case& c : std::vector<Case>{{"paste", "Ctrl+X", "copy"},
                                         {"cut", "Ctrl+X", "copy"},
                                         {"copy", "Ctrl + X", "cut"},
                                         {"rename", "F7", "Zoom"}}) {
    SCOPED_TRACE(c.action + " " + c.combo);
    auto r = state::shortcut_set(store, c.action, c.combo);
    ASSERT_FALSE(r);
    // The message quotes the normal spelling, so "Ctrl + X" is reported as Ctrl+X.
    EXPECT_EQ(r.error(),
              (state::ShelfError{"combo " + state::validate_combo(c.combo).value() + " already bound to " + c.holder,
                                 "duplicate"}));
  }
  EXPECT_EQ(store.load(), s);
  EXPECT_FALSE(exists(t / "state-log.ndjson"));
}

TEST(ShortcutCommands, OnDisk) {
  Harness h;
  auto reply = h.ok("shortcuts_set_cmd", set_args("rename", "F6"));
  const std::string text = state_text(h);
  // The reply is the entire saved state, so it must equal the parsed file.
  EXPECT_EQ(json::parse(text).value(), reply);
  EXPECT_EQ(reply["shortcuts"], json::parse(R"({"rename":"F6"})").value());
  ASSERT_EQ(log_records(h).size(), 1u);

  h.err("shortcuts_set_cmd", set_args("copy", "F6"));
  h.err("shortcuts_set_cmd", set_args("copy", "Ctrl+Ctrl+C"));
  // Neither a taken combo nor a repeated modifier may change a byte of the file.
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

}  // namespace
}  // namespace tw::test
