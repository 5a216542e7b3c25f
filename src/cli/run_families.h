// The runners of the console's commands and the error forms they share.
#pragma once

#include "cli/command.h"
#include "cli/output.h"
#include "cli/run.h"
#include "files/op_error.h"
#include "support/try.h"

namespace tw::cli {

// Carries errors from the store and the file layer to the console as text, and declares the
// command runners. A library call returns a std::expected; store_result, plain_result or
// op_result, chosen by its error type, keeps the value and rewrites the error as a string, which
// TRY returns from the runner. Runners that need only a fixed confirmation hand the call's result
// to confirm, which converts and prints in one step. An empty RunResult means success with the
// output already written, while text from fail ends the command as an error.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A library result with its error turned into the console's error form:
// "[code] code: message" for the store's errors, "[io] message" for the
// store operations that fail with a plain message, "[code] message" for a
// file operation's error.
template <class T>
std::expected<T, std::string> store_result(std::expected<T, state::ShelfError> r) {
  // Only the error type changes, so a caller can go on to read the new AppState from the value.
  // The result is moved on, not copied.
  return map_error(std::move(r), [](const state::ShelfError& e) { return store_error_text(e); });
}
template <class T>
std::expected<T, std::string> plain_result(std::expected<T, std::string> r) {
  // The error is a string before and after, so the compiler cannot tell a raw message from a
  // finished one. Apply this once, to the library's own result: a second pass would format the
  // text again.
  return map_error(std::move(r), [](const std::string& m) { return plain_error_text(m); });
}
template <class T>
std::expected<T, std::string> op_result(std::expected<T, OpError> r) {
  // When there is no value to report, the converted result can itself be the runner's answer, as
  // in ql_open.
  return map_error(std::move(r), [](const OpError& e) { return op_error_text(e); });
}

// A store change confirmed by `line` once it has succeeded.
template <class T>
RunResult confirm(std::expected<T, state::ShelfError> r, const std::string& line) {
  // The change has already been attempted by now, since the caller ran it to make the argument. On
  // an error this returns early and the line, built beforehand, is dropped. The value is
  // discarded, so the line can hold only what the caller knew in advance; group_add and preset_add
  // print an id made by the store and therefore read the state themselves.
  TRY(store_result(std::move(r)));
  out(line);
  return {};
}

// The runner of each row, one per command; those given a store run on
// the console's store, opened before anything else.
RunResult run_help(const Help& c);
RunResult run_version(const Version& c);
RunResult run_list(const List& c);
RunResult run_transfer(const Transfer& c);
RunResult run_rename_batch(const RenameBatch& c);
RunResult run_sync(const Sync& c);
RunResult run_open(const Open& c);
RunResult run_trash(const Trash& c);
RunResult run_search(const Search& c);
RunResult run_preview(const Preview& c);
RunResult run_rename_one(const RenameOne& c);
RunResult run_log(const Log& c);
RunResult run_drives(const Drives& c);

// Add, update and remove write the record first and touch the saved password second, so an error
// from the credential store arrives after the record has changed.
RunResult remote_add(const StateStore& store, const RemoteAdd& c);
RunResult remote_list(const StateStore& store, const RemoteList& c);
RunResult remote_show(const StateStore& store, const RemoteShow& c);
RunResult remote_update(const StateStore& store, const RemoteUpdate& c);
RunResult remote_remove(const StateStore& store, const RemoteRemove& c);
// The four commands from here on reach a server. Each looks the record up before starting its
// runtime, so an unknown name fails without a connection.
RunResult remote_test(const StateStore& store, const RemoteTest& c);
RunResult remote_ls(const StateStore& store, const RemoteLs& c);
RunResult remote_download(const StateStore& store, const RemoteDownload& c);
RunResult remote_upload(const StateStore& store, const RemoteUpload& c);

RunResult shelf_add(const StateStore& store, const ShelfAdd& c);
RunResult shelf_list(const StateStore& store, const ShelfList& c);
RunResult shelf_remove(const StateStore& store, const ShelfRemove& c);
RunResult shelf_clear(const StateStore& store, const ShelfClear& c);
// Returns an error as soon as one item has failed, even if the others were transferred, so an
// error here does not mean that nothing changed.
RunResult shelf_transfer(const StateStore& store, const ShelfTransfer& c);

RunResult ql_list(const StateStore& store, const QlList& c);
RunResult ql_open(const StateStore& store, const QlOpen& c);
RunResult ql_add(const StateStore& store, const QlAdd& c);
RunResult ql_update(const StateStore& store, const QlUpdate& c);
RunResult ql_remove(const StateStore& store, const QlRemove& c);
RunResult ql_set_enabled(const StateStore& store, const QlSetEnabled& c);

RunResult template_list(const StateStore& store, const TemplateList& c);
RunResult template_new(const StateStore& store, const TemplateNew& c);

RunResult color_list(const StateStore& store, const ColorList& c);
RunResult color_add(const StateStore& store, const ColorAdd& c);
RunResult color_update(const StateStore& store, const ColorUpdate& c);
RunResult color_remove(const StateStore& store, const ColorRemove& c);
RunResult color_move(const StateStore& store, const ColorMove& c);

RunResult shortcut_list(const StateStore& store, const ShortcutList& c);
RunResult shortcut_set(const StateStore& store, const ShortcutSet& c);
RunResult shortcut_clear(const StateStore& store, const ShortcutClear& c);

RunResult group_list(const StateStore& store, const GroupList& c);
RunResult group_add(const StateStore& store, const GroupAdd& c);
RunResult group_rename(const StateStore& store, const GroupRename& c);
RunResult group_remove(const StateStore& store, const GroupRemove& c);
RunResult group_item_add(const StateStore& store, const GroupItemAdd& c);
RunResult group_item_remove(const StateStore& store, const GroupItemRemove& c);

RunResult folderview_list(const StateStore& store, const FolderViewList& c);
RunResult folderview_set(const StateStore& store, const FolderViewSet& c);
RunResult folderview_clear(const StateStore& store, const FolderViewClear& c);

RunResult preset_list(const StateStore& store, const PresetList& c);
RunResult preset_add(const StateStore& store, const PresetAdd& c);
RunResult preset_rename(const StateStore& store, const PresetRename& c);
RunResult preset_remove(const StateStore& store, const PresetRemove& c);

RunResult fav_list(const StateStore& store, const FavList& c);
RunResult fav_add(const StateStore& store, const FavAdd& c);
RunResult fav_remove(const StateStore& store, const FavRemove& c);

}  // namespace tw::cli
