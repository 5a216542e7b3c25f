// Every console command, one row each, in the order of the usage text. A
// row's usage lines are its lines of the usage text as printed; an
// option's help line is printed under them.
#include "cli/command_table.h"

#include "cli/parse_rows.h"
#include "cli/parse_words.h"
#include "cli/run_families.h"

namespace tw::cli {

namespace {

using namespace words;
using E = Extra;

// The texts are kept as views, not copied, so callers must pass string literals or other storage
// that lives as long as the table.
Row row(std::string_view family, std::vector<std::string_view> words, std::vector<std::string_view> usage, Body body) {
  Row r;
  r.family = family;
  r.words = std::move(words);
  r.usage = std::move(usage);
  r.body = body;
  return r;
}
// An empty family marks a command whose own word comes first, such as `list`, in contrast to
// `remote list`.
Row top(std::vector<std::string_view> words, std::vector<std::string_view> usage, Body body) {
  return row("", std::move(words), std::move(usage), body);
}

// The options that several commands share.
template <class L>
std::vector<Option> listing() {
  // make_rows attaches help lines to these options by index, so a new option belongs at the end;
  // put in front, it would shift each help text onto the wrong option. The template fits a record
  // with members all, sort, dir and limit, which List and RemoteLs have.
  return {flag<&L::all>("--all", "-a"), text<&L::sort>("--sort"), text<&L::dir>("--dir"), count<&L::limit>("--limit")};
}
template <class L>
Option overwrite() {
  return flag<&L::overwrite>("--overwrite", "-y");
}
template <class L>
std::vector<Option> view_options() {
  // Serves members of both kinds: plain texts with defaults in PresetAdd, and optionals in
  // FolderViewSet.
  return {text<&L::view>("--view"), text<&L::sort>("--sort"), text<&L::dir>("--dir"), text<&L::group>("--group")};
}
template <class L>
std::vector<Option> ql_options() {
  // Two member pointers lead to each target, first to entry and then into QlEntry, because QlAdd
  // and QlUpdate hold their fields one level down.
  return {repeated<&L::entry, &QlEntry::args>("--arg"),
          text<&L::entry, &QlEntry::scope>("--scope", "", "dir|file|both")};
}

// Each row joins a reader, which fills the command's record, to the runner that carries it out;
// body_of takes the two in that order. Most readers are `fields`, which lists the members for the
// positional words, and a row with other needs names a function from `rows`.
std::vector<Row> make_rows() {
  auto list_options = listing<List>();
  // Only `list` has help lines for these options. `remote ls` uses the same set without them, as
  // its single usage line names the options already.
  list_options[0] = list_options[0].with_help("--all                 含隐藏/系统文件");
  list_options[1] = list_options[1].with_help("--sort <name|size|mtime|type>  排序键（默认 name）");
  list_options[2] = list_options[2].with_help("--dir <asc|desc>      排序方向（默认 asc）");
  list_options[3] = list_options[3].with_help("--limit <n>           最多显示 n 条");
  auto preset_options = view_options<PresetAdd>();
  // Folder views have no columns setting, so this option is added here and not in view_options.
  preset_options.push_back(text<&PresetAdd::columns>("--columns"));

  std::vector<Row> r;
  r.push_back(top({"list"}, {"list <path>            列目录（含大小/修改时间）"},
                  body_of<&fields<List, &List::path>, &run_list>())
                  .with(std::move(list_options)));
  // Two words share one row, and `worded` also records which was typed: `copy a b` gives action
  // "copy", src "a" and dest "b". The runner has to look at action to know whether to move.
  r.push_back(
      top({"copy", "move"},
          {"copy <src> <dest_dir>   复制文件/目录到目标目录", "move <src> <dest_dir>   移动文件/目录到目标目录"},
          body_of<&worded<Transfer, &Transfer::action, &Transfer::src, &Transfer::dest>, &run_transfer>())
          .with({overwrite<Transfer>().with_help("--overwrite (-y)      目标同名时覆盖（默认拒绝）")}));
  // "rename" is a command here and also a family further down, for `rename one`. A change to
  // either row must leave both forms reachable. The plan comes through --batch rather than as a
  // positional word, hence the separate message for when it is missing.
  r.push_back(top({"rename"}, {"rename --batch <plan>  批量重命名（计划 JSON：dir/items/rules，与 GUI 同一规则引擎）"},
                  body_of<&rows::rename_batch, &run_rename_batch>())
                  .with({text<&RenameBatch::plan>("--batch").with_missing("--batch 需要计划文件路径"),
                         flag<&RenameBatch::dry_run>("--dry-run", "-n")
                             .with_help("--dry-run (-n)        只预览不执行（逐条 old → new + 状态）")}));

  // In --auth the empty second argument fills the place of the short name, as "-d" does for
  // --direction, so that the accepted values can come third. The help lines repeat the defaults of
  // RemoteAdd, port 22 and "password", and must change with them.
  r.push_back(
      row("remote", {"add"}, {"remote add <name> <host>  新增 SFTP 连接"},
          body_of<&fields<RemoteAdd, &RemoteAdd::name, &RemoteAdd::host>, &remote_add>())
          .with(
              {port<&RemoteAdd::port>("--port").with_help("--port <n>            端口（默认 22）"),
               text<&RemoteAdd::user>("--user").with_help("--user <u>            用户名"),
               text<&RemoteAdd::auth>("--auth", "", "password|key")
                   .with_help("--auth <password|key> 认证方式（默认 password）"),
               text<&RemoteAdd::key>("--key").with_help("--key <path>          私钥路径（auth=key 必填）"),
               text<&RemoteAdd::password>("--password").with_help("--password <pw>       保存密码到系统凭据管理器")}));
  // The Extra value sets how the row treats surplus words. Ignored appears only on rows without
  // options, so replace it when giving such a row an option.
  r.push_back(
      row("remote", {"list"}, {"remote list              列出连接"}, body_of<&fields<RemoteList>, &remote_list>())
          .then(E::Ignored));
  r.push_back(row("remote", {"show"}, {"remote show <name>       连接详情"},
                  body_of<&fields<RemoteShow, &RemoteShow::name>, &remote_show>())
                  .then(E::Ignored));
  // The usage line lists the options itself, so none carries a help line. The same `port` helper
  // that fills a plain number for `remote add` fills an optional here, which keeps "not given"
  // apart from a port.
  r.push_back(
      row("remote", {"update"},
          {"remote update <name>     更新连接（--rename/--host/--port/--user/--auth/--key/--password/--clear-password）"},
          body_of<&rows::remote_update, &remote_update>())
          .with({text<&RemoteUpdate::rename>("--rename"), text<&RemoteUpdate::host>("--host"),
                 port<&RemoteUpdate::port>("--port"), text<&RemoteUpdate::user>("--user"),
                 text<&RemoteUpdate::auth>("--auth", "", "password|key"), text<&RemoteUpdate::key>("--key"),
                 text<&RemoteUpdate::password>("--password"),
                 flag<&RemoteUpdate::clear_password>("--clear-password")}));
  // The usage text promises that the saved password goes too, so remote_remove has to keep doing
  // both.
  r.push_back(row("remote", {"remove"}, {"remote remove <name>     删除连接（含已存密码）"},
                  body_of<&fields<RemoteRemove, &RemoteRemove::name>, &remote_remove>())
                  .then(E::Ignored));
  r.push_back(row("remote", {"test"}, {"remote test <name>       测试连接（--password 覆盖一次）"},
                  body_of<&fields<RemoteTest, &RemoteTest::name>, &remote_test>())
                  .with({text<&RemoteTest::password>("--password")}));
  // Has its own reader because the path may be missing: `remote ls box` leaves RemoteLs::path at
  // "/". This is the only row that uses Skipped.
  r.push_back(row("remote", {"ls"}, {"remote ls <name> [path]  列远端目录（--all/--sort/--dir/--limit）"},
                  body_of<&rows::remote_ls, &remote_ls>())
                  .with(listing<RemoteLs>())
                  .then(E::Skipped));
  // The member order must match the usage line. All three are strings, so a swapped pair would
  // still compile and would put the words in the wrong places.
  r.push_back(
      row("remote", {"download"}, {"remote download <name> <remote> <local_dir> [--overwrite]"},
          body_of<
              &fields<RemoteDownload, &RemoteDownload::name, &RemoteDownload::remote_path, &RemoteDownload::local_dir>,
              &remote_download>())
          .with({overwrite<RemoteDownload>()}));
  // The local path comes first here, unlike in download, so the member list cannot be copied from
  // the row above.
  r.push_back(
      row("remote", {"upload"}, {"remote upload <local> <name> <remote_dir> [--overwrite]"},
          body_of<&fields<RemoteUpload, &RemoteUpload::local_path, &RemoteUpload::name, &RemoteUpload::remote_dir>,
                  &remote_upload>())
          .with({overwrite<RemoteUpload>()}));

  // The member behind --delete is called delete_extras because `delete` is a C++ keyword. The
  // short -d means --direction in this row; the --dir option of the listing commands has no short
  // form.
  r.push_back(top({"sync"}, {"sync <left> <right>     文件夹同步（单向增量；与 GUI 同一引擎）"},
                  body_of<&fields<Sync, &Sync::left, &Sync::right>, &run_sync>())
                  .with({text<&Sync::direction>("--direction", "-d", "ltr|rtl|both")
                             .with_help("--direction (-d) <ltr|rtl|both>  方向（默认 ltr；both=双向合并新者胜）"),
                         flag<&Sync::delete_extras>("--delete")
                             .with_help("--delete              单向时删除目标独有（镜像；默认保留）"),
                         flag<&Sync::dry_run>("--dry-run", "-n")
                             .with_help("--dry-run (-n)        只预览不执行（逐条 action + 相对路径）")}));

  // Takes a varying number of paths, while `fields` names a fixed set of members, so this row and
  // `shelf remove` have readers of their own.
  r.push_back(row("shelf", {"add"}, {"shelf add <path>...      加入暂存架（去重，上限 500）"},
                  body_of<&rows::shelf_add, &shelf_add>()));
  r.push_back(
      row("shelf", {"list"}, {"shelf list               列出暂存架"}, body_of<&fields<ShelfList>, &shelf_list>())
          .then(E::Ignored));
  r.push_back(row("shelf", {"remove"}, {"shelf remove <path>...   从暂存架移除"},
                  body_of<&rows::shelf_remove, &shelf_remove>()));
  r.push_back(
      row("shelf", {"clear"}, {"shelf clear              清空暂存架"}, body_of<&fields<ShelfClear>, &shelf_clear>())
          .then(E::Ignored));
  // Each word has its own usage line. --overwrite needs no help line, since both of those lines
  // show it. The text given to lacks() asks for the destination folder.
  r.push_back(row("shelf", {"copy", "move"},
                  {"shelf copy <dest_dir>    整架复制到目标目录 [--overwrite]",
                   "shelf move <dest_dir>    整架移动到目标目录（成功项自动出架）[--overwrite]"},
                  body_of<&worded<ShelfTransfer, &ShelfTransfer::action, &ShelfTransfer::dest>, &shelf_transfer>())
                  .with({overwrite<ShelfTransfer>()})
                  .lacks("需要 <dest_dir>"));

  r.push_back(row("ql", {"list"}, {"ql list                  列出快捷启动项（内置+自定义,含可用性）"},
                  body_of<&fields<QlList>, &ql_list>())
                  .then(E::Ignored));
  // {dir} and {path} are printed literally: they are the placeholders a user may write in a
  // launcher's arguments.
  r.push_back(row("ql", {"open"}, {"ql open <id> <path>      用启动项打开路径（{dir}/{path} 占位符解析）"},
                  body_of<&fields<QlOpen, &QlOpen::id, &QlOpen::path>, &ql_open>())
                  .then(E::Ignored));
  // The positional words end up in QlAdd::entry, one level below the record, so a dedicated reader
  // places them; `ql update` does the same with its own type.
  r.push_back(row("ql", {"add"}, {"ql add <id> <name> <program> [--arg <a>]... [--scope dir|file|both]"},
                  body_of<&rows::ql_add, &ql_add>())
                  .with(ql_options<QlAdd>()));
  r.push_back(row("ql", {"update"}, {"ql update <id> <name> <program> [--arg <a>]... [--scope dir|file|both]"},
                  body_of<&rows::ql_update, &ql_update>())
                  .with(ql_options<QlUpdate>()));
  r.push_back(row("ql", {"remove"}, {"ql remove <id>           删除自定义启动项"},
                  body_of<&fields<QlRemove, &QlRemove::id>, &ql_remove>())
                  .then(E::Ignored));
  // One usage line covers two words, so the lists of words and usage lines need not be equally
  // long.
  r.push_back(row("ql", {"enable", "disable"}, {"ql enable|disable <id>   启用/禁用启动项（内置+自定义）"},
                  body_of<&rows::ql_set_enabled, &ql_set_enabled>()));

  // By its usage text, the first listing also writes out the stock templates, so this command can
  // change the disk.
  r.push_back(row("template", {"list"}, {"template list            列出文件模板（首次自动落出厂模板）"},
                  body_of<&fields<TemplateList>, &template_list>())
                  .then(E::Ignored));
  // The new file's name may differ from the template's, as the usage text promises a fresh name
  // when one is taken.
  r.push_back(row("template", {"new"}, {"template new <dir> <name> 从模板在目录新建文件（自动去重命名）"},
                  body_of<&rows::template_new, &template_new>()));

  r.push_back(row("color", {"list"}, {"color list               列出着色规则（按优先级）"},
                  body_of<&fields<ColorList>, &color_list>())
                  .then(E::Ignored));
  // Like `ql add`, it fills a nested record, here ColorAdd::rule, through its own reader.
  r.push_back(row("color", {"add"}, {"color add <id> <ext|hidden|readonly|path> <value> <color>"},
                  body_of<&rows::color_add, &color_add>()));
  r.push_back(row("color", {"update"}, {"color update <id> <kind> <value> <color>"},
                  body_of<&rows::color_update, &color_update>()));
  r.push_back(row("color", {"remove"}, {"color remove <id>        删除着色规则"},
                  body_of<&fields<ColorRemove, &ColorRemove::id>, &color_remove>())
                  .then(E::Ignored));
  // The second word becomes the bool ColorMove::up, which `fields` does not do for the text
  // members it is given elsewhere.
  r.push_back(
      row("color", {"move"}, {"color move <id> <up|down> 调整规则优先级"}, body_of<&rows::color_move, &color_move>()));

  r.push_back(row("shortcut", {"list"}, {"shortcut list            列出可自定义快捷键及当前绑定"},
                  body_of<&fields<ShortcutList>, &shortcut_list>())
                  .then(E::Ignored));
  r.push_back(row("shortcut", {"set"},
                  {"shortcut set <action> <combo>  设置覆盖（如 shortcut set rename Ctrl+Shift+R）"},
                  body_of<&fields<ShortcutSet, &ShortcutSet::action, &ShortcutSet::combo>, &shortcut_set>())
                  .then(E::Ignored));
  r.push_back(row("shortcut", {"clear"}, {"shortcut clear <action>  恢复默认"},
                  body_of<&fields<ShortcutClear, &ShortcutClear::action>, &shortcut_clear>())
                  .then(E::Ignored));

  r.push_back(row("group", {"list"}, {"group list               列出侧栏自定义分组及条目"},
                  body_of<&fields<GroupList>, &group_list>())
                  .then(E::Ignored));
  r.push_back(row("group", {"add"}, {"group add <name>         新建分组"},
                  body_of<&fields<GroupAdd, &GroupAdd::name>, &group_add>())
                  .then(E::Ignored));
  r.push_back(row("group", {"rename"}, {"group rename <id> <name> 重命名分组"},
                  body_of<&fields<GroupRename, &GroupRename::id, &GroupRename::name>, &group_rename>())
                  .then(E::Ignored));
  // The usage text says that the group's items go with it.
  r.push_back(row("group", {"remove"}, {"group remove <id>        删除分组（条目级联移除）"},
                  body_of<&fields<GroupRemove, &GroupRemove::id>, &group_remove>())
                  .then(E::Ignored));
  // The hyphen keeps this a single word, so the command is still a family followed by one word,
  // like the others in the group family.
  r.push_back(row("group", {"item-add"}, {"group item-add <id> <path>    条目入组"},
                  body_of<&fields<GroupItemAdd, &GroupItemAdd::id, &GroupItemAdd::path>, &group_item_add>())
                  .then(E::Ignored));
  r.push_back(row("group", {"item-remove"}, {"group item-remove <id> <path> 条目出组"},
                  body_of<&fields<GroupItemRemove, &GroupItemRemove::id, &GroupItemRemove::path>, &group_item_remove>())
                  .then(E::Ignored));

  r.push_back(row("folderview", {"list"}, {"folderview list          列出按文件夹记忆的视图覆盖"},
                  body_of<&fields<FolderViewList>, &folderview_list>())
                  .then(E::Ignored));
  // The two strings are one description broken over two printed lines, not two commands. With
  // `folderview set /a --sort size` only sort is filled; view, dir and group stay empty.
  r.push_back(row("folderview", {"set"},
                  {"folderview set <path>    设置覆盖（--view details|icons|columns --sort name|size|mtime|type",
                   "  --dir asc|desc --group none|kind|date|ext 任选）"},
                  body_of<&rows::folderview_set, &folderview_set>())
                  .with(view_options<FolderViewSet>()));
  r.push_back(row("folderview", {"clear"}, {"folderview clear <path>  清除覆盖（恢复全局默认）"},
                  body_of<&fields<FolderViewClear, &FolderViewClear::path>, &folderview_clear>())
                  .then(E::Ignored));

  r.push_back(
      row("preset", {"list"}, {"preset list              列出视图预设"}, body_of<&fields<PresetList>, &preset_list>())
          .then(E::Ignored));
  // The options were collected above and are moved in here, so preset_options must not be used
  // after this row. Whatever is not given comes from PresetAdd: `preset add p --view icons` still
  // sorts by name, ascending, without grouping.
  r.push_back(row("preset", {"add"},
                  {"preset add <name>        新建预设（--view/--sort/--dir/--group/--columns size,mtime,...）"},
                  body_of<&fields<PresetAdd, &PresetAdd::name>, &preset_add>())
                  .with(std::move(preset_options)));
  r.push_back(row("preset", {"rename"}, {"preset rename <id> <name> 重命名预设"},
                  body_of<&fields<PresetRename, &PresetRename::id, &PresetRename::name>, &preset_rename>())
                  .then(E::Ignored));
  r.push_back(row("preset", {"remove"}, {"preset remove <id>       删除预设"},
                  body_of<&fields<PresetRemove, &PresetRemove::id>, &preset_remove>())
                  .then(E::Ignored));

  r.push_back(top({"open"}, {"open <path>              用系统默认程序打开（--reveal 在资源管理器中显示）"},
                  body_of<&fields<Open, &Open::path>, &run_open>())
                  .with({flag<&Open::reveal>("--reveal", "-r")}));
  // Uses UnknownCommand for surplus words, as `preview` and `drives` do, where most rows without
  // options use Ignored. Check this value when copying a row.
  r.push_back(
      top({"trash"}, {"trash <path>             删除到回收站"}, body_of<&fields<Trash, &Trash::path>, &run_trash>())
          .then(E::UnknownCommand));
  // The default of 500 is only text here; Search::limit stays empty without --limit, so the code
  // that applies the default must agree with this line.
  r.push_back(top({"search"}, {"search <dir> <query>     递归搜索子树（--all 含隐藏；--limit n 默认 500）"},
                  body_of<&fields<Search, &Search::dir, &Search::query>, &run_search>())
                  .with({flag<&Search::all>("--all", "-a"), count<&Search::limit>("--limit")}));
  r.push_back(top({"preview"}, {"preview <path>           读文本文件头部（二进制文件只报类型）"},
                  body_of<&fields<Preview, &Preview::path>, &run_preview>())
                  .then(E::UnknownCommand));
  // Here "rename" is the family and "one" the word, which separates this form from `rename
  // --batch` above.
  r.push_back(row("rename", {"one"}, {"rename one <dir> <old> <new>  单条重命名（同目录;--batch 走批量引擎）"},
                  body_of<&rows::rename_one, &run_rename_one>()));

  r.push_back(row("fav", {"list"}, {"fav list                 列出收藏"}, body_of<&fields<FavList>, &fav_list>())
                  .then(E::Ignored));
  // One usage line serves both add and remove.
  r.push_back(row("fav", {"add"}, {"fav add|remove <path>    收藏/取消收藏"},
                  body_of<&fields<FavAdd, &FavAdd::path>, &fav_add>())
                  .then(E::Ignored)
                  .lacks("需要 <path>"));
  // The usage list is empty because the line of `fav add` already covers both; a second one would
  // print twice. The row itself is still needed, as it fills a different record and has another
  // runner.
  r.push_back(row("fav", {"remove"}, {}, body_of<&fields<FavRemove, &FavRemove::path>, &fav_remove>())
                  .then(E::Ignored)
                  .lacks("需要 <path>"));

  r.push_back(top({"drives"}, {"drives                   列出本地驱动器"}, body_of<&fields<Drives>, &run_drives>())
                  .then(E::UnknownCommand));
  // The number is optional, so `log` keeps the 20 from Log::count and `log 50` replaces it.
  r.push_back(
      top({"log"}, {"log [n]                  查看应用状态台账（默认 20 条）"}, body_of<&rows::log, &run_log>()));
  // The dashed spellings are listed as command words, not options, so `--help` in the place of a
  // command leads to the same record as `help`.
  r.push_back(top({"help", "-h", "--help"}, {"help                    显示帮助"}, body_of<&fields<Help>, &run_help>())
                  .then(E::Ignored));
  r.push_back(top({"version", "-V", "--version"}, {"version                 显示版本"},
                  body_of<&fields<Version>, &run_version>())
                  .then(E::Ignored));
  return r;
}

}  // namespace

// The table is built on the first call, which C++ makes thread-safe, and is const from then on.
// Its rows therefore never move, and pointers to them, such as Command::row, stay valid.
const std::vector<Row>& command_rows() {
  static const std::vector<Row> rows = make_rows();
  return rows;
}

}  // namespace tw::cli
