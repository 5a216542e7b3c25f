// Queuing work for a later turn of the GLib main loop. Header-only: used by
// the GTK shell and by the test host, which each bring their own GLib.
#pragma once

#include <glib.h>

#include <functional>

namespace tw::glib {

// Runs `fn` on the default main context at a later turn, also when called
// on the main thread (where g_main_context_invoke would run it at once).
inline void later_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace tw::glib
