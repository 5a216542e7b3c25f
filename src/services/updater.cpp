/*
 * Checks for a newer release, downloads it and keeps the shared update state in step. A check puts
 * the release it finds into AvailableUpdate; a download turns a release into a PendingInstall with
 * its bytes, or puts it back on failure. Each holder has its own mutex and is filled before
 * set_state announces the change, so a listener finds the data in place. Checks run from a
 * detached periodic thread or, on request, on the blocking pool.
 */
#include "services/updater.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "support/log.h"
#include "support/version.h"

namespace tw::updater {

namespace {

// "Some(\"text\")", the debug form the periodic-check records use.
std::string debug_option(const std::optional<std::string>& s) {
  return s ? "Some(" + json::debug_string(*s) + ")" : "None";
}

UpdateCheckResult failed(std::string err) { return {"error", std::nullopt, package_version(), std::move(err)}; }

}  // namespace

std::string package_version() { return std::string(kVersion); }

Config make_config(std::span<const std::string_view> endpoints, std::string_view pubkey) {
  Config c;
  for (auto e : endpoints) c.endpoints.emplace_back(e);
  c.pubkey = std::string(pubkey);
  // Split at the last slash: /opt/app/bin/prog gives install_dir /opt/app/bin and required_file
  // prog. Both keep their defaults when the path is unknown or the program lies directly in the
  // root folder.
  const std::string path = self_update::program_path();
  if (!path.empty()) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      c.install_dir = path.substr(0, slash);
      c.required_file = path.substr(slash + 1);
    }
  }
  return c;
}

// Returns a copy, which lets settings move the strings out without emptying the registered Config.
Config config(const App& app) { return *app.state<Config>(); }

self_update::Settings settings(const App& app) {
  Config c = config(app);
  self_update::Settings s;
  s.endpoints = std::move(c.endpoints);
  s.pubkey = std::move(c.pubkey);
  s.current_version = package_version();
  s.install_dir = std::move(c.install_dir);
  s.required_file = std::move(c.required_file);
  s.max_download = c.max_download;
  return s;
}

UpdateState initial_state() {
  UpdateState s;
  s.currentVersion = package_version();
  return s;
}

void set_state(const AppHandle& app, UpdateState state) {
  {
    auto h = app->state<UpdaterState>();
    std::lock_guard g(h->mutex);
    h->value = state;
  }
  // Sent after the lock is released, so a listener that reads the state can take the mutex.
  app->emit_value("update-state", state);
}

// A failed or up-to-date check leaves the shared state and any release already held as they were;
// only a find changes them.
UpdateCheckResult check_once(const AppHandle& app) {
  std::string current = package_version();
  auto u = self_update::make(settings(*app));
  if (!u) {
    log::warn(kTarget, "updater unavailable", {{"err", u.error()}});
    return failed(u.error());
  }
  auto found = self_update::check(*u);
  if (!found) {
    log::warn(kTarget, "update check failed", {{"err", found.error()}});
    return failed(found.error());
  }
  if (!*found) return {"up-to-date", std::nullopt, current, std::nullopt};
  // Version and notes are copied out first, because the release is moved into AvailableUpdate
  // below.
  std::string version = (*found)->version;
  auto notes = (*found)->notes;
  {
    auto avail = app->state<AvailableUpdate>();
    std::lock_guard g(avail->mutex);
    avail->value = std::move(**found);
  }
  log::info(kTarget, "update available, waiting for user confirm", {{"version", version}});
  set_state(app, {"available", version, current, 0, std::nullopt, notes});
  return {"available", version, current, std::nullopt};
}

void check_background(const AppHandle& app) {
  // Capturing the handle by value keeps the application alive until the check is done.
  app->runtime().spawn_blocking([app] {
    auto r = check_once(app);
    if (r.status == "error") log::warn(kTarget, "update background check failed", {{"err", debug_option(r.error)}});
  });
}

void download_task(const AppHandle& app, self_update::Release update) {
  std::string version = update.version;
  // Gives the release back so that the download can be tried again. It may run only while update
  // still holds its value, which is why no failure exit follows the move into PendingInstall.
  auto fail = [&](std::string err) {
    {
      auto avail = app->state<AvailableUpdate>();
      std::lock_guard g(avail->mutex);
      avail->value = std::move(update);
    }
    // Recorded before it is announced, so whoever sees the event finds the record.
    log::error(kTarget, "update download failed", {{"err", err}});
    set_state(app, {"error", version, package_version(), 0, err, std::nullopt});
  };
  auto u = self_update::make(settings(*app));
  if (!u) return fail(u.error());
  uint64_t received = 0;
  auto state = app->state<UpdaterState>();
  self_update::DownloadHooks hooks;
  hooks.on_chunk = [&](size_t chunk, std::optional<uint64_t> total) {
    received += chunk;
    // Without a known total the percentage stays as it is. Otherwise 3 MB of 12 MB gives 25, and
    // the cap holds it at 100 if more arrives than announced. No event is sent for progress.
    if (!total || *total == 0) return;
    double percent = std::min(100.0, static_cast<double>(received) / static_cast<double>(*total) * 100.0);
    std::lock_guard g(state->mutex);
    state->value.percent = percent;
  };
  hooks.on_finish = [] { log::info(kTarget, "update download finished"); };
  auto bytes = self_update::download(*u, update, hooks);
  if (!bytes) return fail(bytes.error());
  {
    auto pending = app->state<PendingUpdate>();
    std::lock_guard g(pending->mutex);
    pending->value = PendingInstall{std::move(update), std::move(*bytes)};
  }
  log::info(kTarget, "update downloaded, ready to install", {{"version", version}});
  set_state(app, {"ready", version, package_version(), 100, std::nullopt, std::nullopt});
}

void init(const AppHandle& app, Schedule schedule) {
  // The thread holds no lasting reference, so it does not keep the application alive; the strong
  // one is dropped before each sleep, and the thread ends at the first wake-up after the
  // application is gone.
  std::weak_ptr<App> weak = app;
  try {
    std::thread([weak, schedule] {
      std::this_thread::sleep_for(schedule.first);
      while (true) {
        {
          auto a = weak.lock();
          if (!a) return;
          auto r = check_once(a);
          if (r.status == "error") log::warn(kTarget, "update periodic check failed", {{"err", debug_option(r.error)}});
        }
        std::this_thread::sleep_for(schedule.every);
      }
    }).detach();
  } catch (const std::exception&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

}  // namespace tw::updater
