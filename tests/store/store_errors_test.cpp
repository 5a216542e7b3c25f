// Failures shared by the store commands: a save that cannot write, and the
// warning each module's wrapper leaves.
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/state.h"

namespace tw::test {
namespace {

// Holds one command with its arguments as raw JSON text, so a table can pass any shape, valid or
// not, straight to the harness.
struct Call {
  std::string cmd;
  std::string args;
};

// Calls that reach a save on the seeded state below.
std::vector<Call> saving_calls(const TempDir& t) {
  // The path is quoted once because it is spliced into raw JSON below. The caller must create the
  // file first: side_group_item_add_cmd refuses a path that does not exist and would then not get
  // as far as the save.
  const std::string f = json::quote(t / "f");
  return {
      {"shelf_add_cmd", R"({"paths":[)" + f + "]}"},
      {"shelf_remove_cmd", R"({"paths":[]})"},
      {"shelf_clear_cmd", "{}"},
      {"side_group_add_cmd", R"({"name":"g"})"},
      {"side_group_rename_cmd", R"({"id":"sg-1","name":"h"})"},
      {"side_group_remove_cmd", R"({"id":"sg-1"})"},
      {"side_group_item_add_cmd", R"({"id":"sg-1","path":)" + f + "}"},
      {"side_group_item_remove_cmd", R"({"id":"sg-1","path":"/x"})"},
      {"folder_view_set_cmd", R"({"path":"/x","patch":{"viewMode":"icons"}})"},
      {"folder_view_clear_cmd", R"({"path":"/x"})"},
      {"preset_add_cmd", R"({"name":"p","preset":{}})"},
      {"preset_rename_cmd", R"({"id":"vp-1","name":"q"})"},
      {"preset_remove_cmd", R"({"id":"vp-1"})"},
      {"color_add_cmd", R"({"rule":{"id":"c2","kind":"hidden","value":"","color":"red"}})"},
      {"color_update_cmd", R"({"id":"c1","rule":{"id":"c1","kind":"hidden","value":"","color":"red"}})"},
      {"color_remove_cmd", R"({"id":"c1"})"},
      {"color_move_cmd", R"({"id":"c1","up":true})"},
      {"shortcuts_set_cmd", R"({"action":"copy","combo":"F9"})"},
  };
}

// Each command gets its own harness and freshly seeded state, so one call cannot prepare or spoil
// the next. A call that trips over an earlier check shows up as a different error.
TEST(StoreCommands, FailedSaveIsIoAndChangesNothing) {
  TempDir t;
  write_file(t / "f", "");
  for (const auto& c : saving_calls(t)) {
    SCOPED_TRACE(c.cmd);
    Harness h;
    AppState s;
    // The ids match those named in the calls, so lookups succeed. The stored preset is p1 because
    // adding p must not be a duplicate, and the stored rule is c1 so that c2 is new.
    s.sideGroups = {SideGroup{"sg-1", "g", {}}};
    s.viewPresets = {ViewPreset{"vp-1", "p1"}};
    s.colorRules = {ColorRule{"c1", "hidden", "", "blue"}};
    seed_state(h, s);
    const std::string text = state_text(h);
    // A folder where the temporary file must go: the write fails, also as root.
    make_dirs(store_dir(h) + "/state.json.tmp");
    // 21 is EISDIR on Linux, the result of opening a folder for writing.
    EXPECT_EQ(h.err(c.cmd, c.args), (json::Value{{"code", "io"}, {"message", "Is a directory (os error 21)"}}));
    EXPECT_EQ(state_text(h), text);
    // An action is recorded only once its save has succeeded, so the failed one leaves nothing.
    EXPECT_TRUE(log_records(h).empty());
  }
}

// Checks that need no stored data refuse before the state is loaded: a
// damaged state file would otherwise leave a "corrupt-reset" record.
TEST(StoreCommands, InputChecksComeBeforeTheLoad) {
  TempDir t;
  write_file(t / "f", "");
  // The first path is a real file, so shelf_add_cmd can only be refusing the sftp one beside it.
  const std::string f = json::quote(t / "f");
  // Ids such as sg-1 and vp-1 are stored nowhere here and need not be: each case is wrong without
  // a look at stored data, for example a blank name or Ctrl given twice. An unknown id would not
  // fit, as finding it out takes the loaded state.
  const std::vector<Call> calls = {
      {"shelf_add_cmd", R"({"paths":[)" + f + R"(,"sftp://h/"]})"},
      {"side_group_add_cmd", R"({"name":" "})"},
      {"side_group_rename_cmd", R"({"id":"sg-1","name":""})"},
      {"side_group_item_add_cmd", R"({"id":"sg-1","path":"ftp://h/x"})"},
      {"side_group_item_add_cmd", R"({"id":"sg-1","path":)" + json::quote(t / "missing") + "}"},
      {"folder_view_set_cmd", R"({"path":"\\","patch":{}})"},
      {"folder_view_set_cmd", R"({"path":"/x","patch":{"groupBy":"Kind"}})"},
      {"preset_add_cmd", R"({"name":"","preset":{}})"},
      {"preset_add_cmd", R"({"name":"p","preset":{"columns":["name"]}})"},
      {"preset_rename_cmd", R"({"id":"vp-1","name":""})"},
      {"color_add_cmd", R"({"rule":{"id":"c","kind":"ext","value":".","color":"red"}})"},
      {"color_update_cmd", R"({"id":" c","rule":{"id":"c","kind":"ext","value":"x","color":"red"}})"},
      {"shortcuts_set_cmd", R"({"action":"Copy"})"},
      {"shortcuts_set_cmd", R"({"action":"copy","combo":"Ctrl+Ctrl+C"})"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.cmd + " " + c.args);
    Harness h;
    make_dirs(store_dir(h));
    write_file(store_dir(h) + "/state.json", "not json");
    h.err(c.cmd, c.args);
    EXPECT_EQ(state_text(h), "not json");
    EXPECT_TRUE(log_records(h).empty());
  }
}

// A path over 4,095 bytes or any other stored text over 4,096 is refused
// before anything is written, in the family's own error form: a plain
// message, or its invalid-entry error.
TEST(StoreCommands, OverlongTextsAreRefusedBeforeAnythingIsWritten) {
  // Path and text are each one byte over their bound, the slash counting as one of the path's
  // bytes, so a check that is off by one lets them through.
  const std::string path = "/" + std::string(4095, 'p');  // 4,096 bytes
  const std::string text(4097, 't');
  const std::string p = json::quote(path), t = json::quote(text);
  // The fav and ws commands answer with a bare JSON string, the others here with an object of code
  // and message. Both fit json::Value, so one table holds them and the whole reply is compared.
  const json::Value path_plain = "path too long: 4096 bytes (at most 4095)";
  auto entry = [](std::string message) { return json::Value{{"code", "invalidEntry"}, {"message", message}}; };
  const json::Value path_entry = entry("path too long: 4096 bytes (at most 4095)");
  const struct {
    Call call;
    json::Value error;
  } cases[] = {
      {{"fav_add_cmd", R"({"path":)" + p + "}"}, path_plain},
      {{"ws_save_cmd", R"({"layout":"dual","panes":[)" + p + "]}"}, path_plain},
      {{"ws_save_cmd", R"({"layout":)" + t + R"(,"panes":[]})"}, "layout too long: 4097 bytes (at most 4096)"},
      {{"folder_view_set_cmd", R"({"path":)" + p + R"(,"patch":{"viewMode":"icons"}})"}, path_entry},
      {{"quick_launch_add_cmd", R"({"entry":{"id":"c-1","name":"n","program":)" + t + R"(,"args":[],"scope":"both"}})"},
       entry("program too long: 4097 bytes (at most 4096)")},
      {{"quick_launch_add_cmd",
        R"({"entry":{"id":"c-1","name":"n","program":"p","args":["a",)" + t + R"(],"scope":"both"}})"},
       entry("args too long: 4097 bytes (at most 4096)")},
      {{"color_add_cmd", R"({"rule":{"id":"c2","kind":"ext","value":)" + t + R"(,"color":"red"}})"},
       entry("value too long: 4097 bytes (at most 4096)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.cmd);
    Harness h;
    AppState s;
    s.sideGroups = {SideGroup{"sg-1", "g", {}}};
    seed_state(h, s);
    const std::string before = state_text(h);
    const size_t records = log_records(h).size();
    EXPECT_EQ(h.err(c.call.cmd, c.call.args), c.error);
    EXPECT_EQ(state_text(h), before);
    EXPECT_EQ(log_records(h).size(), records);
  }
  // At the bound itself the text is taken.
  Harness h;
  // One slash and 4,094 letters make 4,095 bytes, the longest path allowed. The harness is new, so
  // the reply holds the favorite at index 0.
  const std::string longest = "/" + std::string(4094, 'p');
  EXPECT_EQ(h.ok("fav_add_cmd", R"({"path":)" + json::quote(longest) + "}")["favorites"][0]["path"], longest);
}

// A state file that already holds longer texts still loads, and other
// changes keep them.
TEST(StoreCommands, OverlongStoredTextsStillLoad) {
  Harness h;
  AppState s;
  // 100,001 bytes, far past what a command accepts: the length checks guard new input, not what
  // the file already holds.
  const std::string path = "/" + std::string(100000, 'p');
  s.favorites = {FavItem{path, "long", 1}};
  s.sideGroups = {SideGroup{"sg-1", std::string(5000, 'g'), {}}};
  seed_state(h, s);
  EXPECT_EQ(h.ok("state_get_cmd")["favorites"][0]["path"], path);
  // The save covers the long path too and must leave it unchanged. The new favorite goes to the
  // end, so the long one stays at index 0.
  auto after = h.ok("fav_add_cmd", R"({"path":"/ok"})");
  ASSERT_EQ(after["favorites"].size(), 2u);
  EXPECT_EQ(after["favorites"][0]["path"], path);
  auto renamed = h.ok("side_group_add_cmd", R"({"name":"h"})");
  EXPECT_EQ(renamed["sideGroups"][0]["name"], std::string(5000, 'g'));
  EXPECT_EQ(renamed["sideGroups"].size(), 2u);
}

TEST(StoreCommands, WrappersWarnUnderTheirTarget) {
  struct Case {
    std::string cmd;
    std::string args;
    std::string target;
    std::string message;
    std::string code;
  };
  // No state is seeded, so vp-1 and c are unknown ids and give notFound, while the other cases
  // fail on their input.
  const std::vector<Case> cases = {
      {"shelf_add_cmd", R"({"paths":[" "]})", "tarnwick::shelf", "shelf command error", "invalidPath"},
      {"side_group_add_cmd", R"({"name":""})", "tarnwick::side_groups", "side group command error", "invalidEntry"},
      {"folder_view_clear_cmd", R"({"path":""})", "tarnwick::folder_views", "folder view command error", "invalidPath"},
      {"preset_rename_cmd", R"({"id":"vp-1","name":"x"})", "tarnwick::view_presets", "view preset command error",
       "notFound"},
      {"color_move_cmd", R"({"id":"c","up":false})", "tarnwick::color_rule", "color rule command error", "notFound"},
      {"shortcuts_set_cmd", R"({"action":"copy","combo":""})", "tarnwick::shortcuts", "shortcut command error",
       "invalidEntry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    Harness h;
    // Must exist before the command runs, or the warning would be missed.
    LogCapture logs;
    auto e = h.err(c.cmd, c.args);
    auto recs = logs.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, log::Level::Warn);
    EXPECT_EQ(recs[0].target, c.target);
    EXPECT_EQ(recs[0].message, c.message);
    // The fields are compared as an ordered list, code first. The message is taken from the reply
    // itself, so the log and the caller must be told the same thing.
    EXPECT_EQ(recs[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                  {"code", c.code}, {"message", e["message"].get<std::string>()}}));
    EXPECT_EQ(e["code"], c.code);
  }
}

}  // namespace
}  // namespace tw::test
