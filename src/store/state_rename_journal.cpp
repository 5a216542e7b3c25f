#include "store/state_rename_journal.h"

#include "store/state.h"

namespace tw {

rename_journal::Place state::rename_journals(std::string state_dir) {
  auto record = [state_dir](const std::string& detail) {
    StateStore::make(state_dir).append_log("files", "renameBatchRecovered", detail);
  };
  return rename_journal::Place{std::move(state_dir), std::move(record)};
}

}  // namespace tw
