#include "commands/commands.h"

#include "commands/listings_ahead.h"
#include "support/json_value.h"
#include "support/log.h"
#include "support/os.h"

namespace tw::commands {

StateStore store(const AppHandle& app) {
  auto dir = app->app_data_dir();
  return StateStore::make(dir ? *dir : std::string("."));
}

std::expected<Listing, CmdError> list_dir_cmd(const AppHandle& app, std::string path, bool showHidden,
                                              std::string sortBy, std::string sortDir) {
  // The window's first panes' folders are read while its page loads.
  std::optional<Listing> ahead;
  if (auto reads = app->try_state<ListingsAhead>()) ahead = reads->take({path, showHidden, sortBy, sortDir});
  auto listing = ahead ? std::expected<Listing, FsError>(std::move(*ahead))
                       : fscore::list_dir(path, showHidden, fscore::sort_key(sortBy), sortDir == "desc");
  if (!listing) return std::unexpected(CmdError::from(std::move(listing).error()));
  // The folder is recorded as the most recent one at the main loop's next
  // turn, once the reply has gone: the record is a flushed save of the whole
  // state, and the rows need not wait for it. Commands run in order on the
  // main thread, so the next one already sees it.
  auto record = [weak = std::weak_ptr(app), path = listing->path] {
    auto app = weak.lock();
    if (!app) return;
    if (auto r = state::push_recent(store(app), path); !r)
      log::warn("tarnwick::commands", "push_recent failed", {{"err", r.error()}});
  };
  if (!app->run_on_main(record)) record();
  // A listing read ahead was made in a worker's heap, which keeps its freed
  // space mapped (megabytes for a large folder, and nothing else of the
  // worker's would use it): it goes back once the reply is made.
  if (ahead) (void)app->run_on_main([] { os::trim_heap(); });
  return std::move(*listing);
}

AppState state_get_cmd(const AppHandle& app) { return store(app).load(); }

std::vector<json::Value> state_log_cmd(const AppHandle& app, std::optional<uint64_t> max) {
  return store(app).read_log(max.value_or(200));
}

std::expected<AppState, std::string> state_prefs_cmd(const AppHandle& app, std::optional<std::string> sortBy,
                                                     std::optional<std::string> sortDir, std::optional<bool> showHidden,
                                                     std::optional<std::string> theme, std::optional<std::string> lang,
                                                     std::optional<std::string> viewMode,
                                                     std::optional<std::string> keymap,
                                                     std::optional<std::string> groupBy,
                                                     std::optional<std::vector<std::string>> columns) {
  return state::set_prefs(store(app), std::move(sortBy), std::move(sortDir), showHidden, std::move(theme),
                          std::move(lang), std::move(viewMode), std::move(keymap), std::move(groupBy),
                          std::move(columns));
}

std::expected<AppState, std::string> fav_add_cmd(const AppHandle& app, std::string path) {
  return state::add_favorite(store(app), path);
}

std::expected<AppState, std::string> fav_remove_cmd(const AppHandle& app, std::string path) {
  return state::remove_favorite(store(app), path);
}

std::expected<AppState, std::string> ws_save_cmd(const AppHandle& app, std::string layout,
                                                 std::vector<std::string> panes) {
  return state::save_workspace(store(app), layout, panes);
}

}  // namespace tw::commands
