// The tray menu's actions: what a click on one of its items does.
#pragma once

#include <string_view>

#include "services/app.h"

namespace tw::tray_menu {

inline constexpr std::string_view kTarget = "tarnwick::tray_menu";

// Runs one action by its exact text; unknown ones are only logged.
void dispatch_action(const AppHandle& app, std::string_view action);

// Starts a background update check for the "check-updates" action; the
// updater provides it (tray_check_updates.cpp).
void tray_check_updates(const AppHandle& app);

}  // namespace tw::tray_menu
