// The bridge core both transports run every page message through: the
// same answer, and the same refusal of a malformed message, whichever
// transport carried it.
#include "shell/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/listings_ahead.h"
#include "helpers/fake_window.h"
#include "helpers/harness.h"
#include "helpers/temp.h"
#include "store/state.h"
#include "support/tuning.h"

namespace tw {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Bridge : ::testing::Test {
  test::Harness h;
  std::shared_ptr<test::FakeWindow> main = std::make_shared<test::FakeWindow>("main");
  std::vector<std::pair<std::string, std::string>> sent;
  bridge::Port port;

  Bridge() {
    port.app = h.app;
    // The main window and "ghost" (which has no window) hold every operation.
    port.allowed = [](std::string_view label, std::string_view) { return label == "main" || label == "ghost"; };
    port.window = [this](std::string_view label) -> std::shared_ptr<Window> {
      return label == "main" ? main : nullptr;
    };
    port.broadcast = [this](std::string_view event, std::string payload) { sent.emplace_back(event, payload); };
  }

  bridge::Answer run(std::string_view kind, std::string_view message, const std::string& label = "main") {
    auto parsed = json::parse(message);
    EXPECT_TRUE(parsed) << message;
    std::optional<bridge::Answer> got;
    bridge::handle(port, kind, parsed.value_or(json::Value()), label, [&](bridge::Answer a) { got = std::move(a); });
    EXPECT_TRUE(got) << "no answer to " << message;
    return got.value_or(bridge::Answer{});
  }
  bridge::Answer run_text(std::string_view text) {
    std::optional<bridge::Answer> got;
    bridge::handle_text(port, text, "main", [&](bridge::Answer a) { got = std::move(a); });
    EXPECT_TRUE(got) << "no answer to " << text;
    return got.value_or(bridge::Answer{});
  }
};

TEST_F(Bridge, EveryMessageIsAnsweredOnceInTheEnvelope) {
  struct Case {
    const char* kind;
    const char* message;
    const char* label;
    const char* envelope;
    bool malformed;
  };
  const Case cases[] = {
      {"invoke", R"({"cmd":"parent_dir_cmd","args":{"path":"/a/b"}})", "main", R"({"ok":true,"value":"/a"})", false},
      {"invoke", R"({"cmd":"parent_dir_cmd","args":{"path":"/a/b"}})", "tray-menu", R"({"ok":true,"value":"/a"})",
       false},
      {"invoke", R"({"cmd":"parent_dir_cmd"})", "main",
       R"({"ok":false,"error":"invalid args `path` for command `parent_dir_cmd`: command parent_dir_cmd missing )"
       R"(required key path"})",
       false},
      {"invoke", R"({"cmd":"parent_dir_cmd","args":null})", "main",
       R"({"ok":false,"error":"invalid args `path` for command `parent_dir_cmd`: command parent_dir_cmd missing )"
       R"(required key path"})",
       false},
      {"invoke", R"({"cmd":"nope","args":{}})", "main", R"({"ok":false,"error":"Command nope not found"})", false},
      // The shape of the message itself.
      {"invoke", R"({"cmd":"fav_add_cmd","args":["/by-array"]})", "main",
       R"({"ok":false,"error":"args must be an object"})", true},
      {"invoke", R"({"cmd":"fav_add_cmd","args":"/by-text"})", "main",
       R"({"ok":false,"error":"args must be an object"})", true},
      {"invoke", R"({"args":{}})", "main", R"({"ok":false,"error":"cmd must be a string"})", true},
      {"invoke", R"({"cmd":7})", "main", R"({"ok":false,"error":"cmd must be a string"})", true},
      {"invoke", R"(["state_get_cmd"])", "main", R"({"ok":false,"error":"malformed bridge message"})", true},
      {"fly", R"({})", "main", R"({"ok":false,"error":"unknown bridge message: fly"})", true},
      {"emit", R"({"payload":1})", "main", R"({"ok":false,"error":"event must be a string"})", true},
      {"window", R"({"op":true})", "main", R"({"ok":false,"error":"op must be a string"})", true},
      // Permissions and windows.
      {"emit", R"({"event":"x","payload":1})", "tray-menu",
       R"({"ok":false,"error":"event.emit not allowed on window tray-menu"})", false},
      {"window", R"({"op":"minimize"})", "tray-menu",
       R"({"ok":false,"error":"window.minimize not allowed on window tray-menu"})", false},
      {"window", R"({"op":"minimize"})", "ghost", R"({"ok":false,"error":"window not found"})", false},
      {"window", R"({"op":"fly"})", "main", R"({"ok":false,"error":"unknown window operation: fly"})", false},
      {"window", R"({"op":"isMaximized"})", "main", R"({"ok":true,"value":false})", false},
  };
  for (const auto& c : cases) {
    auto a = run(c.kind, c.message, c.label);
    EXPECT_EQ(a.envelope, c.envelope) << c.kind << " " << c.message << " from " << c.label;
    EXPECT_EQ(a.malformed, c.malformed) << c.kind << " " << c.message << " from " << c.label;
  }
  // Nothing ran for the refused messages: no favourite, no event, no window change.
  EXPECT_THAT(StateStore::make(h.data_dir() + "/data").load().favorites, IsEmpty());
  EXPECT_THAT(sent, IsEmpty());
  EXPECT_THAT(main->ops, ElementsAre("is_maximized"));
}

