#include "cli/help.h"

#include "cli/command.h"
#include "cli/command_table.h"

namespace tw::cli {

std::string help_text(std::string_view version) {
  std::string t;
  t.append(kProgram).append(" v").append(version);
  t.append(" — Windows 多窗格文件管理器（GUI 能力全覆盖 CLI）\n\n");
  t.append("用法: ").append(kProgram).append(" <command> [options]\n\n");
  t.append("命令:");
  // Each row's lines, then the lines of its options that have one.
  for (const Row& row : command_rows()) {
    for (std::string_view line : row.usage) t.append("\n  ").append(line);
    for (const Option& o : row.options)
      if (!o.help.empty()) t.append("\n    ").append(o.help);
  }
  return t;
}

}  // namespace tw::cli
