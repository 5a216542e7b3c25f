#include "cli/help.h"

#include "cli/command.h"

namespace tw::cli {

namespace {

// Everything after the usage line, starting with the line feed that ends it.
constexpr std::string_view kBody = R"(

命令:
  list <path>            列目录（含大小/修改时间）
    --all                 含隐藏/系统文件
    --sort <name|size|mtime|type>  排序键（默认 name）
    --dir <asc|desc>      排序方向（默认 asc）
    --limit <n>           最多显示 n 条
  copy <src> <dest_dir>   复制文件/目录到目标目录
  move <src> <dest_dir>   移动文件/目录到目标目录
    --overwrite (-y)      目标同名时覆盖（默认拒绝）
  rename --batch <plan>  批量重命名（计划 JSON：dir/items/rules，与 GUI 同一规则引擎）
    --dry-run (-n)        只预览不执行（逐条 old → new + 状态）
  remote add <name> <host>  新增 SFTP 连接
    --port <n>            端口（默认 22）
    --user <u>            用户名
    --auth <password|key> 认证方式（默认 password）
    --key <path>          私钥路径（auth=key 必填）
    --password <pw>       保存密码到系统凭据管理器
  remote list              列出连接
  remote show <name>       连接详情
  remote update <name>     更新连接（--rename/--host/--port/--user/--auth/--key/--password/--clear-password）
  remote remove <name>     删除连接（含已存密码）
  remote test <name>       测试连接（--password 覆盖一次）
  remote ls <name> [path]  列远端目录（--all/--sort/--dir/--limit）
  remote download <name> <remote> <local_dir> [--overwrite]
  remote upload <local> <name> <remote_dir> [--overwrite]
  sync <left> <right>     文件夹同步（单向增量；与 GUI 同一引擎）
    --direction (-d) <ltr|rtl|both>  方向（默认 ltr；both=双向合并新者胜）
    --delete              单向时删除目标独有（镜像；默认保留）
    --dry-run (-n)        只预览不执行（逐条 action + 相对路径）
  shelf add <path>...      加入暂存架（去重，上限 500）
  shelf list               列出暂存架
  shelf remove <path>...   从暂存架移除
  shelf clear              清空暂存架
  shelf copy <dest_dir>    整架复制到目标目录 [--overwrite]
  shelf move <dest_dir>    整架移动到目标目录（成功项自动出架）[--overwrite]
  ql list                  列出快捷启动项（内置+自定义,含可用性）
  ql open <id> <path>      用启动项打开路径（{dir}/{path} 占位符解析）
  ql add <id> <name> <program> [--arg <a>]... [--scope dir|file|both]
  ql update <id> <name> <program> [--arg <a>]... [--scope dir|file|both]
  ql remove <id>           删除自定义启动项
  ql enable|disable <id>   启用/禁用启动项（内置+自定义）
  template list            列出文件模板（首次自动落出厂模板）
  template new <dir> <name> 从模板在目录新建文件（自动去重命名）
  color list               列出着色规则（按优先级）
  color add <id> <ext|hidden|readonly|path> <value> <color>
  color update <id> <kind> <value> <color>
  color remove <id>        删除着色规则
  color move <id> <up|down> 调整规则优先级
  shortcut list            列出可自定义快捷键及当前绑定
  shortcut set <action> <combo>  设置覆盖（如 shortcut set rename Ctrl+Shift+R）
  shortcut clear <action>  恢复默认
  group list               列出侧栏自定义分组及条目
  group add <name>         新建分组
  group rename <id> <name> 重命名分组
  group remove <id>        删除分组（条目级联移除）
  group item-add <id> <path>    条目入组
  group item-remove <id> <path> 条目出组
  folderview list          列出按文件夹记忆的视图覆盖
  folderview set <path>    设置覆盖（--view details|icons|columns --sort name|size|mtime|type
    --dir asc|desc --group none|kind|date|ext 任选）
  folderview clear <path>  清除覆盖（恢复全局默认）
  preset list              列出视图预设
  preset add <name>        新建预设（--view/--sort/--dir/--group/--columns size,mtime,...）
  preset rename <id> <name> 重命名预设
  preset remove <id>       删除预设
  open <path>              用系统默认程序打开（--reveal 在资源管理器中显示）
  trash <path>             删除到回收站
  search <dir> <query>     递归搜索子树（--all 含隐藏；--limit n 默认 500）
  preview <path>           读文本文件头部（二进制文件只报类型）
  rename one <dir> <old> <new>  单条重命名（同目录;--batch 走批量引擎）
  fav list                 列出收藏
  fav add|remove <path>    收藏/取消收藏
  drives                   列出本地驱动器
  log [n]                  查看应用状态台账（默认 20 条）
  help                    显示帮助
  version                 显示版本)";

}  // namespace

std::string help_text(std::string_view version) {
  std::string t;
  t.append(kProgram).append(" v").append(version);
  t.append(" — Windows 多窗格文件管理器（GUI 能力全覆盖 CLI）\n\n");
  t.append("用法: ").append(kProgram).append(" <command> [options]");
  t.append(kBody);
  return t;
}

}  // namespace tw::cli
