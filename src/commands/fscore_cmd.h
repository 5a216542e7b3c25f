// Command bodies of the local file layer that need nothing but the layer:
// "search_cmd", "list_drives_cmd" and "parent_dir_cmd".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "files/fscore.h"

namespace tw::fscore {

// "search_cmd": `search_dir` with at most 500 hits; a file error becomes
// `CmdError` (logged once as a warning).
std::expected<SearchResult, CmdError> search_cmd(std::string path, std::string query, bool show_hidden);

// "list_drives_cmd": the roots of `list_drives`; never fails.
std::expected<std::vector<DriveInfo>, CmdError> list_drives_cmd();

// "parent_dir_cmd": `parent_of` the path; none is the reply null. Never fails.
std::expected<std::optional<std::string>, CmdError> parent_dir_cmd(std::string path);

}  // namespace tw::fscore
