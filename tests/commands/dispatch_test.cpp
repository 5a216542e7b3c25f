// The dispatcher: names, argument decoding and its texts, reply and error
// forms, tasks on the runtime; and the state commands through it.
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "commands/commands.h"
#include "commands/listings_ahead.h"
#include "helpers/harness.h"
#include "store/state.h"

namespace tw {
namespace {

using dispatch::Reply;
using test::Harness;

// Sends commands through the dispatcher inside this process, first with rows made up here, then
// with the real table. A call carries a name, its arguments as JSON text and a callback for the
// reply. The row decodes the arguments in order, answers with the first error or runs its body, on
// a worker for task rows, and hands back JSON. Work that a listing leaves for the main loop waits
// until a test calls run_main_tasks, so the state can be checked before and after it. The later
// tests also look at the state files and log records behind the replies.
TEST(Dispatch, UnknownNamesAreNotFound) {
  Harness h;
  for (const char* name : {"State_get_cmd", "state_get", "state_get_cmd ", ""}) {
    dispatch::Call c{name, "{}", "main", [](Reply) { FAIL() << "answered"; }, {}};
    // False means that no command took the call, and the callback must then stay unused. Names are
    // matched exactly: another case, a missing suffix or a trailing blank is enough to miss.
    EXPECT_FALSE(dispatch::command_dispatcher(h.app, std::move(c))) << name;
  }
  EXPECT_EQ(dispatch::not_found_text("nope"), "Command nope not found");
}

// A row of every argument kind, to check decoding and its texts.
std::string kinds_body(std::string t, bool b, double n, int32_t i, uint16_t p, uint64_t c, std::vector<std::string> a,
                       std::optional<std::string> o) {
  // std::to_string writes a double with six decimals, so 1 becomes 1.000000. Of the list only its
  // length is shown, and an absent optional reads "none".
  return t + "|" + (b ? "T" : "F") + "|" + std::to_string(n) + "|" + std::to_string(i) + "|" + std::to_string(p) + "|" +
         std::to_string(c) + "|" + std::to_string(a.size()) + "|" + o.value_or("none");
}

// Decoding stops at the first bad key in the row's order, not in the order of the text. So {"b":1}
// reports the missing t and not the wrong type of b, and the error cases below need valid values
// only up to the key they break.
TEST(Dispatch, ArgumentKindsAndTheirErrors) {
  using namespace dispatch;
  // The keys are matched to the parameters of kinds_body by position, so both lists must change
  // together. Count fills the uint64_t parameter, and its errors call the type usize.
  const Command row = command<&kinds_body>("kinds_cmd", Runs::Main, key<std::string>("t"), key<bool>("b"),
                                           key<double>("n"), key<int32_t>("i"), key<uint16_t>("p"), key<Count>("c"),
                                           key<std::vector<std::string>>("a"), key<std::optional<std::string>>("o"));
  Harness h;
  // Gives the call a callback and waits for the reply. A promise takes one value, so a second
  // answer would throw.
  auto once = [&](Call c) {
    std::promise<Reply> p;
    c.respond = [&](Reply r) { p.set_value(std::move(r)); };
    run_command(row, h.app, std::move(c));
    return p.get_future().get();
  };
  auto call = [&](std::string_view args) { return once(Call{"kinds_cmd", std::string(args), "main", {}, {}}); };
  // Valid values for the required keys, without braces, so that each call can add keys of its own
  // or repeat one.
  const std::string ok_args = R"("t":"x","b":true,"n":1,"i":-2,"p":0,"c":3,"a":["q"])";
  Reply ok = call("{" + ok_args + R"(,"o":null,"extra":{"ignored":1}})");
  EXPECT_TRUE(ok.ok);
  // A null gives an empty optional and the unknown key is ignored. The body's text comes back as a
  // JSON string, hence the quotes.
  EXPECT_EQ(ok.json, R"("x|T|1.000000|-2|0|3|1|none")");
  // A key given twice in the page's text keeps its last value.
  EXPECT_EQ(call("{" + ok_args + R"(,"t":"last","o":"set"})").json, R"("last|T|1.000000|-2|0|3|1|set")");

  struct Case {
    const char* args;
    const char* text;
  };
  const std::string pre = "invalid args `";
  // The numbers sit just outside their types: 2147483648 is one above the largest int32_t, 65536
  // one above the largest uint16_t. A whole number out of range is an "invalid value", while a
  // wrong kind of value, 2.5 for a count included, is an "invalid type".
  const Case cases[] = {
      {R"({})", "invalid args `t` for command `kinds_cmd`: command kinds_cmd missing required key t"},
      {R"({"b":1})", "invalid args `t` for command `kinds_cmd`: command kinds_cmd missing required key t"},
      {R"({"t":null})", "invalid args `t` for command `kinds_cmd`: invalid type: null, expected a string"},
      {R"({"t":"x","b":"true"})",
       "invalid args `b` for command `kinds_cmd`: invalid type: string \"true\", expected a boolean"},
      {R"({"t":"x","b":true,"n":"1"})",
       "invalid args `n` for command `kinds_cmd`: invalid type: string \"1\", expected f64"},
      {R"({"t":"x","b":true,"n":1,"i":2147483648})",
       "invalid args `i` for command `kinds_cmd`: invalid value: integer `2147483648`, expected i32"},
      {R"({"t":"x","b":true,"n":1,"i":1,"p":65536})",
       "invalid args `p` for command `kinds_cmd`: invalid value: integer `65536`, expected u16"},
      {R"({"t":"x","b":true,"n":1,"i":1,"p":1,"c":-1})",
       "invalid args `c` for command `kinds_cmd`: invalid value: integer `-1`, expected usize"},
      {R"({"t":"x","b":true,"n":1,"i":1,"p":1,"c":2.5})",
       "invalid args `c` for command `kinds_cmd`: invalid type: floating point `2.5`, expected usize"},
      {R"({"t":"x","b":true,"n":1,"i":1,"p":1,"c":1,"a":["x",1]})",
       "invalid args `a` for command `kinds_cmd`: invalid type: integer `1`, expected a string"},
      {R"({"t":"x","b":true,"n":1,"i":1,"p":1,"c":1,"a":[],"o":5})",
       "invalid args `o` for command `kinds_cmd`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.args);
    EXPECT_FALSE(r.ok) << c.args;
    // An argument error is a bare JSON string, so the quotation marks inside its text arrive
    // escaped.
    EXPECT_EQ(r.json, json::quote(c.text)) << c.args;
  }
  // The page's text names a whole number beyond 64 bits as written (a parsed
  // value holds it only as a double); a key given twice still keeps its last value.
  const Case big[] = {
      {R"({"t":"x","b":true,"n":1,"i":1,"p":1,"c":18446744073709551616})",
       "invalid args `c` for command `kinds_cmd`: invalid value: integer `18446744073709551616`, expected usize"},
      {R"({"t":"x","b":true,"n":1,"i":-9223372036854775809})",
       "invalid args `i` for command `kinds_cmd`: invalid value: integer `-9223372036854775809`, expected i32"},
  };
  // The first number is 2^64, one above the largest uint64_t, and the second is one below the
  // lowest int64_t. As a double the second would round to -9223372036854775808, so its last digit
  // can come only from the text.
  for (const auto& c : big) {
    Reply r = once(Call{"kinds_cmd", std::string(c.args), "main", {}, {}});
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.json, json::quote(c.text)) << c.args;
  }
  // Here c is given three times: 3, then 2^64, then 4. The last one counts, and the oversized one
  // before it causes no error.
  EXPECT_EQ(once(Call{"kinds_cmd", "{" + ok_args + R"(,"c":18446744073709551616,"c":4})", "main", {}, {}}).json,
            R"("x|T|1.000000|-2|0|4|1|none")");
}

// Building a CmdError from a file error also writes the log record, so converting one error twice
// would log it twice.
TEST(CmdErrors, FileErrorsCarryTheirCodeAndTextAfterOneWarning) {
  using K = FsError::Kind;
  struct Case {
    FsError e;
    std::string json;
  };
  const Case cases[] = {
      {FsError::of(K::NotFound), R"({"code":"notFound","message":"path not found"})"},
      {FsError::of(K::Permission), R"({"code":"permission","message":"access denied"})"},
      {FsError::make_io("disk on fire"), R"({"code":"io","message":"io error: disk on fire"})"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that the count of one below covers this conversion alone.
    test::LogCapture logs;
    CmdError err = CmdError::from(c.e);
    EXPECT_EQ(json::write(err), c.json);
    auto recs = logs.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, log::Level::Warn);
    EXPECT_EQ(recs[0].target, "tarnwick::commands");
    EXPECT_EQ(recs[0].message, "fs command error");
    // The fields are compared as a list, so their order counts: the code first, then the text
    // under "e".
    const std::vector<std::pair<std::string, std::string>> fields = {{"code", err.code}, {"e", err.message}};
    EXPECT_EQ(recs[0].fields, fields);
  }
  // A module error keeps its code and message, logged under the module's target.
  test::LogCapture logs;
  // The two types order their members differently: ShelfError takes the message first, CmdError
  // the code. The target and the log message are the caller's, and the text is logged under
  // "message" instead of "e".
  CmdError wrapped =
      CmdError::wrap(state::ShelfError{"shelf is full", "shelfFull"}, "tarnwick::shelf", "shelf command error");
  EXPECT_EQ(wrapped, (CmdError{"shelfFull", "shelf is full"}));
  auto recs = logs.with_message("shelf command error");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].target, "tarnwick::shelf");
  const std::vector<std::pair<std::string, std::string>> fields = {{"code", "shelfFull"}, {"message", "shelf is full"}};
  EXPECT_EQ(recs[0].fields, fields);
}

