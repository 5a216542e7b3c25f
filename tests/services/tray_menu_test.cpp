/*
 * Drives the tray menu and shell context menu commands through the dispatcher harness and checks
 * their JSON replies, the operations made on fake windows and the log records. A fake window notes
 * each operation in `ops` even when it is told to fail it, so a test can see both the order of the
 * calls and where a command gave up. Work that a command leaves for the main loop stays queued in
 * the harness until the test runs it, which separates the reply from what comes later.
 */
#include "commands/tray_menu_cmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/shell_context.h"
#include "helpers/fake_window.h"
#include "helpers/harness.h"
#include "services/lib.h"

namespace tw {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::FakeWindow;

// Every test gets a fresh harness with two windows, one that issues the commands and one that must
// be left alone or brought forward. The shared pointers are kept here as well, so the tests can
// set failures and read `ops` after handing the windows over.
struct TrayTest : ::testing::Test {
  test::Harness h;
  test::LogCapture logs;
  std::shared_ptr<FakeWindow> tray = std::make_shared<FakeWindow>("tray-menu");
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>("main");
  TrayTest() {
    h.add_window(tray);
    h.add_window(main);
  }
  // Sends the action as if the tray window itself had called. Building the arguments with the JSON
  // writer keeps quotes or backslashes in the text valid.
  dispatch::Reply action(const std::string& a) {
    return h.call("tray_menu_action", json::write(json::Value{{"action", a}}), "tray-menu");
  }
};

// ---- items and actions ------------------------------------------------------------

TEST_F(TrayTest, ItemsInTableOrder) {
  // Compared as text, so the order of the items and of their keys is fixed too.
  EXPECT_EQ(json::write(h.ok("tray_menu_items")),
            R"([{"action":"settings","i18nKey":"tray.settings","danger":false},)"
            R"({"action":"check-updates","i18nKey":"tray.checkUpdates","danger":false},)"
            R"({"action":"quit","i18nKey":"tray.quit","danger":true}])");
}

// "hide" is accepted although it is not among the listed items. The reply is null, and the main
// window sees no operation at all.
TEST_F(TrayTest, HideOnlyHidesTheCallingWindowAndLogsTheAction) {
  auto r = action("hide");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  EXPECT_THAT(tray->ops, ElementsAre("hide"));
  EXPECT_THAT(main->ops, IsEmpty());
  auto recs = logs.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, log::Level::Info);
  EXPECT_EQ(recs[0].target, "tarnwick::tray_menu");
  EXPECT_EQ(recs[0].message, "tray menu action");
  EXPECT_EQ(recs[0].field("action"), "hide");
}

// The main window is to come forward even if single steps fail: the tray's failed hide does not
// stop the sequence, and the failed show does not keep unminimize and set_focus from running.
TEST_F(TrayTest, SettingsBringsTheMainWindowForward) {
  tray->failing = {"hide"};
  main->failing = {"show"};  // each failure is ignored
  EXPECT_TRUE(action("settings").ok);
  EXPECT_THAT(tray->ops, ElementsAre("hide"));
  EXPECT_THAT(main->ops, ElementsAre("show", "unminimize", "set_focus"));
  EXPECT_THAT(h.exits(), IsEmpty());
}

// Actions are matched with their case, so "Quit" is an unknown text: it succeeds, leaves a warning
// and exits nothing.
TEST_F(TrayTest, QuitExitsWithZeroAndOtherTextsAreOnlyLogged) {
  EXPECT_TRUE(action("Quit").ok);
  EXPECT_THAT(h.exits(), IsEmpty());
  auto unknown = logs.with_message("unknown tray menu action");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].level, log::Level::Warn);
  EXPECT_EQ(unknown[0].field("action"), "Quit");

  EXPECT_TRUE(action("quit").ok);
  EXPECT_THAT(h.exits(), ElementsAre(0));
  EXPECT_TRUE(action("check-updates").ok);
  // Still the one warning from "Quit", which shows that "quit" and "check-updates" were both
  // recognized.
  EXPECT_EQ(logs.with_message("unknown tray menu action").size(), 1u);
}

