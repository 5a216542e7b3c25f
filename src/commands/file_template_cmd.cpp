#include "commands/file_template_cmd.h"

#include "commands/commands.h"

namespace tw::file_template {

std::expected<TemplateList, CmdError> template_list_cmd(const AppHandle& app) {
  return list_in(commands::store(app).templates_dir());
}

std::expected<std::string, CmdError> template_create_cmd(const AppHandle& app, std::string dir, std::string name) {
  return create_in(commands::store(app).templates_dir(), dir, name);
}

}  // namespace tw::file_template
