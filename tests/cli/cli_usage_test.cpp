// The usage text and the families' missing-sub-command texts, as the
// program prints them, line by line against the fixture files, so that a
// difference names the line it is on.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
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

}  // namespace
}  // namespace tw::test
