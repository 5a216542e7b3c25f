// The windowed application's native side (the test host) and console
// programs change one state folder at the same time; every change of both
// must be in the state afterwards.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/process.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

std::set<std::string> first_words(const std::string& text) {
  std::set<std::string> words;
  for (const std::string& l : lines_of(text)) words.insert(l.substr(0, l.find(' ')));
  return words;
}

TEST(CliSharedState, TheWindowedApplicationAndTheConsoleLoseNoChange) {
  TempDir root;
  CliEnv env = isolated_env(root.path());
  // Both programs on one state folder: the console's APPDATA is the test
  // host's data folder.
  const std::string data = root / "home/.local/share";
  env.vars["APPDATA"] = data;
  const uint16_t port = free_port();
  const std::string token = "shared-state-token";
  ChildProcess host({TW_TESTHOST_PATH, "--port", std::to_string(port)},
                    {"HOME=" + (root / "home"), "XDG_DATA_HOME=" + data, "XDG_STATE_HOME=" + (root / "state"),
                     "TW_TESTHOST_TOKEN=" + token});
  ASSERT_TRUE(host.wait_for_port(port));

  constexpr int kEach = 30;
  std::atomic<int> failures = 0;
  std::vector<std::thread> workers;
  // Two page-side writers and two console writers, each on several record
  // families, all at once.
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = "g" + std::to_string(w) + "-" + std::to_string(i);
        const std::string rule =
            R"({"cmd":"color_add_cmd","args":{"rule":{"id":")" + id + R"(","kind":"ext","value":"x","color":"red"}}})";
        const std::string fav = R"({"cmd":"fav_add_cmd","args":{"path":"/page/)" + id + R"("}})";
        for (const std::string& body : {rule, fav})
          if (!testhost_invoke(port, token, body).starts_with(R"({"ok":true)")) ++failures;
      }
    });
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = "c" + std::to_string(w) + "-" + std::to_string(i);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"color", "add", id, "ext", "x", "blue"}, {"fav", "add", "/console/" + id}})
          if (run_cli(args, env).status != 0) ++failures;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0);

  std::set<std::string> want_rules, want_favs;
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(w) + "-" + std::to_string(i);
      want_rules.insert("g" + n);
      want_rules.insert("c" + n);
      want_favs.insert("/page/g" + n);
      want_favs.insert("/console/c" + n);
    }
  // "NN. id ..." lines: the id is the second word.
  std::set<std::string> rules;
  for (const std::string& l : lines_of(run_cli({"color", "list"}, env).out)) {
    const size_t at = l.find(". ") + 2;
    rules.insert(l.substr(at, l.find(' ', at) - at));
  }
  EXPECT_EQ(rules, want_rules);
  EXPECT_EQ(first_words(run_cli({"fav", "list"}, env).out), want_favs);
  // The page sees the console's changes too.
  const std::string state = testhost_invoke(port, token, R"({"cmd":"state_get_cmd","args":{}})");
  EXPECT_NE(state.find(R"("id":"c1-29")"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
