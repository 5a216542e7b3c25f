// The favourites family: list, add and remove; the store's refusals are
// plain messages.
#include <fmt/format.h>

#include "cli/run_families.h"

namespace tw::cli {

// Shows and changes the favourites in the store. Adding and removing use plain_result, not
// store_result, because these store calls fail with a bare string, and both print the count from
// the state the call returned, so no second load is needed.
RunResult fav_list(const StateStore& store, const FavList&) {
  const AppState s = store.load();
  if (s.favorites.empty()) out("（无收藏；右键文件或 fav add <path> 加入）");
  for (const FavItem& f : s.favorites) out(fmt::format("{} {}", pad_right(f.name, 24), f.path));
  return {};
}

RunResult fav_add(const StateStore& store, const FavAdd& c) {
  const AppState s = TRY(plain_result(state::add_favorite(store, c.path)));
  out(fmt::format("已收藏（共 {} 项）", s.favorites.size()));
  return {};
}

RunResult fav_remove(const StateStore& store, const FavRemove& c) {
  const AppState s = TRY(plain_result(state::remove_favorite(store, c.path)));
  out(fmt::format("已取消收藏（剩 {} 项）", s.favorites.size()));
  return {};
}

}  // namespace tw::cli
