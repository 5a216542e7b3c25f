#include "commands/updater_cmd.h"

#include <mutex>
#include <optional>
#include <utility>

#include "support/log.h"

namespace tw::updater {

UpdateState update_state(const AppHandle& app) {
  auto h = app->state<UpdaterState>();
  std::lock_guard g(h->mutex);
  return h->value;
}

std::string update_version(const AppHandle&) { return package_version(); }

std::expected<UpdateState, std::string> update_download_start(const AppHandle& app) {
  std::optional<self_update::Release> update;
  {
    auto avail = app->state<AvailableUpdate>();
    std::lock_guard g(avail->mutex);
    update = std::exchange(avail->value, std::nullopt);
  }
  if (!update) return std::unexpected("no available update to download");
  std::string version = update->version;
  log::info(kTarget, "update download confirmed by user", {{"version", version}});
  set_state(app, {"downloading", version, package_version(), 0, std::nullopt, std::nullopt});
  // The reply is the state as the download starts: read once the task runs,
  // it would already show however much a fast transfer had received.
  UpdateState started = update_state(app);
  // The transfer blocks, so it runs on the blocking pool.
  app->runtime().spawn_blocking([app, u = std::move(*update)]() mutable { download_task(app, std::move(u)); });
  return started;
}

std::expected<void, std::string> update_install(const AppHandle& app) {
  std::optional<PendingInstall> pending;
  {
    auto h = app->state<PendingUpdate>();
    std::lock_guard g(h->mutex);
    pending = std::exchange(h->value, std::nullopt);
  }
  if (!pending) return std::unexpected("no downloaded update to install");
  log::info(kTarget, "installing update", {{"version", pending->update.version}});
  auto u = self_update::make(settings(*app));
  auto done = u ? self_update::install(*u, pending->bytes) : std::expected<void, std::string>(std::unexpect, u.error());
  if (!done) {
    log::error(kTarget, "update install failed", {{"err", done.error()}});
    return std::unexpected(done.error());
  }
  app->restart();
  return {};
}

}  // namespace tw::updater
