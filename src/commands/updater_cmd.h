// The updater's commands: the update state and the version for the page,
// the start of the offered download and the install of the downloaded one.
// "update_check_now" runs the updater's `check_once` itself.
#pragma once

#include <expected>
#include <string>

#include "services/app.h"
#include "services/updater.h"

namespace tw::updater {

// A copy of the current state.
UpdateState update_state(const AppHandle& app);
std::string update_version(const AppHandle& app);

// Takes the offer and starts its download on the runtime.
std::expected<UpdateState, std::string> update_download_start(const AppHandle& app);
// Installs the downloaded release and restarts the application.
std::expected<void, std::string> update_install(const AppHandle& app);

}  // namespace tw::updater
