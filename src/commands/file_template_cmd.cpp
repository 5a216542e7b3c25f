/*
 * Both commands look up the templates folder through the app's store on each call, let the file
 * layer list or create there, and convert its failure with `CmdError::of`.
 */
#include "commands/file_template_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::file_template {

std::expected<TemplateList, CmdError> template_list_cmd(const AppHandle& app) {
  return map_error(list_in(commands::store(app).templates_dir()), CmdError::of);
}

std::expected<std::string, CmdError> template_create_cmd(const AppHandle& app, std::string dir, std::string name) {
  return map_error(create_in(commands::store(app).templates_dir(), dir, name), CmdError::of);
}

}  // namespace tw::file_template
