/*
 * Checks the rules a color rule must meet, then sends color commands through a harness and
 * compares replies, refusals, the stored state and the log. Small builders turn ids and rules into
 * argument texts. The steps of one test share a harness and run in order, so each depends on the
 * list the earlier ones left. A refused command must leave neither a change nor a log record.
 */
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/color_rule.h"

namespace tw::test {
namespace {

// Goes into an expected message that is compared whole, so the order of the colors and the spacing
// count.
const std::string kColors = R"(["red", "orange", "amber", "green", "blue", "purple", "teal", "pink"])";

std::string rule(const std::string& id, const std::string& kind, const std::string& value, const std::string& color) {
  return json::Value{{"id", id}, {"kind", kind}, {"value", value}, {"color", color}}.dump();
}

// With the defaults, a step can get one thing wrong and leave the rest valid: add("r4", "Ext") is
// refused for its kind alone.
std::string add(const std::string& id, const std::string& kind = "ext", const std::string& value = "jpg",
                const std::string& color = "red") {
  return R"({"rule":)" + rule(id, kind, value, color) + "}";
}

// The id is quoted here, but rule_json goes in as it is and must already be JSON text.
std::string update(const std::string& id, const std::string& rule_json) {
  return R"({"id":)" + json::quote(id) + R"(,"rule":)" + rule_json + "}";
}

std::string id_args(const std::string& id) { return json::Value{{"id", id}}.dump(); }
std::string move_args(const std::string& id, bool up) { return json::Value{{"id", id}, {"up", up}}.dump(); }

TEST(ColorRuleCheck, Cases) {
  struct Case {
    ColorRule rule;
    std::string message;  // empty: accepted
  };
  // Cases with several faults pin the order of the checks: kind, color, id, then value. An empty
  // id with kind size and color x is reported for its kind; once kind and color are right, the id
  // is reported. A no-break space counts as a surrounding space, and an ext value of only dots and
  // blanks counts as empty.
  const std::vector<Case> cases = {
      {{"r", "Ext", "jpg", "Blue"}, "kind must be ext|hidden|readonly|path, got: Ext"},
      {{"", "size", "", "x"}, "kind must be ext|hidden|readonly|path, got: size"},
      {{"", "ext", "", "Blue"}, "color must be one of " + kColors},
      {{"", "ext", "", "blue"}, "rule id required (no surrounding spaces)"},
      {{"r ", "hidden", "", "blue"}, "rule id required (no surrounding spaces)"},
      {{"\u00a0r", "hidden", "", "blue"}, "rule id required (no surrounding spaces)"},
      {{"r", "path", " \t", "teal"}, "path rule requires a value"},
      {{"r", "ext", ".", "teal"}, "ext rule requires a value"},
      {{"r", "ext", " .. ", "teal"}, "ext rule requires a value"},
      {{"r", "ext", "", "teal"}, "ext rule requires a value"},
      {{"r", "ext", ".JPG", "pink"}, ""},
      {{"r", "hidden", "", "amber"}, ""},
      {{"r", "readonly", "anything", "amber"}, ""},
      {{"r", "path", "/tmp", "orange"}, ""},
      {{"a b", "path", "x", "orange"}, ""},  // inner blanks are fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::write(c.rule));
    auto r = state::validate_color_rule(c.rule);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      // Stops the test here if the rule was accepted, since the next line reads an error that
      // would not exist.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (state::ShelfError{c.message, "invalidEntry"}));
    }
  }
}

TEST(ColorRuleCommands, Steps) {
  Harness h;
  // The list grows to r1, R1, r3. The update changes R1 where it stands, the moves at either end
  // change nothing, and moving r3 up puts it before R1, which gives r1, r3, R1.
  run_steps(h,
            {
                {"color_add_cmd", add("r1", "ext", ".JPG", "red")},
                {"color_add_cmd", add("R1", "hidden", "", "blue")},  // ids compared exactly
                {"color_add_cmd", R"({"rule":["r3","path","/tmp","teal"]})"},
                {"color_add_cmd", add("r1", "path", "/x", "teal"), "duplicate", "color rule id exists: r1"},
                {"color_add_cmd", add("r4", "Ext"), "invalidEntry", "kind must be ext|hidden|readonly|path, got: Ext"},
                {"color_add_cmd", R"({"rule":{"id":"r5","kind":"hidden","color":"red"}})", kText,
                 "invalid args `rule` for command `color_add_cmd`: missing field `value`"},
                {"color_add_cmd", R"({"rule":["r5","hidden",""]})", kText,
                 "invalid args `rule` for command `color_add_cmd`: invalid length 3, expected struct ColorRuleIn "
                 "with 4 elements"},
                {"color_add_cmd", R"({"rule":{"id":"r5","kind":"hidden","value":null,"color":"red"}})", kText,
                 "invalid args `rule` for command `color_add_cmd`: invalid type: null, expected a string"},
                // The argument id replaces the rule's own.
                {"color_update_cmd", update("r1 ", rule("r1", "ext", "png", "green")), "invalidEntry",
                 "rule id required (no surrounding spaces)"},
                {"color_update_cmd", update("zz", rule("r1", "ext", "png", "green")), "notFound",
                 "color rule id not found: zz"},
                {"color_update_cmd", update("R1", rule("ignored", "ext", "png", "green"))},
                {"color_move_cmd", move_args("r1", true)},   // first: stays
                {"color_move_cmd", move_args("r3", false)},  // last: stays
                {"color_move_cmd", move_args("r3", true)},
                {"color_move_cmd", move_args("zz", true), "notFound", "color rule id not found: zz"},
                {"color_remove_cmd", id_args("zz")},
            });
  AppState s = stored_state(h);
  // R1 keeps its id although the rule sent with the update said "ignored", and .JPG stays as
  // typed, with its dot and capitals.
  const std::vector<ColorRule> want = {
      {"r1", "ext", ".JPG", "red"}, {"r3", "path", "/tmp", "teal"}, {"R1", "ext", "png", "green"}};
  EXPECT_EQ(s.colorRules, want);
  // Eight accepted steps give eight lines. Moves that change nothing and the removal of the
  // unknown zz are logged too; refused steps are not.
  EXPECT_EQ(log_lines(h),
            (std::vector<std::string>{"colorRule/add/1", "colorRule/add/2", "colorRule/add/3", "colorRule/update/R1",
                                      "colorRule/moveUp/r1", "colorRule/moveDown/r3", "colorRule/moveUp/r3",
                                      "colorRule/remove/zz"}));
  // Removing a known id takes the list from three rules to two.
  auto r = h.ok("color_remove_cmd", id_args("r3"));
  EXPECT_EQ(r["colorRules"].size(), 2u);
}

TEST(ColorRuleCommands, OnDisk) {
  Harness h;
  auto reply = h.ok("color_add_cmd", add("cr-1", "readonly", "", "purple"));
  // Kept to compare with the file after the refused calls below.
  const std::string text = state_text(h);
  EXPECT_EQ(json::parse(text).value(), reply);
  EXPECT_EQ(reply["colorRules"],
            json::parse(R"([{"id":"cr-1","kind":"readonly","value":"","color":"purple"}])").value());
  ASSERT_EQ(log_records(h).size(), 1u);

  // The first call fails on its value, which is only a dot and blanks, the second on an id already
  // stored.
  h.err("color_add_cmd", add("cr-2", "ext", " . ", "red"));
  h.err("color_add_cmd", add("cr-1", "hidden", "", "red"));
  // Compared as text, so even a rewrite with other spacing would show.
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

}  // namespace
}  // namespace tw::test
