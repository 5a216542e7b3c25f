#include "shell/gtk/app_start.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "commands/listings_ahead.h"
#include "services/app.h"
#include "services/lib.h"
#include "services/updater.h"
#include "shell/context.h"
#include "shell/page_start.h"
#include "store/state.h"
#include "support/os.h"
#include "support/record_io.h"

namespace tw::app_start {

namespace {

struct ContextJob {
  std::optional<context::AppContext> ctx;
};

void* build_context(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    auto built = context::build();
    if (!built) {
      std::fprintf(stderr, "the generated application context failed during creation: %s\n", built.error().c_str());
      std::_Exit(101);
    }
    job->ctx = std::move(*built);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
    std::_Exit(101);
  }
  return nullptr;
}

// Runs the context routine on a thread with an 8 MiB stack and waits for it.
context::AppContext context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t th;
  ContextJob job;
  if (pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) != 0 || pthread_create(&th, &attr, build_context, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(th, "tw-context");
  pthread_join(th, nullptr);
  return std::move(*job.ctx);
}

gtk_shell::Config shell_config(const context::AppContext& ctx) {
  gtk_shell::Config c;
  c.identifier = std::string(ctx.identity.identifier);
  const auto& w = ctx.window;
  gtk_shell::WindowSpec spec;
  spec.label = std::string(w.label);
  spec.url = std::string(w.url);
  spec.title = std::string(w.title);
  spec.width = static_cast<int>(w.width);
  spec.height = static_cast<int>(w.height);
  spec.min_width = static_cast<int>(w.min_width.value_or(0));
  spec.min_height = static_cast<int>(w.min_height.value_or(0));
  spec.resizable = w.resizable;
  spec.create = w.create;
  c.windows.push_back(spec);
  c.lookup = [](const std::string& path) -> std::optional<gtk_shell::Asset> {
    auto served = context::lookup(path);
    if (!served) return std::nullopt;
    return gtk_shell::Asset{std::move(served->content_type), std::move(served->body)};
  };
  c.allowed = bridge::context_allows;
  c.backgrounds = {std::string(ctx.backgrounds.dark), std::string(ctx.backgrounds.light)};
  return c;
}

// The page's theme: one of three words, never the stored text.
std::string theme_word(const std::string& theme) {
  return json::quote(theme == "light" || theme == "dark" ? theme : "system");
}

}  // namespace

int run(const Adjust& adjust) {
  os::tune_heap();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tarnwick: cannot open the display\n");
    return 1;
  }
  auto shell = gtk_shell::make_shell();
  auto app = std::make_shared<App>(gtk_shell::ports(shell));
  const context::AppContext ctx = context_on_thread();
  lib::register_shared(*app, updater::make_config(ctx.updater.endpoints, ctx.updater.pubkey));

  gtk_shell::Config config = shell_config(ctx);
  // What the page will start with, read before it loads: its theme and the
  // folders of its first panes. Nothing is logged or recorded before the
  // setup hook, so this read has no side effect.
  auto dir = app->app_data_dir();
  const AppState stored = state::read_stored(dir ? *dir : std::string("."));
  const std::vector<ListingArgs> first = page_start::first_listings(stored, fscore::list_drives());
  config.theme = stored.prefs.theme;
  config.page_values = {{"__twTheme", theme_word(stored.prefs.theme)}};
  if (adjust) adjust(config);
  gtk_shell::open_windows(*shell, config, app);
  if (auto r = lib::setup_hook(app); !r) {
    std::fprintf(stderr, "tarnwick: setup failed: %s\n", r.error().c_str());
    return 1;
  }
  // The first panes' folders are read while the page loads, their
  // "list_dir_cmd" calls taking them; never before the setup hook.
  auto ahead = std::make_shared<ListingsAhead>();
  app->manage(ahead);
  ahead->start(*app, first);
  gtk_shell::start_dispatch(*shell);
  int status = gtk_shell::run_loop(*shell);
  // Tasks, checks and downloads still running end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tw::app_start