// A plain int is enough although a worker writes it: the test touches it after get() has returned,
// and a promise's value orders the worker's earlier writes before that.
int g_task_calls = 0;
// Returns the id of the thread it runs on, which lets the test see where that was; "fail" takes
// the error path instead.
std::expected<std::string, CmdError> task_body(std::string v) {
  ++g_task_calls;
  if (v == "fail") return std::unexpected(CmdError{"io", "failed"});
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

TEST(Dispatch, TaskCommandsAnswerFromAWorker) {
  using namespace dispatch;
  const Command row = command<&task_body>("task_cmd", Runs::Task, key<std::string>("v"));
  Harness h;
  auto call = [&](std::string_view args) {
    // The promise is shared with the callback because get() can return while the worker is still
    // inside set_value. A promise on this stack frame could be destroyed under it.
    auto p = std::make_shared<std::promise<Reply>>();
    auto f = p->get_future();
    run_command(row, h.app,
                Call{"task_cmd", std::string(args), "main", [p](Reply r) { p->set_value(std::move(r)); }, {}});
    return f.get();
  };
  Reply r = call(R"({"v":"x"})");
  ASSERT_TRUE(r.ok);
  std::ostringstream me;
  me << std::this_thread::get_id();
  // The reply is a JSON string, so this thread's id is quoted the same way before the two are
  // compared.
  EXPECT_NE(r.json, json::quote(me.str()));
  EXPECT_EQ(call(R"({"v":"fail"})").json, R"({"code":"io","message":"failed"})");
  // Argument errors are answered by the task too, without running the body.
  g_task_calls = 0;
  EXPECT_EQ(call("{}").json,
            json::quote("invalid args `v` for command `task_cmd`: command task_cmd missing required key v"));
  // The body raises the counter before anything else, so zero shows that it was not entered.
  EXPECT_EQ(g_task_calls, 0);
}

// Adds, saves and removes through the commands, then reads back the log those changes left.
TEST(StateCommands, RepliesAndLogRecords) {
  Harness h;
  const json::Value fresh = h.ok("state_get_cmd");
  // With nothing stored yet, the reply is a default state as the store itself would write it.
  EXPECT_EQ(json::write(fresh), state::write_state(AppState{}));
  EXPECT_EQ(h.ok("state_log_cmd"), json::Value::array());

  auto s = h.ok("fav_add_cmd", R"({"path":"/Work"})");
  ASSERT_EQ(s["favorites"].size(), 1u);
  EXPECT_EQ(s["favorites"][0]["name"], "/Work");
  // /work differs from /Work only in case and counts as the same favourite. It adds no log record
  // either, which is why the log below has one "add".
  EXPECT_EQ(h.ok("fav_add_cmd", R"({"path":"/work"})")["favorites"].size(), 1u);
  h.ok("ws_save_cmd", R"({"layout":"four","panes":["/a",""]})");
  // Only the preferences given are changed: sortBy, left out here, keeps its value "name". The
  // repeated column is accepted.
  auto prefs = h.ok("state_prefs_cmd", R"({"theme":"dark","columns":["type","type"]})");
  EXPECT_EQ(prefs["prefs"]["theme"], "dark");
  EXPECT_EQ(prefs["prefs"]["sortBy"], "name");
  // The reply is the whole state, so it still shows the workspace saved before, with its empty
  // pane kept as an empty path.
  EXPECT_EQ(prefs["workspace"]["panes"][1]["path"], "");
  // Every preference absent: still saved and logged.
  h.ok("state_prefs_cmd", "{}");
  // Removing a favourite that does not exist succeeds and is logged all the same.
  h.ok("fav_remove_cmd", R"({"path":"/nothing"})");

  // A null max sets no limit that matters here: the five records come back.
  auto log = h.ok("state_log_cmd", R"({"max":null})");
  ASSERT_EQ(log.size(), 5u);
  // The newest record comes first, so this reads as the calls above in reverse.
  const char* expected[][2] = {
      {"favorites", "remove"}, {"prefs", "set"}, {"prefs", "set"}, {"workspace", "save"}, {"favorites", "add"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(log[i]["section"], expected[i][0]);
    EXPECT_EQ(log[i]["action"], expected[i][1]);
    EXPECT_TRUE(log[i]["ts"].is_number_integer());
  }
  // Index 3 is the workspace save, whose detail is the layout name.
  EXPECT_EQ(log[3]["detail"], "four");
  EXPECT_EQ(h.ok("state_log_cmd", R"({"max":2})").size(), 2u);
  // Zero means no records; it is not taken as "no limit".
  EXPECT_EQ(h.ok("state_log_cmd", R"({"max":0})").size(), 0u);
}

// These commands fail with a plain string, unlike the file commands, whose errors are objects with
// a code and a message.
TEST(StateCommands, PlainTextErrors) {
  Harness h;
  EXPECT_EQ(h.err("state_prefs_cmd", R"({"groupBy":"size"})"),
            R"(group by must be one of ["none", "kind", "date", "ext"])");
  EXPECT_EQ(h.err("state_prefs_cmd", R"({"columns":[]})"), "columns must not be empty");
  // A state folder where the state file cannot be written.
  h.ok("state_get_cmd");
  // A folder at the name of the temporary file makes opening it for writing fail with EISDIR,
  // which is error 21 on Linux.
  std::filesystem::create_directories(h.data_dir() + "/data/state.json.tmp");
  EXPECT_EQ(h.err("fav_add_cmd", R"({"path":"/a"})"), "Is a directory (os error 21)");
  EXPECT_EQ(h.err("ws_save_cmd", R"({"layout":"x","panes":[]})"), "Is a directory (os error 21)");
  // The two failed changes left no record, so the log tells of saved changes only.
  EXPECT_EQ(h.ok("state_log_cmd"), json::Value::array());
}

// One App serves both calls, and the second favourite still lands in another folder: the first
// answer of the resolver is not kept for good.
TEST(StateCommands, StoreUsesThePerUserDataFolder) {
  // The shell's own resolver: $XDG_DATA_HOME when absolute, else ~/.local/share.
  auto app = std::make_shared<App>(ShellPorts{});
  // Copied into a string because setenv may invalidate the pointer getenv returned. The variable
  // must be set when this test starts, since a string cannot be made from a null pointer.
  const std::string xdg = std::getenv("XDG_DATA_HOME");
  test::TempDir other;
  ::setenv("XDG_DATA_HOME", other.path().c_str(), 1);
  EXPECT_TRUE(commands::fav_add_cmd(app, "/in-xdg"));
  ::setenv("XDG_DATA_HOME", "relative/share", 1);
  EXPECT_TRUE(commands::fav_add_cmd(app, "/in-home"));
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_TRUE(test::exists(other / "com.tarnwick.app/state.json"));
  // A relative XDG_DATA_HOME is passed over, so the second favourite is below HOME.
  const std::string home = std::string(std::getenv("HOME")) + "/.local/share/com.tarnwick.app/state.json";
  ASSERT_TRUE(test::exists(home));
  EXPECT_NE(test::read_file(home).find("/in-home"), std::string::npos);
}

TEST(StateCommands, StoreFallsBackToTheCurrentFolder) {
  test::TempDir cwd;
  ShellPorts ports;
  // Stands in for a system that cannot name a data folder. The store then uses state.json directly
  // in the working folder, without the application's own folder around it.
  ports.app_data_dir = []() -> std::expected<std::string, std::string> { return std::unexpected("no folder"); };
  auto app = std::make_shared<App>(std::move(ports));
  // The working folder belongs to the whole process, so it is put back before the checks can end
  // the test, and before the temporary folder goes away.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  auto r = commands::fav_add_cmd(app, "/a");
  std::filesystem::current_path(old);
  EXPECT_TRUE(r);
  EXPECT_TRUE(test::exists(cwd / "state.json"));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Follows a listing from its reply to the recent folders, which are written later by a main-loop
// task.
TEST(ListDirCommand, RecordsTheDisplayPathAndReportsErrors) {
  test::Harness h;
  test::TempDir t;
  test::make_dirs(t / "dir/Sub");
  test::write_file(t / "dir/b.txt", "12345");
  test::write_file(t / "dir/a.txt", "1");

  auto listing = h.ok("list_dir_cmd",
                      R"({"path":")" + t.path() + R"(/dir/./","showHidden":false,"sortBy":"Size","sortDir":"DESC"})");
  // The trailing "/./" is gone: the reply, and later the recent folder, carry the tidied path.
  EXPECT_EQ(listing["path"], t.path() + "/dir");
  ASSERT_EQ(listing["entries"].size(), 3u);
  // "Size" and "DESC" are not the exact texts: by name, ascending, folders first.
  EXPECT_EQ(listing["entries"][0]["name"], "Sub");
  EXPECT_EQ(listing["entries"][1]["name"], "a.txt");
  auto by_size =
      h.ok("list_dir_cmd", R"({"path":")" + t.path() + R"(/dir","showHidden":false,"sortBy":"size","sortDir":"desc"})");
  // b.txt has 5 bytes and a.txt has 1, so the larger comes first in descending order, at index 1
  // behind the folder.
  EXPECT_EQ(by_size["entries"][1]["name"], "b.txt");
  // The folder is recorded at the main loop's next turn, after the replies.
  EXPECT_TRUE(h.ok("state_get_cmd")["recents"].empty());
  // The two successful listings left one task each. Both name the same folder, so the recents hold
  // a single entry.
  EXPECT_EQ(h.run_main_tasks(), 2u);
  auto recents = h.ok("state_get_cmd")["recents"];
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0]["path"], t.path() + "/dir");

  EXPECT_EQ(json::write(h.err("list_dir_cmd", R"({"path":")" + t.path() +
                                                  R"(/missing","showHidden":false,"sortBy":"name","sortDir":"asc"})")),
            R"({"code":"notFound","message":"path not found"})");
  // A missing key is answered with a plain string, while the missing folder above gave an object
  // with a code.
  EXPECT_EQ(h.err("list_dir_cmd", "{}"),
            "invalid args `path` for command `list_dir_cmd`: command list_dir_cmd missing required key path");
  EXPECT_EQ(h.err("list_dir_cmd", R"({"path":"/","showHidden":"no","sortBy":"name","sortDir":"asc"})"),
            "invalid args `showHidden` for command `list_dir_cmd`: invalid type: string \"no\", expected a boolean");
  // A failed listing records nothing.
  EXPECT_EQ(h.run_main_tasks(), 0u);
  EXPECT_EQ(h.ok("state_get_cmd")["recents"].size(), 1u);
}

