// Per-user folders of the application on this platform (XDG base folders).
#pragma once

#include <expected>
#include <string>

namespace tw::user_dirs {

inline constexpr const char* kIdentifier = "com.tarnwick.app";

// $HOME, or an error when it is unset or not absolute.
std::expected<std::string, std::string> home();
// $XDG_DATA_HOME (else ~/.local/share): the home trash lives there.
std::expected<std::string, std::string> data_home();
// $XDG_STATE_HOME (else ~/.local/state).
std::expected<std::string, std::string> state_home();
// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
std::expected<std::string, std::string> app_data_dir();
// $XDG_STATE_HOME (else ~/.local/state) joined with the identifier and
// "logs": a folder that holds only the daily log files.
std::expected<std::string, std::string> app_log_dir();
// The same state folder joined with "rename-journals": where both programs
// keep the journals of batch renames while they run, whatever the state
// folder (APPDATA) is.
std::expected<std::string, std::string> app_journal_dir();

}  // namespace tw::user_dirs
