// Posting work to the GLib main loop, which owns every window, web view and
// server: other threads hand their results over through it.
#pragma once

#include <glib.h>

#include <functional>

namespace tw::main_loop {

// Runs `fn` on the main loop: at once when called on the main thread,
// otherwise at the loop's next turn.
inline void post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Runs `fn` at a later turn of the main loop, also when called on the main
// thread (where `post` would run it at once), and before any input already
// waiting there: a page call that came meanwhile runs after it.
inline void later(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace tw::main_loop
