// Moving entries to the freedesktop trash (GIO). Never falls back to
// deleting: a refusal is reported.
#pragma once

#include <expected>
#include <string>

namespace tw::trash {

struct TrashError {
  int err = 0;          // errno-like number when GIO gives one (0 otherwise)
  std::string message;  // GIO's text
};

// Moves the entry at `path` (not following a final link) to the trash of
// its volume ($XDG_DATA_HOME/Trash on the home volume).
std::expected<void, TrashError> move_to_trash(const std::string& path);

}  // namespace tw::trash
