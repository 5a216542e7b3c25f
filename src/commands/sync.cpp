/*
 * Previews and applies a folder sync through one shared planning step, which checks the arguments
 * before any scan starts. An apply makes its own plan, carries it out and logs the counts.
 */
#include "commands/sync.h"

#include "commands/commands.h"
#include "remote/remote.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::sync {

namespace {

std::expected<SyncPlan, CmdError> plan(const SyncArgs& args) {
  // A refused argument returns from here through TRY, before either folder is scanned.
  const SyncDirection direction = TRY(validate_args(args));
  auto planned = sync_dir::plan_sync_with_limit(args.left, args.right, direction, args.deleteExtras,
                                                sync_dir::kMaxEntries, sync_dir::kTimeLimitSecs);
  if (!planned) return std::unexpected(sync_err(std::move(planned).error()));
  return std::move(*planned);
}

}  // namespace

std::expected<void, CmdError> ensure_local(std::string_view path) {
  if (remote::is_remote(path))
    return std::unexpected(CmdError{"unsupported", "remote path not supported in sync (v1): " + std::string(path)});
  return {};
}

std::expected<SyncDirection, CmdError> validate_args(const SyncArgs& args) {
  // Parsing uses the trimmed text, but the error below quotes the direction as it was received.
  const auto direction = sync_dir::parse_direction(text::trim(args.direction));
  if (!direction)
    return std::unexpected(CmdError{"badDirection", "direction must be ltr|rtl|both, got: " + args.direction});
  TRY(ensure_local(text::trim(args.left)));
  TRY(ensure_local(text::trim(args.right)));
  return *direction;
}

CmdError sync_err(SyncError e) { return CmdError::wrap(std::move(e), "tarnwick::sync", "sync command error"); }

std::expected<SyncPlan, CmdError> sync_preview_cmd(SyncArgs args) { return plan(args); }

std::expected<SyncReport, CmdError> sync_apply_cmd(const AppHandle& app, SyncArgs args) {
  // Nothing is kept from an earlier preview, so the plan applied can differ from the one shown if
  // the folders changed in between.
  const SyncPlan p = TRY(plan(args));
  auto report = sync_dir::apply_sync(p);
  // An error here means there is no report, so no log record is written; single failed operations
  // are counted in the report instead.
  if (!report) return std::unexpected(sync_err(std::move(report).error()));
  const std::string detail = p.left + " -> " + p.right + ": done=" + std::to_string(report->done) +
                             " failed=" + std::to_string(report->failed);
  commands::store(app).append_log("sync", "apply", detail);
  return std::move(*report);
}

}  // namespace tw::sync
