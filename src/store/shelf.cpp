/*
 * Keeps the shelf in the stored state. Probing a path reads the file system and builds an item;
 * adding takes ready items and does not look at the disk. Adding and removing compare paths by
 * path key, each through a set of keys built once per call. Probe and add failures carry a code
 * for the caller, remove and clear failures only a message.
 */
#include "store/shelf.h"

#include <sys/stat.h>

#include <set>

#include "files/fscore.h"
#include "remote/remote.h"
#include "store/state_ops.h"
#include "support/os.h"
#include "support/text.h"

namespace tw {

namespace {
using state::ops::Change;
using state::ops::keep_message;
using state::ops::MsgChange;
using state::ops::save_failed;
}  // namespace

namespace state {

std::expected<ShelfItem, ShelfError> probe_shelf_item(std::string_view path) {
  std::string cut(fscore::exact_or_trimmed(path));
  if (cut.empty()) return std::unexpected(ShelfError{"empty shelf path", "invalidPath"});
  if (remote::is_remote(cut))
    return std::unexpected(ShelfError{"remote path not supported in shelf (v1): " + cut, "unsupported"});
  auto st = os::stat(cut);
  if (!st) {
    FsError e = fscore::classify(st.error());
    return std::unexpected(ShelfError{e.text(), std::string(e.code())});
  }
  // Taken before `cut` is moved from in the return below. Only backslashes cut a name, so
  // "/srv/data" is kept in full as its own name.
  std::string name = display_name(cut);
  return ShelfItem{std::move(cut), std::move(name), S_ISDIR(st->st_mode), now_ms()};
}

}  // namespace state

std::expected<AppState, state::ShelfError> state::shelf_add(const StateStore& store,
                                                            const std::vector<ShelfItem>& items) {
  return store.cycle<state::ShelfError>(
      [&](AppState& s) -> Change {
        std::set<std::string> keys;
        for (const auto& it : s.shelf) keys.insert(path_key(it.path));
        for (const auto& item : items) {
          if (text::trim(item.path).empty())
            return std::unexpected(state::ShelfError{"empty shelf path", "invalidPath"});
          // The insert both tests and records the key: with "C:\a" shelved, adding "c:\A\" and
          // then "C:\b" twice appends one item.
          if (!keys.insert(path_key(item.path)).second) continue;  // already shelved, maybe earlier in this call
          // Tested after the duplicates, so a call with only shelved paths succeeds on a full
          // shelf.
          if (s.shelf.size() >= state::SHELF_CAP)
            return std::unexpected(
                state::ShelfError{"shelf cap " + std::to_string(state::SHELF_CAP) + " reached", "shelfFull"});
          s.shelf.push_back(item);
        }
        return LogEntry{"shelf", "add", std::to_string(s.shelf.size())};
      },
      save_failed);
}

std::expected<AppState, std::string> state::shelf_remove(const StateStore& store,
                                                         const std::vector<std::string>& paths) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        std::set<std::string> keys;
        for (const auto& p : paths) keys.insert(path_key(p));
        // Only keys are compared, so an item whose file is gone from disk can still be removed.
        std::erase_if(s.shelf, [&](const ShelfItem& it) { return keys.contains(path_key(it.path)); });
        return LogEntry{"shelf", "remove", std::to_string(s.shelf.size())};
      },
      keep_message);
}

std::expected<AppState, std::string> state::shelf_clear(const StateStore& store) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        s.shelf.clear();
        return LogEntry{"shelf", "clear", ""};
      },
      keep_message);
}

}  // namespace tw
