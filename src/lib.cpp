/*
 * Fails the setup when the log folder cannot be had, and hides the tray menu once it loses focus.
 */
#include "lib.h"

namespace tw::lib {

void register_shared(App&) {}

std::expected<void, std::string> setup_hook(const AppHandle& app) {
  auto log_dir = app->app_log_dir();
  if (!log_dir) return std::unexpected(log_dir.error());
  return {};
}

void tray_focus_rule(const AppHandle& app, std::string_view window_label, bool focused) {
  if (window_label != "tray-menu" || focused) return;
  // A missing window is skipped, and the outcome of hiding is dropped.
  if (auto w = app->window("tray-menu")) (void)w->hide();
}

}  // namespace tw::lib
