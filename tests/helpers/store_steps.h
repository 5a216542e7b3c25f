// Helpers for tests of the store commands: the harness's state folder, its
// state file and operation log, seeding a state, and tables of calls run
// in order with their expected replies.
#pragma once

#include <string>
#include <vector>

#include "helpers/harness.h"
#include "store/state.h"

namespace tw::test {

// The state folder the harness's commands use.
std::string store_dir(const Harness& h);
// Writes `s` as the harness's state file.
void seed_state(const Harness& h, const AppState& s);
// The stored state as the next load sees it.
AppState stored_state(const Harness& h);
// The raw state file ("" when missing).
std::string state_text(const Harness& h);
// Every operation-log record, oldest first.
std::vector<json::Value> log_records(const Harness& h);
// The same as "section/action/detail" texts.
std::vector<std::string> log_lines(const Harness& h);

// The rejection is the shell's (or a plain) text rather than a CmdError.
inline constexpr const char* kText = "<text>";

// One call and its expected outcome: `code` empty expects success; kText
// expects a string rejection equal to `message`; any other code expects
// the CmdError {code, message}.
struct Step {
  std::string cmd;
  std::string args;
  std::string code{};
  std::string message{};
};

// Runs the steps in order on one harness; failures name the step.
void run_steps(Harness& h, const std::vector<Step>& steps);

}  // namespace tw::test
