// The two folder-sync commands of the windowed application: argument
// checks, the fixed scan limits, errors as `CmdError` and the operation-log
// record of an apply.
#pragma once

#include <expected>
#include <string_view>

#include "commands/cmd_error.h"
#include "files/sync_dir.h"
#include "services/app.h"

namespace tw::sync {

// Refuses a remote address: "unsupported", "remote path not supported in
// sync (v1): <path>".
std::expected<void, CmdError> ensure_local(std::string_view path);

// The direction (trimmed, exact lower case), then both sides local. The
// errors are built directly and not logged.
std::expected<SyncDirection, CmdError> validate_args(const SyncArgs& args);

// Logs "sync command error" and converts.
CmdError sync_err(SyncError e);

// "sync_preview_cmd": the plan within 100,000 entries and 30 s; writes nothing.
std::expected<SyncPlan, CmdError> sync_preview_cmd(SyncArgs args);

// "sync_apply_cmd": plans again with the same limits and applies; then one
// operation-log record "sync"/"apply", also when operations failed.
std::expected<SyncReport, CmdError> sync_apply_cmd(const AppHandle& app, SyncArgs args);

}  // namespace tw::sync
