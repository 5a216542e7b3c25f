// Posting work to the GLib main loop, which owns every window, web view and
// server: other threads hand their results over through it.
#pragma once

#include <glib.h>

#include <functional>

namespace tw::main_loop {

namespace detail {
// A task on the heap as GLib's callback, its data and its destroy notify.
inline gboolean run_once(gpointer p) {
  (*static_cast<std::function<void()>*>(p))();
  return G_SOURCE_REMOVE;
}
inline void drop(gpointer p) { delete static_cast<std::function<void()>*>(p); }
inline gpointer hold(std::function<void()> fn) { return new std::function<void()>(std::move(fn)); }
}  // namespace detail

// Runs `fn` on the main loop: at once when called on the main thread,
// otherwise at the loop's next turn.
inline void post(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, detail::run_once, detail::hold(std::move(fn)), detail::drop);
}

// Runs `fn` at a later turn of the main loop, also when called on the main
// thread (where `post` would run it at once), and before any input already
// waiting there: a page call that came meanwhile runs after it.
inline void later(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_HIGH, detail::run_once, detail::hold(std::move(fn)), detail::drop);
}

// Runs `fn` at a later turn of the main loop, from any thread, after the
// input already waiting there: the web views' messages, events and redraws.
inline void after_input(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, detail::run_once, detail::hold(std::move(fn)), detail::drop);
}

}  // namespace tw::main_loop
