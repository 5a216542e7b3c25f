/*
 * Runs the view preset commands through the harness and checks their replies, errors, saved state
 * and action log. The helpers build the argument JSON, with the preset passed as raw text so that
 * it can be malformed on purpose. One test scripts many steps over a single state, so later
 * results depend on the presets that earlier steps left behind. Another seeds odd ids to pin down
 * how the next one is chosen, and the last compares the state file with the reply.
 */
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/state.h"

namespace tw::test {
namespace {

std::string add_args(const std::string& name, std::string_view preset_json = "{}") {
  return R"({"name":)" + json::quote(name) + R"(,"preset":)" + std::string(preset_json) + "}";
}

std::string id_args(const std::string& id, std::optional<std::string> name = std::nullopt) {
  json::Value v{{"id", id}};
  if (name) v["name"] = *name;
  return v.dump();
}

std::vector<std::string> ids_and_names(const AppState& s) {
  std::vector<std::string> out;
  for (const auto& p : s.viewPresets) out.push_back(p.id + ":" + p.name);
  return out;
}

TEST(ViewPresetCommands, Steps) {
  Harness h;
  const std::string bad_name = "group name required (≤40 chars)";
  // Used where decoding the preset fails before the command's own checks run, as for null or true;
  // the text then names the argument and the command.
  const std::string arg = "invalid args `preset` for command `preset_add_cmd`: ";
  // Order matters: refused steps use up no number, so the three accepted adds become vp-1 to vp-3.
  // Names are trimmed and then compared, so " WORK " clashes with Work. Some steps are wrong twice
  // to fix the order of checks: 41 letters with a bad view mode reports the name, and so does a
  // blank name on the unknown vp-9.
  run_steps(h,
            {
                {"preset_add_cmd", add_args("  Work  ")},
                {"preset_add_cmd", add_args("work"), "duplicate", "preset name exists: work"},
                {"preset_add_cmd", add_args(" WORK "), "duplicate", "preset name exists: WORK"},
                {"preset_add_cmd", add_args("Übersicht", R"({"viewMode":"icons","columns":["ext","ext"]})")},
                {"preset_add_cmd", add_args("übersicht")},  // only ASCII letters fold
                {"preset_add_cmd", add_args(std::string(41, 'n'), R"({"viewMode":"list"})"), "invalidEntry", bad_name},
                {"preset_add_cmd", add_args("", "{}"), "invalidEntry", bad_name},
                {"preset_add_cmd", add_args("x", R"({"viewMode":"list","sortBy":"bad"})"), "invalidEntry",
                 "view mode must be details|icons|columns, got: list"},
                {"preset_add_cmd", add_args("x", R"({"sortBy":"Name"})"), "invalidEntry",
                 "sort key must be name|size|mtime|type, got: Name"},
                {"preset_add_cmd", add_args("x", R"({"sortDir":"up"})"), "invalidEntry",
                 "sort dir must be asc|desc, got: up"},
                {"preset_add_cmd", add_args("x", R"({"groupBy":"size"})"), "invalidEntry",
                 R"(group by must be one of ["none", "kind", "date", "ext"])"},
                {"preset_add_cmd", add_args("x", R"({"columns":[]})"), "invalidEntry", "columns must not be empty"},
                {"preset_add_cmd", add_args("x", R"({"columns":["size","name"]})"), "invalidEntry",
                 R"(unknown column: name (one of ["size", "mtime", "created", "type", "ext", "attrs"]))"},
                {"preset_add_cmd", add_args("x", R"({"viewMode":null})"), kText,
                 arg + "invalid type: null, expected a string"},
                {"preset_add_cmd", add_args("x", "true"), kText,
                 arg + "invalid type: boolean `true`, expected struct ViewPresetIn"},
                {"preset_rename_cmd", id_args("vp-2", "Work")},  // renaming may duplicate a name
                {"preset_rename_cmd", id_args("vp-9", "a"), "notFound", "preset not found: vp-9"},
                {"preset_rename_cmd", id_args("VP-1", "a"), "notFound", "preset not found: VP-1"},
                {"preset_rename_cmd", id_args("vp-9", " "), "invalidEntry", bad_name},
                {"preset_remove_cmd", id_args("vp-77")},
            });
  AppState s = stored_state(h);
  EXPECT_EQ(ids_and_names(s), (std::vector<std::string>{"vp-1:Work", "vp-2:Work", "vp-3:übersicht"}));
  // Added with an empty preset, so these are the defaults.
  EXPECT_EQ(s.viewPresets[0],
            (ViewPreset{"vp-1", "Work", "details", "name", "asc", "none", {"size", "mtime", "type"}}));
  EXPECT_EQ(s.viewPresets[1].viewMode, "icons");
  EXPECT_EQ(s.viewPresets[1].columns, (std::vector<std::string>{"ext", "ext"}));
  // Refused steps leave no line. Adds log the number of presets, the others the id, and removing
  // the unknown vp-77 still succeeds and is logged.
  EXPECT_EQ(log_lines(h), (std::vector<std::string>{"preset/add/1", "preset/add/2", "preset/add/3",
                                                    "preset/rename/vp-2", "preset/remove/vp-77"}));
}

TEST(ViewPresetCommands, Numbering) {
  struct Case {
    std::vector<std::string> stored;
    std::string remove;
    std::string next;
  };
  // The next number is one above the highest stored one. Removing vp-2 leaves 1, so vp-2 is given
  // again; removing vp-1 leaves 2 and gives vp-3. In the third case no id counts, 99999999999
  // included, so numbering starts at 1. vp-007 counts as 7 and gives vp-8.
  const std::vector<Case> cases = {
      {{"vp-1", "vp-2"}, "vp-2", "vp-2"},
      {{"vp-1", "vp-2"}, "vp-1", "vp-3"},
      {{"custom", "vp-", "vp-x", "vp-1x", "vp-99999999999", "sg-9"}, "", "vp-1"},
      {{"vp-+4", "vp-007"}, "", "vp-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    Harness h;
    AppState s;
    for (size_t i = 0; i < c.stored.size(); ++i)
      s.viewPresets.push_back(ViewPreset{c.stored[i], "p" + std::to_string(i)});
    seed_state(h, s);
    if (!c.remove.empty()) h.ok("preset_remove_cmd", id_args(c.remove));
    auto r = h.ok("preset_add_cmd", add_args("new"));
    EXPECT_EQ(r["viewPresets"].back()["id"], c.next);
  }
}

TEST(ViewPresetCommands, OnDisk) {
  Harness h;
  auto reply = h.ok("preset_add_cmd", add_args("A"));
  const std::string text = state_text(h);
  EXPECT_EQ(json::parse(text).value(), reply);
  ASSERT_EQ(log_records(h).size(), 1u);
  EXPECT_EQ(log_records(h)[0]["detail"], "1");  // the count, not the id

  // ASCII letter case is ignored, so a clashes with A; the refusal must leave both file and log as
  // they were.
  h.err("preset_add_cmd", add_args("a"));
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

}  // namespace
}  // namespace tw::test
