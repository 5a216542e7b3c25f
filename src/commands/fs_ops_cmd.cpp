/*
 * Each command makes one call into the file layer and passes the outcome through `to_cmd`. Rename
 * and trash also open the app's store, but just to append a log record once the operation has
 * succeeded.
 */
#include "commands/fs_ops_cmd.h"

#include "commands/commands.h"

namespace tw::fscore {

namespace {

template <class T>
std::expected<T, CmdError> to_cmd(std::expected<T, FsError> r) {
  // Tested first because `*r` may be read only when `r` holds a value; a void result has none to
  // move out.
  if (!r) return std::unexpected(CmdError::from(std::move(r.error())));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace

std::expected<TextHead, CmdError> preview_cmd(std::string path) { return to_cmd(read_text_head(path)); }

std::expected<std::string, CmdError> rename_cmd(const AppHandle& app, std::string parentDir, std::string oldName,
                                                std::string newName) {
  auto r = to_cmd(rename_entry(parentDir, oldName, newName));
  // `r` is kept so that a failed rename leaves no record.
  if (r) commands::store(app).append_log("files", "rename", oldName + " -> " + newName);
  return r;
}

std::expected<void, CmdError> trash_cmd(const AppHandle& app, std::string path) {
  auto r = to_cmd(trash_delete(path));
  if (r) commands::store(app).append_log("files", "trash", path);
  return r;
}

std::expected<OpenResult, CmdError> open_path_cmd(std::string path, bool reveal) {
  return to_cmd(open_path(path, reveal));
}

std::expected<void, CmdError> open_url_cmd(std::string url) { return to_cmd(open_url(url)); }

}  // namespace tw::fscore
