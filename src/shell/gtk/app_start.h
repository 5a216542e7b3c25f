// The windowed application's start: GTK on the main thread, the compiled-in
// context built on a thread of its own, the setup hook, then the event loop.
#pragma once

#include <functional>

#include "shell/gtk/gtk_shell.h"

namespace tw::app_start {

// Changes the shell's configuration before the windows open; only the
// benchmarks that drive the real window pass one.
using Adjust = std::function<void(gtk_shell::Config&)>;

// Runs the application; returns only when it could not start.
int run(const Adjust& adjust = {});

}  // namespace tw::app_start