// The window's first panes' folders are read while its page loads; the
// command takes a listing read for exactly its arguments, once, and does
// the rest (the recent folder) as always, then trims the heap the read was
// made in. Any other read of that folder is
// dropped, and a failed read leaves the command to read and report itself.
TEST(ListDirCommand, TakesAListingReadAheadForItsArgumentsOnce) {
  test::Harness h;
  test::TempDir t;
  test::make_dirs(t / "dir");
  test::write_file(t / "dir/b.txt", "12345");
  test::write_file(t / "dir/a.txt", "1");
  // The command finds the reads through the app; the test keeps its own pointer to ask afterwards
  // what is left.
  auto ahead = std::make_shared<ListingsAhead>();
  h.app->manage(ahead);
  // Same folder, different sorting: two separate reads, of which a call can match one.
  const ListingArgs by_name{t / "dir", false, "name", "asc"}, by_size{t / "dir", false, "size", "desc"};
  ahead->start(*h.app, {by_name, by_size, {t / "missing", false, "name", "asc"}});

  // Writes the arguments as the page would send them. showHidden is fixed at false, so it must
  // stay false in the reads above or nothing would match.
  const auto args = [](const ListingArgs& a) {
    return R"({"path":")" + a.path + R"(","showHidden":false,"sortBy":")" + a.sortBy + R"(","sortDir":")" + a.sortDir +
           R"("})";
  };
  auto listing = h.ok("list_dir_cmd", args(by_size));
  ASSERT_EQ(listing["entries"].size(), 2u);
  // The larger file first shows that the read sorted by size was used and not the one sorted by
  // name.
  EXPECT_EQ(listing["entries"][0]["name"], "b.txt");
  // Taken, and the folder's other read dropped with it.
  EXPECT_FALSE(ahead->take(by_size));
  EXPECT_FALSE(ahead->take(by_name));
  // The folder recorded, and the worker's heap gives back the read's space.
  EXPECT_EQ(h.run_main_tasks(), 2u);
  EXPECT_EQ(h.ok("state_get_cmd")["recents"][0]["path"], t / "dir");
  // A new read for the next call sees the folder as it is now.
  test::write_file(t / "dir/c.txt", "");
  EXPECT_EQ(h.ok("list_dir_cmd", args(by_name))["entries"].size(), 3u);
  // Just the recent folder this time. The command read the listing itself, so there is no read
  // made ahead whose space has to be given back.
  EXPECT_EQ(h.run_main_tasks(), 1u);

  // The failed read ahead: the command's own error.
  EXPECT_EQ(json::write(h.err("list_dir_cmd", args({t / "missing", false, "name", "asc"}))),
            R"({"code":"notFound","message":"path not found"})");
}