// The arguments are checked before the command runs, so a missing key leaves the window untouched.
TEST_F(TrayTest, ActionNeedsItsText) {
  EXPECT_EQ(
      h.err("tray_menu_action", "{}"),
      "invalid args `action` for command `tray_menu_action`: command tray_menu_action missing required key action");
  EXPECT_THAT(tray->ops, IsEmpty());
}

// The last argument says whether the window has focus. Gaining it does nothing, and neither does
// the main window losing it; only the tray menu losing it leads to a hide.
TEST_F(TrayTest, FocusRuleHidesOnlyTheTrayMenuWhenItLosesFocus) {
  lib::tray_focus_rule(h.app, "tray-menu", true);
  lib::tray_focus_rule(h.app, "main", false);
  EXPECT_THAT(tray->ops, IsEmpty());
  lib::tray_focus_rule(h.app, "tray-menu", false);
  EXPECT_THAT(tray->ops, ElementsAre("hide"));
  EXPECT_THAT(main->ops, IsEmpty());
}

// ---- resize ------------------------------------------------------------------------

TEST_F(TrayTest, ResizeKeepsTheBottomEdge) {
  // The outer size and position are in physical pixels, while the command takes logical ones. At
  // scale 2 a height of 200 becomes 400 physical, and the bottom edge at 500 + 300 = 800 stays put
  // if the top moves to 400.
  tray->outer = {600, 300};
  tray->pos = {40, 500};
  tray->scale = 2;
  EXPECT_EQ(h.call("resize_tray_menu", R"({"width":292,"height":200})", "tray-menu").json, "null");
  EXPECT_EQ(tray->width, 292);
  EXPECT_EQ(tray->height, 200);
  EXPECT_EQ(tray->pos.x, 40);
  EXPECT_EQ(tray->pos.y, 400);  // 500 + 300 - 400

  // Here 150 * 2 equals the present outer height of 300, so the top need not move and no
  // set_position follows.
  tray->ops.clear();
  tray->outer = {600, 300};
  EXPECT_TRUE(h.call("resize_tray_menu", R"({"width":292,"height":150})", "tray-menu").ok);  // 300 physical
  EXPECT_THAT(tray->ops, ElementsAre("outer_size", "outer_position", "scale_factor", "set_size"));

  // Fractions are kept through the sum and dropped only at the end. The new height is 100.5 * 1.25
  // = 125.625.
  tray->outer = {600, 300.4};
  tray->pos = {0, 10.5};
  tray->scale = 1.25;
  EXPECT_TRUE(h.call("resize_tray_menu", R"({"width":100,"height":100.5})", "tray-menu").ok);
  EXPECT_EQ(tray->pos.y, 185);  // 10.5 + 300.4 - 125.625 = 185.275, toward zero
}

// A failed query or resize ends the command with that error. The first case stops at
// outer_position, before the size is changed, so the window is not left half adjusted.
TEST_F(TrayTest, ResizeFailures) {
  tray->failing = {"outer_position"};
  EXPECT_EQ(h.call("resize_tray_menu", R"({"width":292,"height":200})", "tray-menu").json,
            R"("outer_position failed: window is gone")");
  EXPECT_THAT(tray->ops, ElementsAre("outer_size", "outer_position"));

  tray->ops.clear();
  tray->failing = {"set_size"};
  EXPECT_EQ(h.call("resize_tray_menu", R"({"width":292,"height":200})", "tray-menu").json,
            R"("set_size failed: window is gone")");
  tray->failing = {"set_position"};  // a failed move is ignored
  EXPECT_TRUE(h.call("resize_tray_menu", R"({"width":292,"height":200})", "tray-menu").ok);

  // Zero, a negative number and one far too large for a window are all refused by value. They are
  // well-formed numbers, so the argument parser lets them through.
  for (const char* args :
       {R"({"width":0,"height":200})", R"({"width":292,"height":-1})", R"({"width":292,"height":1e300})"}) {
    auto r = h.call("resize_tray_menu", args, "tray-menu");
    EXPECT_FALSE(r.ok) << args;
    EXPECT_THAT(r.json, ::testing::StartsWith("\"invalid tray menu size ")) << args;
  }
  // A number in quotes is a type error and is reported by the argument parser in its own wording.
  EXPECT_EQ(h.call("resize_tray_menu", R"({"width":"292","height":200})", "tray-menu").json,
            R"("invalid args `width` for command `resize_tray_menu`: invalid type: string \"292\", expected f64")");
}