TEST_F(Bridge, EmitsAndWindowOperationsReachTheirTargets) {
  EXPECT_EQ(run("emit", R"({"event":"fs-changed","payload":{"path":"/a"}})").envelope, R"({"ok":true,"value":null})");
  EXPECT_EQ(run("emit", R"({"event":"ping"})").envelope, R"({"ok":true,"value":null})");
  EXPECT_THAT(sent, ElementsAre(std::pair<std::string, std::string>{"fs-changed", R"({"path":"/a"})"},
                                std::pair<std::string, std::string>{"ping", "null"}));
  main->failing = {"close"};
  EXPECT_EQ(run("window", R"({"op":"minimize"})").envelope, R"({"ok":true,"value":null})");
  EXPECT_EQ(run("window", R"({"op":"close"})").envelope, R"({"ok":false,"error":"close failed: window is gone"})");
  EXPECT_THAT(main->ops, ElementsAre("minimize", "close"));
}

TEST_F(Bridge, MessagesThatNameTheirKind) {
  EXPECT_EQ(run_text(R"({"kind":"invoke","cmd":"parent_dir_cmd","args":{"path":"/x/y"}})").envelope,
            R"({"ok":true,"value":"/x"})");
  // Parsed as a page's call: a repeated key keeps its last value.
  EXPECT_EQ(run_text(R"({"kind":"invoke","cmd":"nope","cmd":"parent_dir_cmd","args":{"path":"/p/q"}})").envelope,
            R"({"ok":true,"value":"/p"})");
  for (const char* text : {"not json", "[]", R"({"cmd":"parent_dir_cmd"})", R"({"kind":1})"}) {
    auto a = run_text(text);
    EXPECT_EQ(a.envelope, R"({"ok":false,"error":"malformed bridge message"})") << text;
    EXPECT_TRUE(a.malformed) << text;
  }
}

