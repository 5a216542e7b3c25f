// The body of the "fs_transfer" command: one copy or move of the local
// file layer by the action's text, its errors as `CmdError`.
#pragma once

#include <expected>
#include <string>

#include "commands/cmd_error.h"
#include "support/record_io.h"

namespace tw {

// The argument of "fs_transfer".
struct FsTransferArgs {
  std::string src;
  std::string destDir;
  std::string action;  // "copy" or "move"
  bool overwrite = false;
  bool operator==(const FsTransferArgs&) const = default;
};
TW_JSON_RECORD_AS(FsTransferArgs, "FsTransferArgs", json::required("src", &FsTransferArgs::src),
                  json::required("destDir", &FsTransferArgs::destDir),
                  json::required("action", &FsTransferArgs::action),
                  json::field("overwrite", &FsTransferArgs::overwrite));

struct FsTransferResult {
  std::string dest;  // display path of the entry at its destination
  bool operator==(const FsTransferResult&) const = default;
};
TW_JSON_RECORD(FsTransferResult, dest);

}  // namespace tw

namespace tw::fs_transfer {

// "fs_transfer": copy or move by `action` (exact text); a file error becomes
// `CmdError`, an unknown action "invalidPath" with "unknown action: ...".
std::expected<FsTransferResult, CmdError> fs_transfer(FsTransferArgs args);

}  // namespace tw::fs_transfer
