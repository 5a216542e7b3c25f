// The tray menu's "check-updates" action. Kept apart from the menu so the
// updater can provide it.
#include "services/tray_menu.h"
#include "services/updater.h"

namespace tw::tray_menu {

// A background update check; a failure is only logged by the updater.
void tray_check_updates(const AppHandle& app) { updater::check_background(app); }

}  // namespace tw::tray_menu
