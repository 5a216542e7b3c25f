/*
 * Thin wrappers over the file layer: the search is capped at `kSearchCmdHits` and has its error
 * converted, while the other two return plain values that become successes implicitly.
 */
#include "commands/fscore_cmd.h"

namespace tw::fscore {

std::expected<SearchResult, CmdError> search_cmd(std::string path, std::string query, bool show_hidden) {
  auto r = search_dir(path, query, kSearchCmdHits, show_hidden);
  if (!r) return std::unexpected(CmdError::from(std::move(r.error())));
  return std::move(*r);
}

std::expected<std::vector<DriveInfo>, CmdError> list_drives_cmd() { return list_drives(); }

std::expected<std::optional<std::string>, CmdError> parent_dir_cmd(std::string path) { return parent_of(path); }

}  // namespace tw::fscore
