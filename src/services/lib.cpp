#include "services/lib.h"

#include <memory>

#include "remote/backend.h"
#include "remote/ftp.h"
#include "remote/sftp_backend.h"
#include "remote/webdav.h"
#include "services/logging.h"
#include "services/updater.h"
#include "services/watcher.h"
#include "store/state_remote.h"
#include "store/state_rename_journal.h"
#include "support/log.h"

namespace tw::lib {

void register_shared(App& app, updater::Config config) {
  auto state = std::make_shared<UpdaterState>();
  state->value = updater::initial_state();
  app.manage(std::move(state));
  app.manage(std::make_shared<PendingUpdate>());
  app.manage(std::make_shared<AvailableUpdate>());
  app.manage(std::make_shared<updater::Config>(std::move(config)));
  // The remote back ends, shared by every remote command. The SFTP back end
  // records the host key of a saved connection's first pooled connect.
  App* owner = &app;  // the back end lives in the application's registry
  auto sftp = std::make_shared<SftpBackend>([owner](const std::string& id, const std::string& fingerprint) {
    auto dir = owner->app_data_dir();
    auto store = StateStore::make(dir ? *dir : std::string("."));
    if (auto r = state::remote_record_first_host_key(store, id, fingerprint); !r)
      log::warn("tarnwick::remote_cmd", "host key not recorded", {{"code", r.error().code}, {"e", r.error().text()}});
  });
  app.manage(sftp);
  auto ftp = std::make_shared<FtpBackend>();
  app.manage(ftp);
  auto backends = std::make_shared<RemoteBackends>();
  backends->sftp = sftp;
  backends->ftp = std::move(ftp);
  auto webdav = WebdavBackend::make();
  app.manage(webdav);
  backends->webdav = std::move(webdav);
  app.manage(std::move(backends));
}

std::expected<void, std::string> setup_hook(const AppHandle& app) {
  if (auto ok = app->check_registered<UpdaterState, PendingUpdate, AvailableUpdate, updater::Config, RemoteBackends>();
      !ok)
    return ok;
  auto log_dir = app->app_log_dir();
  if (!log_dir) return std::unexpected(log_dir.error());
  logging::init(*log_dir);
  // A batch rename an earlier run left unfinished is settled before any
  // command runs.
  auto data_dir = app->app_data_dir();
  state::settle_journals(app->app_journal_dir(), data_dir ? std::optional(*data_dir) : std::nullopt);
  updater::init(app);
  watcher::spawn(app);
  // Registered after the thread runs; the thread copes with its absence.
  app->manage(std::make_shared<WatchState>());
  return {};
}

void tray_focus_rule(const AppHandle& app, std::string_view window_label, bool focused) {
  if (window_label != "tray-menu" || focused) return;
  if (auto w = app->window("tray-menu")) (void)w->hide();
}

}  // namespace tw::lib
