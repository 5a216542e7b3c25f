// The error record of the file operations that are more than one file
// call: batch rename, the templates and the start of a launcher.
#pragma once

#include <expected>
#include <string>

namespace tw {

// "badRule", "badPlan", "invalidName", "notFound", "disabled", "invalidPath",
// "io" or a file error code, with its message.
struct OpError {
  std::string message;
  std::string code;
  bool operator==(const OpError&) const = default;
};

// A failure with `code` and `message`, named in the order they are shown.
inline std::unexpected<OpError> op_fail(std::string code, std::string message) {
  return std::unexpected(OpError{std::move(message), std::move(code)});
}

}  // namespace tw