// The window hands a page's call on as text and the arguments are decoded
// straight from it: the answer is the one the parsed message gets, byte for
// byte, over a table of rule sets and argument shapes of the batch preview.
TEST_F(Bridge, TextMessagesAnswerAsTheirParsedValue) {
  test::TempDir tmp;
  const std::string dir = tmp.path() + "/batch";
  std::filesystem::create_directories(dir + "/Pics");
  const std::vector<std::string> files = {"Report-001.txt", "photo-02.JPG", "notes",
                                          "Café.md",        "caf\xe9.txt",  "report-001.TXT.bak"};
  for (const auto& f : files) std::ofstream(dir + "/" + f).put('x');
  std::string items = "[";
  for (const auto& f : files)
    items += R"({"path":)" + json::quote(dir + "/" + f) + R"(,"name":)" + json::quote(f) + R"(,"isDir":false},)";
  items += R"({"path":)" + json::quote(dir + "/Pics") + R"(,"name":"Pics","isDir":true}])";
  const std::string d = json::quote(dir);
  auto args = [&](std::string_view rules) {
    return R"({"dir":)" + d + R"(,"items":)" + items + R"(,"rules":)" + std::string(rules) + "}";
  };
  const std::vector<std::string> cases = {
      args(R"([{"kind":"replace","find":"report","replacement":"doc","regex":false,"caseSensitive":false,)"
           R"("scope":"stem"}])"),
      args(R"j([{"kind":"replace","find":"(\\w+)-(\\d+)","replacement":"$2_${1}$$","regex":true,)j"
           R"("case_sensitive":true,"scope":"all"}])"),
      args(R"([{"kind":"insert","position":"suffix","text":"_x"},{"kind":"number","position":"prefix","start":7,)"
           R"("step":3,"pad":3,"sep":"-"},{"kind":"case","mode":"upper","scope":"ext"}])"),
      args(R"([["number","suffix",1,1,2," "],["case",2,"all"]])"),
      args(R"([{"scope":"ext","kind":"case","mode":"lower"}])"),
      args(R"([{"kind":"replace","find":"\\d+","replacement":"","regex":true}])"),
      args(R"([{"kind":"insert","text":"caf\udce9-"},{"kind":"replace","find":"é","replacement":"e"}])"),
      // A repeated key keeps its last value, in a rule, an item and the arguments.
      args(R"([{"kind":"replace","find":"a","find":"o","replacement":"0","regex":false,"regex":true}])"),
      args(R"([{"kind":"insert","kind":"case","mode":"upper"}])"),
      R"({"dir":1,"rules":[],"items":[{"path":"x","name":"y","isDir":1,"name":"notes","isDir":false,"path":)" + d +
          R"(}],"dir":)" + d + "}",
      R"({"dir":"/nowhere","items":[],"rules":[]})",
      // Refusals, with the texts of the parsed value's reader.
      args(R"([{"kind":"replace","find":"a","replacement":"","case_sensitive":true,"caseSensitive":false}])"),
      args(R"([{"kind":"replace","find":"(","replacement":"","regex":true}])"),
      args(R"([{"kind":"fly"}])"),
      args(R"([{"kind":"number","start":1.5}])"),
      args(R"([["case"]])"),
      args(R"({})"),
      R"({"dir":)" + d + R"(,"items":[{"path":"p","name":"n","isDir":"no"}],"rules":[]})",
      R"({"dir":)" + d + R"(,"items":[{"path":"p","isDir":false}],"rules":[]})",
      R"({"dir":)" + d + R"(,"items":[]})",
      R"([])",
      R"(null)",
  };
  int ok = 0;
  for (const auto& a : cases) {
    for (const std::string& message : {R"({"cmd":"rename_batch_preview","args":{"args":)" + a + "}}",
                                       R"({"cmd":"rename_batch_preview","args":{"args":{},"args":)" + a + "}}"}) {
      bridge::Answer by_value = run("invoke", message);
      bridge::Answer by_text = run_text(R"({"kind":"invoke",)" + message.substr(1));
      std::optional<bridge::Answer> by_kind;
      bridge::handle_text(port, "invoke", message, "main", [&](bridge::Answer x) { by_kind = std::move(x); });
      ASSERT_TRUE(by_kind) << message;
      EXPECT_EQ(by_text.envelope, by_value.envelope) << message;
      EXPECT_EQ(by_kind->envelope, by_value.envelope) << message;
      EXPECT_EQ(by_text.malformed, by_value.malformed) << message;
      ok += by_value.envelope.starts_with(R"({"ok":true,)");
    }
  }
  // The table holds plans as well as refusals.
  EXPECT_EQ(ok, 20);
}

TEST(BridgePolicy, TheContextsPermissionSet) {
  EXPECT_TRUE(bridge::context_allows("main", "minimize"));
  EXPECT_TRUE(bridge::context_allows("main", "emit"));
  EXPECT_TRUE(bridge::context_allows("main", "listen"));
  EXPECT_FALSE(bridge::context_allows("tray-menu", "minimize"));
  EXPECT_FALSE(bridge::context_allows("tray-menu", "emit"));
  EXPECT_FALSE(bridge::context_allows("main", "fly"));
}

// The first rows of a listing read ahead, for the page to show while the
// whole listing is on its way: exactly the listing's first rows, in its
// order, only for the arguments it was read with, and never taken from the
// command that still comes for it (nor the folder recorded).
TEST_F(Bridge, HeadsOfListingsReadAhead) {
  test::TempDir tmp;
  for (int i = 0; i < 300; ++i) std::ofstream(tmp.path() + "/f" + std::to_string(1000 + i) + ".txt").put('x');
  const std::string args = R"({"path":)" + json::quote(tmp.path()) + R"(,"showHidden":false,"sortBy":"name",)";
  const auto head = [&](const std::string& a) {
    std::promise<bridge::Answer> got;
    bridge::handle_text(port, R"({"kind":"head","args":)" + a + "}", "main",
                        [&](bridge::Answer answer) { got.set_value(std::move(answer)); });
    auto answer = got.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  };
  const std::string desc = args + R"("sortDir":"desc"})", asc = args + R"("sortDir":"asc"})";
  // Without reads ahead there is none.
  EXPECT_EQ(head(desc).envelope, R"({"ok":true,"value":null})");

  auto ahead = std::make_shared<ListingsAhead>();
  h.app->manage(ahead);
  ahead->start(*h.app, {{tmp.path(), false, "name", "desc"}});
  const bridge::Answer first = head(desc);
  ASSERT_FALSE(first.malformed);
  auto value = json::parse(first.envelope);
  ASSERT_TRUE(value) << first.envelope;
  const json::Value& listing = (*value)["value"];
  EXPECT_EQ(listing["path"], tmp.path());
  ASSERT_EQ(listing["entries"].size(), tuning::kHeadRows);
  EXPECT_EQ(listing["entries"][0]["name"], "f1299.txt");
  EXPECT_EQ(listing["entries"][tuning::kHeadRows - 1]["name"], "f" + std::to_string(1300 - tuning::kHeadRows) + ".txt");
  // Another order was not read ahead; a malformed ask is refused as such.
  EXPECT_EQ(head(asc).envelope, R"({"ok":true,"value":null})");
  EXPECT_TRUE(head(R"({"path":"/"})").malformed);
  // As the window's port writes it: the rows as a table.
  port.tables_from = 8;
  EXPECT_TRUE(head(desc).envelope.starts_with(R"({"ok":true,"tables":true,"value":{"path":)"));
  port.tables_from = 0;

  // The command still takes the whole listing, and only it records the folder.
  EXPECT_EQ(h.run_main_tasks(), 0u);
  auto whole = h.ok("list_dir_cmd", desc);
  EXPECT_EQ(whole["entries"].size(), 300u);
  EXPECT_EQ(whole["entries"][0]["name"], "f1299.txt");
  // It took the read ahead (the folder recorded, and the read's heap trimmed).
  EXPECT_EQ(h.run_main_tasks(), 2u);
  EXPECT_EQ(head(desc).envelope, R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Only a port that takes tables (the window's) gets them, only in replies
// that succeed, and never where a key could pass for a table's mark.
TEST_F(Bridge, LongListsOfRecordsAsTablesOnlyWhereThePortTakesThem) {
  test::TempDir tmp;
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) std::ofstream(tmp.path() + "/" + f).put('x');
  std::string items = "[";
  for (const char* f : {"a.txt", "b.txt", "c.txt"})
    items += std::string(items.size() > 1 ? "," : "") + R"({"path":)" + json::quote(tmp.path() + "/" + f) +
             R"(,"name":")" + f + R"(","isDir":false})";
  items += "]";
  auto preview = [&](std::string_view rules) {
    return run_text(R"({"kind":"invoke","cmd":"rename_batch_preview","args":{"args":{"dir":)" +
                    json::quote(tmp.path()) + R"(,"items":)" + items + R"(,"rules":)" + std::string(rules) + "}}}")
        .envelope;
  };
  const std::string rules = R"([{"kind":"insert","text":"x_"}])";
  const std::string plain = preview(rules);
  EXPECT_TRUE(plain.starts_with(R"({"ok":true,"value":{"plan":{"entries":[{"path":)")) << plain;
  const std::string refused = preview(R"([{"kind":"fly"}])");
  port.tables_from = 2;
  const std::string tabled = preview(rules);
  // Each path and each new name end with the old name: the folder and the
  // prefix once, then 0 for "the same as the row before".
  EXPECT_EQ(tabled, R"({"ok":true,"tables":true,"value":{"plan":{"entries":{"\u0000":"table","n":3,)"
                    R"("keys":["path","from","to","status"],"kinds":"vvvv","tails":[1,-1,1,-1],"rows":[)" +
                        json::quote(tmp.path() + "/") +
                        R"(,"a.txt","x_","ok",0,"b.txt",0,"ok",0,"c.txt",0,"ok"]},"okCount":3,"unchangedCount":0,)"
                        R"("conflictCount":0,"invalidCount":0,"canApply":true}}})");
  EXPECT_LT(tabled.size(), plain.size());
  EXPECT_EQ(preview(R"([{"kind":"fly"}])"), refused);

  // The state with a folder-view key that begins with U+0000 goes as it is.
  auto state = [&](bool odd) {
    std::filesystem::create_directories(h.data_dir() + "/data");
    std::ofstream(h.data_dir() + "/data/state.json")
        << R"({"favorites":[{"path":"/a","name":"a"},{"path":"/b","name":"b"}],"folderViews":{)"
        << (odd ? R"("\u0000odd")" : R"("/odd")") << R"(:{"viewMode":"icons"}}})";
    return run_text(R"({"kind":"invoke","cmd":"state_get_cmd","args":{}})").envelope;
  };
  EXPECT_TRUE(state(false).starts_with(R"({"ok":true,"tables":true,"value":{"favorites":{"\u0000":"table")"))
      << state(false);
  const std::string odd = state(true);
  port.tables_from = 0;
  EXPECT_EQ(odd, state(true));
  EXPECT_TRUE(odd.starts_with(R"({"ok":true,"value":{"favorites":[{)")) << odd;
}

}  // namespace
}  // namespace tw
