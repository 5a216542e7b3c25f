// The favourites family: list, add and remove; the store's refusals are
// plain messages.
#include <fmt/format.h>

#include "cli/run_families.h"

namespace tw::cli {

RunResult run_fav(const StateStore& store, const Fav& c) {
  return std::visit(Overloaded{
                        [&](const FavList&) -> RunResult {
                          const AppState s = store.load();
                          if (s.favorites.empty()) out("（无收藏；右键文件或 fav add <path> 加入）");
                          for (const FavItem& f : s.favorites) out(fmt::format("{} {}", pad_right(f.name, 24), f.path));
                          return {};
                        },
                        [&](const FavAdd& a) -> RunResult {
                          const AppState s = TRY(plain_result(state::add_favorite(store, a.path)));
                          out(fmt::format("已收藏（共 {} 项）", s.favorites.size()));
                          return {};
                        },
                        [&](const FavRemove& r) -> RunResult {
                          const AppState s = TRY(plain_result(state::remove_favorite(store, r.path)));
                          out(fmt::format("已取消收藏（剩 {} 项）", s.favorites.size()));
                          return {};
                        },
                    },
                    c.sub);
}

}  // namespace tw::cli
