// The usage text and the families' missing-sub-command texts, as the
// program prints them, line by line against the fixture files, so that a
// difference names the line it is on.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "cli/command_table.h"
#include "cli/parse_args.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

void expect_same_lines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                       const std::string& what) {
  for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string want = i < expected.size() ? expected[i] : "(no line)";
    const std::string got = i < actual.size() ? actual[i] : "(no line)";
    EXPECT_EQ(got, want) << what << ", line " << (i + 1);
  }
}

TEST(CliUsage, EveryWayToAskPrintsTheUsageLineByLine) {
  TempDir root;
  const std::string usage = read_file(TW_CLI_USAGE);
  ASSERT_TRUE(usage.ends_with("\n"));
  const std::vector<std::string> expected = lines_of(usage);
  ASSERT_EQ(expected.size(), 80u);
  const std::vector<std::vector<std::string>> asks = {{}, {"help"}, {"-h"}, {"--help"}, {"help", "remote", "--x"}};
  for (const auto& args : asks) {
    std::string what = "tarnwick";
    for (const std::string& a : args) what += " " + a;
    const CliRun r = run_cli(args, isolated_env(root.path()));
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_TRUE(r.out.ends_with("\n")) << what;
    expect_same_lines(expected, lines_of(r.out), what);
  }
}

TEST(CliUsage, FamilyWordAloneNamesItsSubCommands) {
  TempDir root;
  const std::vector<std::string> expected = lines_of(read_file(TW_CLI_MISSING_SUB));
  ASSERT_EQ(expected.size(), 10u);
  for (const std::string& line : expected) {
    const std::string family = line.substr(0, line.find(' '));
    const CliRun r = run_cli({family}, isolated_env(root.path()));
    EXPECT_EQ(r.status, 1) << family;
    EXPECT_EQ(r.out, "") << family;
    EXPECT_EQ(r.err, line + "\n") << family;
  }
}

// The usage text is made of the rows: each row's first line names the
// words the parser takes for it, and every sub-command word reaches its row.
TEST(CliUsage, EachRowsLinesNameItsWords) {
  for (const cli::Row& row : cli::command_rows()) {
    ASSERT_FALSE(row.words.empty());
    const std::string name =
        row.family.empty() ? std::string(row.words[0]) : std::string(row.family) + " " + std::string(row.words[0]);
    if (!row.usage.empty()) {
      EXPECT_TRUE(row.usage[0].starts_with(name)) << row.usage[0];
    }
    // A top-level command short of its words is unknown by design.
    if (row.family.empty()) continue;
    for (std::string_view word : row.words) {
      const std::vector<std::string> args = {std::string(row.family), std::string(word)};
      const auto parsed = cli::parse_args(args);
      const std::string said = parsed ? "" : parsed.error();
      EXPECT_FALSE(said.starts_with("未知 ")) << name << " " << word << ": " << said;
    }
  }
}

// A row's options write into the command its parser makes.
TEST(CliUsage, EachRowsOptionsFitItsCommand) {
  for (const cli::Row& row : cli::command_rows())
    for (const cli::Option& o : row.options)
      EXPECT_TRUE(*o.of == *row.body.type) << row.family << " " << row.words[0] << " " << o.name;
}

}  // namespace
}  // namespace tw::test
