/*
 * Turns file-system and remote errors into the code and message a command answers with, leaving
 * one warning per conversion. The header's wrap template logs through the plain function here.
 */
#include "commands/cmd_error.h"

#include "support/log.h"

namespace tw {

CmdError CmdError::from(FsError e) {
  std::string code(e.code());
  std::string text = e.text();
  // Logged first, because the return moves both strings away.
  log::warn("tarnwick::commands", "fs command error", {{"code", code}, {"e", text}});
  return CmdError{std::move(code), std::move(text)};
}

CmdError CmdError::from(RemoteError e) {
  std::string text = e.text();
  log::warn("tarnwick::remote_cmd", "remote command error", {{"code", e.code}, {"e", text}});
  return CmdError{std::move(e.code), std::move(text)};
}

void log_module_error(std::string_view target, std::string_view feature, const std::string& code,
                      const std::string& message) {
  log::warn(target, feature, {{"code", code}, {"message", message}});
}

}  // namespace tw
