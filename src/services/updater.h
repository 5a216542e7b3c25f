// The updater: the update state shown to the front-end, the periodic and
// on-demand checks and the download with progress; its commands
// (commands/updater_cmd.h) start the download and install with restart.
// Every change of phase is announced with the event "update-state".
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/update/self_update.h"
#include "services/app.h"
#include "support/record_io.h"

namespace tw {

struct UpdateState {
  std::string phase = "idle";  // "idle", "available", "downloading", "ready", "error"
  std::optional<std::string> version;
  std::string currentVersion;
  double percent = 0;
  std::optional<std::string> error;
  std::optional<std::string> notes;
};

struct UpdateCheckResult {
  std::string status;  // "up-to-date", "available", "error"
  std::optional<std::string> version;
  std::string currentVersion;
  std::optional<std::string> error;
};

// A downloaded and verified release, waiting to be installed.
struct PendingInstall {
  self_update::Release update;
  std::string bytes;
};

// The three shared holders, each behind its own mutex.
struct UpdaterState {
  std::mutex mutex;
  UpdateState value;
};
struct PendingUpdate {
  std::mutex mutex;
  std::optional<PendingInstall> value;
};
struct AvailableUpdate {
  std::mutex mutex;
  std::optional<self_update::Release> value;
};

}  // namespace tw

TW_JSON_RECORD(tw::UpdateState, phase, version, currentVersion, percent, error, notes);
TW_JSON_RECORD(tw::UpdateCheckResult, status, version, currentVersion, error);

namespace tw::updater {

inline constexpr std::string_view kTarget = "tarnwick::updater";

// The program's version (support/version.h).
std::string package_version();

// Where updates come from and go to. The start-up registers one built from
// the application context's update settings.
struct Config {
  std::vector<std::string> endpoints;
  std::string pubkey;         // 152-character Base64 form of the public key file
  std::string install_dir;    // the running program's folder by default
  std::string required_file;  // the running program, relative to install_dir
  uint64_t max_download = self_update::kMaxDownload;
};

// The given feed settings, installing over the running executable's folder.
Config make_config(std::span<const std::string_view> endpoints, std::string_view pubkey);
// The registered `Config`.
Config config(const App& app);
// The update component's settings: the registered `Config` and this
// program's version.
self_update::Settings settings(const App& app);

// The first holder state: phase "idle", current version the program's.
UpdateState initial_state();

// Replaces the state, then (lock released) emits "update-state" with it.
void set_state(const AppHandle& app, UpdateState state);

// One check: an update found is kept as the offer and announced; failures
// are reported in the result only. Blocks the calling thread.
UpdateCheckResult check_once(const AppHandle& app);
// Runs `check_once` on the runtime and returns at once.
void check_background(const AppHandle& app);

// Downloads `update` on this thread, its progress in the state's percent:
// once verified it waits for install and the phase is "ready"; a failure
// puts it on offer again with the phase "error".
void download_task(const AppHandle& app, self_update::Release update);

struct Schedule {
  std::chrono::milliseconds first{std::chrono::seconds(10)};
  // Counted from the end of the previous check.
  std::chrono::milliseconds every{std::chrono::seconds(14400)};
};
// Starts the scheduler thread (detached); it ends once the application is gone.
void init(const AppHandle& app, Schedule schedule = {});

}  // namespace tw::updater