TEST(ListDirCommand, AnUnwritableStateStillAnswersWithTheListing) {
  test::Harness h;
  test::TempDir t;
  h.ok("state_get_cmd");
  std::filesystem::create_directories(h.data_dir() + "/data/state.json.tmp");
  test::LogCapture logs;
  auto listing =
      h.ok("list_dir_cmd", R"({"path":")" + t.path() + R"(","showHidden":true,"sortBy":"name","sortDir":"asc"})");
  EXPECT_EQ(listing["path"], t.path());
  // The recent folder is saved in this task, after the listing has been answered, so a failure can
  // no longer reach the caller and ends up in the log.
  h.run_main_tasks();
  auto warned = logs.with_message("push_recent failed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].target, "tarnwick::commands");
  EXPECT_EQ(warned[0].field("err"), "Is a directory (os error 21)");
}

TEST(FileLayerCommands, ParentDrivesAndSearchRows) {
  test::Harness h;
  EXPECT_EQ(h.ok("parent_dir_cmd", R"({"path":"/a/b/"})"), "/a");
  // A drive's root has no parent, which is answered with null and not with an error.
  EXPECT_TRUE(h.ok("parent_dir_cmd", R"({"path":"C:\\"})").is_null());
  auto drives = h.ok("list_drives_cmd");
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0]["kind"], "home");
  test::TempDir t;
  test::write_file(t / "Needle.txt", "");
  auto found = h.ok("search_cmd", R"({"path":")" + t.path() + R"(","query":"needle","showHidden":false})");
  // The search ignores case: "needle" finds Needle.txt.
  EXPECT_EQ(found["hits"].size(), 1u);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The page's side of the table (which command it sends with which keys) is