// ---- shell context menu ----------------------------------------------------------------

constexpr const char* kCtxArgs =
    R"({"path":%s,"submenuLabel":"Tarnwick","actions":[{"label":"Copy path","action":"copy-path"}],)"
    R"("paneId":1,"background":%s})";

// The path is passed as JSON text, quotes included, so a caller can choose its exact form. The
// result must fit in 512 bytes, since snprintf cuts off what is longer.
std::string ctx_args(const std::string& path_json, bool background) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kCtxArgs, path_json.c_str(), background ? "true" : "false");
  return buf;
}

// The command answers null first and leaves the menu itself to the main loop. Its failure can thus
// reach only the log, not the caller.
TEST_F(TrayTest, ShellContextMenuIsAWarningAfterTheReply) {
  EXPECT_EQ(h.ok("shell_context_cmd", ctx_args(R"("/home/ann/notes.txt")", false)), json::Value());
  EXPECT_THAT(logs.records(), IsEmpty());  // queued for a later turn of the main loop
  // Runs the queued work and returns how many tasks ran; one call queued exactly one.
  EXPECT_EQ(h.run_main_tasks(), 1u);
  auto recs = logs.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, log::Level::Warn);
  EXPECT_EQ(recs[0].target, "tarnwick::shell_context");
  EXPECT_EQ(recs[0].message, "shell context menu failed");
  // Compares the whole list, so an extra field or another order would fail as well.
  EXPECT_EQ(
      recs[0].fields,
      (std::vector<std::pair<std::string, std::string>>{
          {"err", "shell context menu is Windows-only"}, {"path", "/home/ann/notes.txt"}, {"background", "false"}}));

  // The records of the first call are still there, hence back() for the newest one.
  h.ok("shell_context_cmd", ctx_args(R"("/home/ann")", true));
  h.run_main_tasks();
  EXPECT_EQ(logs.records().back().field("background"), "true");
}

// Refused calls must not leave a task behind, which the zero counts confirm. A path of blanks
// counts as empty and gives an error object with a code, whereas arguments of the wrong form give
// a plain text.
TEST_F(TrayTest, ShellContextMenuRefusals) {
  auto blank = h.err("shell_context_cmd", ctx_args(R"("   ")", false));
  EXPECT_EQ(json::write(blank), R"({"code":"invalidPath","message":"empty path"})");
  EXPECT_EQ(h.run_main_tasks(), 0u);
  EXPECT_THAT(logs.records(), IsEmpty());

  auto no_label = h.err("shell_context_cmd",
                        R"({"path":"/x","submenuLabel":"T","actions":[{"action":"a"}],"paneId":1,"background":false})");
  EXPECT_EQ(no_label, "invalid args `actions` for command `shell_context_cmd`: missing field `label`");
  auto not_object =
      h.err("shell_context_cmd", R"({"path":"/x","submenuLabel":"T","actions":[7],"paneId":1,"background":false})");
  EXPECT_EQ(
      not_object,
      "invalid args `actions` for command `shell_context_cmd`: invalid type: integer `7`, expected struct AppAction");
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. Only the start of the
  // message is compared.
  auto big_pane = h.err("shell_context_cmd",
                        R"({"path":"/x","submenuLabel":"T","actions":[],"paneId":2147483648,"background":false})");
  EXPECT_THAT(big_pane.get<std::string>(),
              ::testing::StartsWith("invalid args `paneId` for command `shell_context_cmd`: "));
  EXPECT_EQ(h.run_main_tasks(), 0u);
}

// An app built without ports has nothing to queue the work on. The path is a usable one, so the
// error comes from the missing loop, and it is returned to the caller instead of being logged
// later.
TEST(ShellContext, WithoutAMainLoopTheCallFails) {
  auto app = std::make_shared<App>(ShellPorts{});
  auto r = shell_context::shell_context_cmd(app, "/x", "T", {}, 0, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "no event loop to run the task on");
}

}  // namespace
}  // namespace tw
