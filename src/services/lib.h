// Start-up of the windowed application's native side, shared by the
// windowed application and the test host: the shared objects in their
// order, the setup hook, and the window-event rule.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "services/app.h"
#include "services/updater.h"

namespace tw::lib {

// Registers the shared objects that exist before the event loop runs: the
// updater's holders and its settings.
void register_shared(App& app, updater::Config config);

// Runs once when the loop is ready and the "main" window exists: logging,
// the update scheduler, the folder watcher and its shared state. Fails
// before anything starts when a shared object of `register_shared` is missing.
std::expected<void, std::string> setup_hook(const AppHandle& app);

// The tray-menu window hides itself when it loses focus.
void tray_focus_rule(const AppHandle& app, std::string_view window_label, bool focused);

}  // namespace tw::lib
