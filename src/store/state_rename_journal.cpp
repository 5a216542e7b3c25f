/*
 * Pairs a journal folder with a callback that logs recovered batches. Both journal_place, for a
 * batch about to run, and settle_journals, for recovery, build their places through
 * rename_journals.
 */
#include "store/state_rename_journal.h"

#include "store/state.h"

namespace tw {

rename_journal::Place state::rename_journals(std::string journal_dir, std::optional<std::string> state_dir) {
  std::function<void(const std::string&)> record;
  // Without a state folder the callback stays empty; otherwise it owns the path, because it
  // outlives this call.
  if (state_dir)
    record = [dir = std::move(*state_dir)](const std::string& detail) {
      StateStore::make(dir).append_log("files", "renameBatchRecovered", detail);
    };
  return rename_journal::Place{std::move(journal_dir), std::move(record)};
}

std::expected<rename_journal::Place, OpError> state::journal_place(
    const std::expected<std::string, std::string>& journal_dir, std::optional<std::string> state_dir) {
  if (!journal_dir) return std::unexpected(OpError{"cannot write the rename journal: " + journal_dir.error(), "io"});
  return rename_journals(*journal_dir, std::move(state_dir));
}

void state::settle_journals(const std::expected<std::string, std::string>& journal_dir,
                            const std::optional<std::string>& state_dir) {
  // An error in journal_dir only skips this step; the state folder's own journals are still
  // settled.
  if (journal_dir) rename_journal::recover(rename_journals(*journal_dir, state_dir));
  if (state_dir) rename_journal::recover(rename_journals(*state_dir));
}

}  // namespace tw
