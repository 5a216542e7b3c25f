// The runner of each command family. Families that store or read the
// user's records get the console's store, opened before anything else.
#pragma once

#include "cli/command.h"
#include "cli/output.h"
#include "cli/run.h"
#include "files/cmd_error.h"
#include "support/try.h"

namespace tw::cli {

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A library result with its error turned into the console's error form:
// "[code] code: message" for the store's errors, "[io] message" for the
// store operations that fail with a plain message, "[code] message" for a
// command error.
template <class T>
std::expected<T, std::string> store_result(std::expected<T, state::ShelfError> r) {
  return map_error(std::move(r), [](const state::ShelfError& e) { return store_error_text(e); });
}
template <class T>
std::expected<T, std::string> plain_result(std::expected<T, std::string> r) {
  return map_error(std::move(r), [](const std::string& m) { return plain_error_text(m); });
}
template <class T>
std::expected<T, std::string> op_result(std::expected<T, CmdError> r) {
  return map_error(std::move(r), [](const CmdError& e) { return op_error_text(e); });
}

// Local file commands.
RunResult run_list(const List& c);
RunResult run_transfer(const Transfer& c);
RunResult run_path(const PathCmd& c);

// Many entries at once.
RunResult run_rename_batch(const RenameBatch& c);
RunResult run_sync(const Sync& c);

// Saved connections; opens the store itself.
RunResult run_remote(const Remote& c);

// Stored records.
RunResult run_shelf(const StateStore& store, const Shelf& c);
RunResult run_ql(const StateStore& store, const Ql& c);
RunResult run_template(const StateStore& store, const Template& c);
RunResult run_color(const StateStore& store, const Color& c);
RunResult run_shortcut(const StateStore& store, const Shortcut& c);
RunResult run_group(const StateStore& store, const Group& c);
RunResult run_folderview(const StateStore& store, const FolderViewCmd& c);
RunResult run_preset(const StateStore& store, const Preset& c);
RunResult run_fav(const StateStore& store, const Fav& c);

}  // namespace tw::cli
