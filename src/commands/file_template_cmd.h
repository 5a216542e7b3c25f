// Command bodies of the templates: "template_list_cmd" and
// "template_create_cmd", on the templates folder of the per-user state
// folder. Their failures become `CmdError` with no warning logged.
#pragma once

#include <expected>
#include <string>

#include "commands/cmd_error.h"
#include "files/file_template.h"
#include "services/app.h"

namespace tw::file_template {

std::expected<TemplateList, CmdError> template_list_cmd(const AppHandle& app);
// Replies with `dir` as received joined with the new file's name.
std::expected<std::string, CmdError> template_create_cmd(const AppHandle& app, std::string dir, std::string name);

}  // namespace tw::file_template
