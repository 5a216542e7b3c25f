/*
 * Picks the copy or move call by the action's exact text, then turns its outcome into the
 * command's reply. An unknown action returns before anything on disk is touched.
 */
#include "commands/fs_transfer_cmd.h"

#include "files/fs_transfer.h"
#include "support/log.h"

namespace tw::fs_transfer {

std::expected<FsTransferResult, CmdError> fs_transfer(FsTransferArgs args) {
  // Starts as an empty success; both accepted branches overwrite it before it is read.
  std::expected<std::string, FsError> r;
  if (args.action == "copy") {
    r = fscore::copy_path(args.src, args.destDir, args.overwrite);
  } else if (args.action == "move") {
    r = fscore::move_path(args.src, args.destDir, args.overwrite);
  } else {
    log::warn("tarnwick::fs_transfer", "fs_transfer unknown action", {{"action", args.action}});
    return std::unexpected(CmdError{"invalidPath", "unknown action: " + args.action});
  }
  if (!r) return std::unexpected(CmdError::from(std::move(r.error())));
  return FsTransferResult{std::move(*r)};
}

}  // namespace tw::fs_transfer
