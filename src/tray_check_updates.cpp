// The tray menu's "check-updates" action. Kept apart from the menu so the
// updater can provide it.
#include "tray_menu.h"

namespace tw::tray_menu {

// To be filled by the updater: start a background update check
// (updater::check_background) and return at once.
void tray_check_updates(const AppHandle&) {}

}  // namespace tw::tray_menu
