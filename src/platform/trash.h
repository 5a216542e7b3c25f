// Moving entries to the freedesktop trash: the record goes to
// `info/NAME.trashinfo` first, then the entry is renamed into `files/NAME`
// of the trash on its own file system, from the descriptor of its folder,
// so a folder swapped for a link after it was opened cannot redirect the
// move. Never falls back to deleting: a refusal is reported and the entry
// stays.
#pragma once

#include <expected>
#include <string>

namespace tw::trash {

struct TrashError {
  int err = 0;          // the errno behind the failure (0 when there is none)
  std::string message;  // the text shown to the user
};

// Moves the entry `name` of the folder open at `parent` (not following a
// final link) to the trash of its file system: the home trash
// ($XDG_DATA_HOME/Trash) when it is on the same one, else the mount's
// `.Trash/$uid` (a sticky folder that is no link) or `.Trash-$uid`.
// `parent_path` is the folder's absolute path, which the record names.
std::expected<void, TrashError> move_to_trash_at(int parent, const std::string &parent_path, const std::string &name);

// The same for a path: its folder is opened (links on the way followed, the
// entry's own not), then the entry is moved from there.
std::expected<void, TrashError> move_to_trash(const std::string &path);

// The record's `Path`: percent-encoded except for ASCII letters, digits,
// "-._~" and "/".
std::string escape_path(std::string_view path);

}  // namespace tw::trash
