// Command bodies of the single-entry operations: "preview_cmd",
// "rename_cmd", "trash_cmd", "open_path_cmd" and "open_url_cmd". Every file
// error becomes `CmdError` (logged once as a warning); a successful rename
// or trash adds its operation-log record.
#pragma once

#include <expected>
#include <string>

#include "commands/cmd_error.h"
#include "files/fs_ops.h"
#include "services/app.h"

namespace tw::fscore {

std::expected<TextHead, CmdError> preview_cmd(std::string path);

// Replies with the entry's new display path; logs section "files", action
// "rename", detail `oldName -> newName` as received.
std::expected<std::string, CmdError> rename_cmd(const AppHandle& app, std::string parentDir, std::string oldName,
                                                std::string newName);

// Logs section "files", action "trash", detail the path as received.
std::expected<void, CmdError> trash_cmd(const AppHandle& app, std::string path);

std::expected<OpenResult, CmdError> open_path_cmd(std::string path, bool reveal);
std::expected<void, CmdError> open_url_cmd(std::string url);

}  // namespace tw::fscore