// checked by the front-end's contract test against the manifest the build
// writes from these rows.
TEST(CommandTable, EachNameOnceAndWhereItRuns) {
  std::set<std::string_view> names;
  std::vector<std::string> tasks;
  const std::vector<std::string> want_tasks = {
      "update_check_now",     "remote_conn_add_cmd",       "remote_conn_update_cmd", "remote_conn_remove_cmd",
      "remote_conn_test_cmd", "remote_conn_test_form_cmd", "remote_list_cmd",        "remote_open_cmd",
      "remote_rename_cmd",    "remote_transfer_cmd"};
  // Task commands are gathered in table order and compared as a list, so moving a row or changing
  // where it runs means changing the expected list too.
  for (const auto& c : dispatch::command_table()) {
    // insert reports false for a name already in the set, which catches a second row with the same
    // name.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    if (c.runs == dispatch::Runs::Task) tasks.emplace_back(c.name);
  }
  EXPECT_EQ(tasks, want_tasks);
}

// The keys a row describes are the keys its decoder reads: a call without
// arguments misses the first required one, before any body runs.
TEST(CommandTable, RowsDescribeTheKeysTheyRead) {
  test::Harness h;
  for (const auto& c : dispatch::command_table()) {
    auto required = std::ranges::find_if(c.args, &dispatch::ArgSpec::required);
    // A row without required keys is passed over, because a call with no arguments would get
    // through decoding and run the real command.
    if (required == c.args.end()) continue;
    auto r = h.call(c.name, "{}");
    EXPECT_FALSE(r.ok) << c.name;
    // The expected text is built from the row's description and the actual one comes from its
    // decoder, so they differ as soon as the two disagree on the first required key.
    EXPECT_EQ(r.json, json::quote(dispatch::missing_key_text(c.name, required->key))) << c.name;
  }
  auto prefs =
      std::ranges::find(dispatch::command_table(), std::string_view("state_prefs_cmd"), &dispatch::Command::name);
  ASSERT_NE(prefs, dispatch::command_table().end());
  EXPECT_EQ(prefs->args.size(), 9u);
  // With nine optional keys and no required one, {} is a valid call, as the state test above uses
  // it.
  EXPECT_TRUE(std::ranges::none_of(prefs->args, &dispatch::ArgSpec::required));
}

}  // namespace
}  // namespace tw
