// The error at the command boundary: {"code", "message"}.
#pragma once

#include <string>

#include "files/fscore.h"
#include "files/op_error.h"
#include "remote/remote.h"
#include "support/record_io.h"

namespace tw {

struct CmdError {
  std::string code;
  std::string message;

  // Copies the kind's code and text; logs a warning under "tarnwick::commands".
  static CmdError from(FsError e);
  // The remote error's code, its text form as the message; logs a warning
  // under "tarnwick::remote_cmd".
  static CmdError from(RemoteError e);
  // The same code and message with no log record: the template commands
  // and the start of a launcher report their failures this way.
  static CmdError of(OpError e) { return CmdError{std::move(e.code), std::move(e.message)}; }
  // Copies a module error's code and message after one warning record
  // `feature` ("shelf command error") under `target` ("tarnwick::shelf").
  template <class E>
  static CmdError wrap(E e, std::string_view target, std::string_view feature);

  bool operator==(const CmdError&) const = default;
};
TW_JSON_RECORD(CmdError, code, message);

void log_module_error(std::string_view target, std::string_view feature, const std::string& code,
                      const std::string& message);

template <class E>
CmdError CmdError::wrap(E e, std::string_view target, std::string_view feature) {
  log_module_error(target, feature, e.code, e.message);
  return CmdError{std::move(e.code), std::move(e.message)};
}

}  // namespace tw
