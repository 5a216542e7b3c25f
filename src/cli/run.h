// The command runner: carries one parsed command out against the common
// library, printing its result as it goes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "store/state.h"

namespace tw::cli {

// Success, or the one error text the entry prints on standard error. Lines
// printed before a failure stay printed.
using RunResult = std::expected<void, std::string>;

inline constexpr std::string_view kAppId = "com.tarnwick.app";
inline constexpr std::string_view kNoStateFolder = "APPDATA 环境变量不可用";

// The program's version text.
std::string_view version();

// Carries the command out with its row's runner.
RunResult run(const Command& command);

// The store on "APPDATA" joined with the application id (created when
// missing), or `kNoStateFolder` when the variable is unset or not text.
std::expected<StateStore, std::string> state_store();
// The state folder's path (not created).
std::expected<std::string, std::string> state_dir();

// The entry: parses, runs, prints an error text on standard error; the
// process's exit status.
int main(int argc, char** argv);

}  // namespace tw::cli
