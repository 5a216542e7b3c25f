// Every command of the windowed application, one row each: the name, where
// it runs, the body and its arguments in order (injected ones included).
#include "commands/color_rule_cmd.h"
#include "commands/commands.h"
#include "commands/dispatch.h"
#include "commands/file_template_cmd.h"
#include "commands/folder_views_cmd.h"
#include "commands/fs_ops_cmd.h"
#include "commands/fs_transfer_cmd.h"
#include "commands/fscore_cmd.h"
#include "commands/quick_launch_cmd.h"
#include "commands/remote_cmd.h"
#include "commands/rename_batch_apply.h"
#include "commands/rename_batch_preview.h"
#include "commands/shelf_cmd.h"
#include "commands/shell_context.h"
#include "commands/shortcuts_cmd.h"
#include "commands/side_groups_cmd.h"
#include "commands/sync.h"
#include "commands/tray_menu_cmd.h"
#include "commands/updater_cmd.h"
#include "commands/view_presets_cmd.h"
#include "commands/watcher_cmd.h"

namespace tw::dispatch {

namespace {
using std::optional;
using std::string;
using std::vector;
using txts = vector<string>;
// Rows marked this way run on the thread that calls run_command, which decodes the arguments, runs
// the body and calls respond before it returns. Calls made one after another from that thread
// therefore finish in that order, and list_dir_cmd relies on this: it puts off saving the recent
// folder to the main loop's next turn and still expects the next command to see it. The price is
// that a slow body holds up the calling thread until it is done. Moving a row to task gives up
// both the order and the thread its body ran on.
constexpr Runs main = Runs::Main;
// For these rows run_command moves the call into a task of the runtime and returns without
// waiting, so the reply comes later, possibly from a worker thread and possibly after the replies
// to newer calls. For example, a remote_list_cmd started before a remote_parent_cmd can be
// answered after it, since the second is a main row. A body listed here may also overlap a main
// row, so it must not count on being alone with the store. The call's text and responder move into
// the task, while the row itself is only referenced.
constexpr Runs task = Runs::Task;
}  // namespace

// Each row ties the name a call uses to a body and the parameters decoded for it. Keys are looked
// up by their text, but the decoded values reach the body by position, so a row must list them in
// the body's parameter order. Swapping oldName and newName in the rename_cmd row would still
// compile, since both are strings, and would exchange the two names. An optional key may be absent
// or null: state_log_cmd without max gets an empty count and asks the log for 200. A required key
// that is absent ends the call before the body runs.
const std::vector<Command>& command_table() {
  // Built on the first call, and only once even if several threads arrive together, because the
  // language guards the initialisation of a function's static. The vector is allocated and never
  // deleted, so no destructor runs at exit and a task still running then keeps a valid row. Rows
  // are referred to by address elsewhere: index() stores a pointer to each, and run_command's task
  // holds a reference. The vector must therefore stay unchanged after this, as adding or removing
  // a row later could move the others and leave those addresses dangling.
  static const auto* table = new std::vector<Command>{
      // State store
      command<&commands::state_get_cmd>("state_get_cmd", main, app),
      command<&commands::state_log_cmd>("state_log_cmd", main, app, key<optional<Count>>("max")),
      command<&commands::state_prefs_cmd>("state_prefs_cmd", main, app, key<optional<string>>("sortBy"),
                                          key<optional<string>>("sortDir"), key<optional<bool>>("showHidden"),
                                          key<optional<string>>("theme"), key<optional<string>>("lang"),
                                          key<optional<string>>("viewMode"), key<optional<string>>("keymap"),
                                          key<optional<string>>("groupBy"), key<optional<txts>>("columns")),
      command<&commands::fav_add_cmd>("fav_add_cmd", main, app, key<string>("path")),
      command<&commands::fav_remove_cmd>("fav_remove_cmd", main, app, key<string>("path")),
      command<&commands::ws_save_cmd>("ws_save_cmd", main, app, key<string>("layout"), key<txts>("panes")),
      command<&shelf::shelf_add_cmd>("shelf_add_cmd", main, app, key<txts>("paths")),
      command<&shelf::shelf_remove_cmd>("shelf_remove_cmd", main, app, key<txts>("paths")),
      command<&shelf::shelf_clear_cmd>("shelf_clear_cmd", main, app),
      command<&side_groups::side_group_add_cmd>("side_group_add_cmd", main, app, key<string>("name")),
      command<&side_groups::side_group_rename_cmd>("side_group_rename_cmd", main, app, key<string>("id"),
                                                   key<string>("name")),
      command<&side_groups::side_group_remove_cmd>("side_group_remove_cmd", main, app, key<string>("id")),
      command<&side_groups::side_group_item_add_cmd>("side_group_item_add_cmd", main, app, key<string>("id"),
                                                     key<string>("path")),
      command<&side_groups::side_group_item_remove_cmd>("side_group_item_remove_cmd", main, app, key<string>("id"),
                                                        key<string>("path")),
      command<&folder_views::folder_view_set_cmd>("folder_view_set_cmd", main, app, key<string>("path"),
                                                  key<FolderViewPatchIn>("patch")),
      command<&folder_views::folder_view_clear_cmd>("folder_view_clear_cmd", main, app, key<string>("path")),
      command<&view_presets::preset_add_cmd>("preset_add_cmd", main, app, key<string>("name"),
                                             key<ViewPresetIn>("preset")),
      command<&view_presets::preset_rename_cmd>("preset_rename_cmd", main, app, key<string>("id"), key<string>("name")),
      command<&view_presets::preset_remove_cmd>("preset_remove_cmd", main, app, key<string>("id")),
      command<&color_rule::color_add_cmd>("color_add_cmd", main, app, key<ColorRuleIn>("rule")),
      command<&color_rule::color_update_cmd>("color_update_cmd", main, app, key<string>("id"),
                                             key<ColorRuleIn>("rule")),
      command<&color_rule::color_remove_cmd>("color_remove_cmd", main, app, key<string>("id")),
      command<&color_rule::color_move_cmd>("color_move_cmd", main, app, key<string>("id"), key<bool>("up")),

      // Local files
      command<&commands::list_dir_cmd>("list_dir_cmd", main, app, key<string>("path"), key<bool>("showHidden"),
                                       key<string>("sortBy"), key<string>("sortDir")),
      command<&fscore::search_cmd>("search_cmd", main, key<string>("path"), key<string>("query"),
                                   key<bool>("showHidden")),
      command<&fscore::list_drives_cmd>("list_drives_cmd", main),
      command<&fscore::parent_dir_cmd>("parent_dir_cmd", main, key<string>("path")),
      command<&fscore::preview_cmd>("preview_cmd", main, key<string>("path")),
      command<&fscore::rename_cmd>("rename_cmd", main, app, key<string>("parentDir"), key<string>("oldName"),
                                   key<string>("newName")),
      command<&fscore::trash_cmd>("trash_cmd", main, app, key<string>("path")),
      command<&fscore::open_path_cmd>("open_path_cmd", main, key<string>("path"), key<bool>("reveal")),
      command<&fscore::open_url_cmd>("open_url_cmd", main, key<string>("url")),
      command<&fs_transfer::fs_transfer>("fs_transfer", main, key<FsTransferArgs>("args")),
      command<&file_template::template_list_cmd>("template_list_cmd", main, app),
      command<&file_template::template_create_cmd>("template_create_cmd", main, app, key<string>("dir"),
                                                   key<string>("name")),
      command<&rename_batch_preview::rename_batch_preview>("rename_batch_preview", main,
                                                           key<RenameBatchPreviewArgs>("args")),
      command<&rename_batch_apply::rename_batch_apply>("rename_batch_apply", main, app,
                                                       key<RenameBatchApplyArgs>("args")),
      command<&sync::sync_preview_cmd>("sync_preview_cmd", main, key<SyncArgs>("args")),
      command<&sync::sync_apply_cmd>("sync_apply_cmd", main, app, key<SyncArgs>("args")),
      command<&quick_launch::quick_launch_detect_cmd>("quick_launch_detect_cmd", main, app),
      command<&quick_launch::quick_launch_add_cmd>("quick_launch_add_cmd", main, app, key<QlEntryIn>("entry")),
      command<&quick_launch::quick_launch_update_cmd>("quick_launch_update_cmd", main, app, key<string>("id"),
                                                      key<QlEntryIn>("entry")),
      command<&quick_launch::quick_launch_remove_cmd>("quick_launch_remove_cmd", main, app, key<string>("id")),
      command<&quick_launch::quick_launch_set_enabled_cmd>("quick_launch_set_enabled_cmd", main, app, key<string>("id"),
                                                           key<bool>("enabled")),
      command<&quick_launch::quick_launch_open_cmd>("quick_launch_open_cmd", main, app, key<string>("path"),
                                                    key<string>("entryId")),

      // Shell
      command<&watcher::watch_sync_cmd>("watch_sync_cmd", main, app, key<txts>("dirs")),
      command<&updater::check_once>("update_check_now", task, app),
      command<&updater::update_state>("update_state", main, app),
      command<&updater::update_version>("update_version", main, app),
      command<&updater::update_download_start>("update_download_start", main, app),
      command<&updater::update_install>("update_install", main, app),
      command<&shortcuts::shortcuts_list_cmd>("shortcuts_list_cmd", main, app),
      command<&shortcuts::shortcuts_set_cmd>("shortcuts_set_cmd", main, app, key<string>("action"),
                                             key<optional<string>>("combo")),
      command<&tray_menu::tray_menu_items>("tray_menu_items", main),
      command<&tray_menu::tray_menu_action>("tray_menu_action", main, app, window, key<string>("action")),
      command<&tray_menu::resize_tray_menu>("resize_tray_menu", main, window, key<double>("width"),
                                            key<double>("height")),
      command<&shell_context::shell_context_cmd>("shell_context_cmd", main, app, key<string>("path"),
                                                 key<string>("submenuLabel"), key<vector<AppAction>>("actions"),
                                                 key<int32_t>("paneId"), key<bool>("background")),

      // Remote file systems
      command<&remote_cmd::remote_conn_list_cmd>("remote_conn_list_cmd", main, app),
      command<&remote_cmd::remote_conn_add_cmd>("remote_conn_add_cmd", task, app, key<RemoteConn>("conn")),
      command<&remote_cmd::remote_conn_update_cmd>("remote_conn_update_cmd", task, app, backends, key<string>("id"),
                                                   key<RemoteConn>("conn")),
      command<&remote_cmd::remote_conn_remove_cmd>("remote_conn_remove_cmd", task, app, backends, key<string>("id")),
      command<&remote_cmd::remote_conn_test_cmd>("remote_conn_test_cmd", task, app, backends, key<string>("name"),
                                                 key<optional<SecretText>>("password")),
      command<&remote_cmd::remote_conn_test_form_cmd>(
          "remote_conn_test_form_cmd", task, backends, key<string>("kind"), key<string>("host"), key<uint16_t>("port"),
          key<string>("username"), key<string>("auth"), key<optional<string>>("keyPath"),
          key<optional<SecretText>>("password")),
      command<&remote_cmd::remote_list_cmd>("remote_list_cmd", task, app, backends, key<string>("uri"),
                                            key<bool>("showHidden"), key<string>("sortBy"), key<string>("sortDir")),
      command<&remote_cmd::remote_open_cmd>("remote_open_cmd", task, app, backends, key<string>("uri")),
      command<&remote_cmd::remote_rename_cmd>("remote_rename_cmd", task, app, backends, key<string>("parentUri"),
                                              key<string>("oldName"), key<string>("newName")),
      command<&remote_cmd::remote_transfer_cmd>("remote_transfer_cmd", task, app, backends, key<string>("src"),
                                                key<string>("destDir"), key<string>("action")),
      command<&remote_cmd::remote_parent_cmd>("remote_parent_cmd", main, key<string>("uri")),
      command<&remote_cmd::remote_password_set_cmd>("remote_password_set_cmd", main, key<string>("connId"),
                                                    key<SecretText>("password")),
      command<&remote_cmd::remote_password_delete_cmd>("remote_password_delete_cmd", main, key<string>("connId")),
  };
  // Hands out the same vector each time, so a row's address taken after one call is still good
  // after the next. A caller that copied the result would hold different rows, whose addresses die
  // with the copy. Row names must be unique: index() fills its map with emplace, which keeps the
  // first entry, so of two rows with one name command_dispatcher would reach just the earlier.
  // Otherwise the order of the rows has no effect on lookup. Names are held as string_view, so
  // their text must outlive the table, as a string literal does.
  return *table;
}

}  // namespace tw::dispatch
