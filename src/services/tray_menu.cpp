/*
 * Maps a tray menu action's text to its effect: an update check, raising the main window or
 * quitting; other text is logged.
 */
#include "services/tray_menu.h"

#include <string>

#include "support/log.h"

namespace tw::tray_menu {

void dispatch_action(const AppHandle& app, std::string_view action) {
  if (action == "check-updates") {
    tray_check_updates(app);
  } else if (action == "settings") {
    // Without a main window, nothing happens.
    if (auto main = app->window("main")) {
      (void)main->show();
      (void)main->unminimize();
      (void)main->set_focus();
    }
  } else if (action == "quit") {
    app->exit(0);
  } else if (action == "hide") {
    // Already hidden by the caller.
  } else {
    log::warn(kTarget, "unknown tray menu action", {{"action", std::string(action)}});
  }
}

}  // namespace tw::tray_menu
