// Copying and moving one local file or folder tree into a local folder:
// the shared precondition check, the two operations and the recursive
// folder copy under them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "files/fscore.h"
#include "support/os.h"

namespace tw::fscore {

// What a transfer works on once its preconditions hold.
struct TransferPaths {
  std::string source;  // canonical; with LinkSource::Itself a link is the link, in its canonical folder
  std::string dest;    // the destination folder joined with the source's name
  std::string dest_display;
  bool operator==(const TransferPaths&) const = default;
};

// How a transfer takes a source that is a symbolic link: a copy takes what
// it points to (the canonical source, under its own name), a move the
// link itself.
enum class LinkSource { Target, Itself };

// The preconditions, first failure wins: blank texts, a missing source or
// destination folder, a folder into itself (or into the folder holding it),
// a file onto itself, an existing destination without `overwrite`.
std::expected<TransferPaths, FsError> transfer_check(std::string_view src, std::string_view dest_dir, bool overwrite,
                                                     LinkSource link = LinkSource::Target);

// Copies the canonical source (a link: what it points to) into the folder
// under its own name; returns the destination's display path. Without
// `overwrite` nothing existing is ever replaced, also when it appears while
// the copy runs. Inside a folder a link to a file is copied as that file's
// content under the link's name; a link to a folder or to a special file,
// a dangling link and a special file stop the copy, which keeps what it
// copied before, each file whole.
std::expected<std::string, FsError> copy_path(std::string_view src, std::string_view dest_dir, bool overwrite);

// Moves the source into the folder: one rename within a volume, else a
// copy, after which the source is removed only once the copy is complete
// and on the disk. A link is moved itself, never what it points to, also
// inside a folder moved to another volume.
std::expected<std::string, FsError> move_path(std::string_view src, std::string_view dest_dir, bool overwrite);

// Copies the folder `src` to `dst` (created, with missing parents) as
// `copy_path` copies a folder. With `overwrite` an existing folder is
// merged into and files are replaced; without it any existing entry stops
// the copy with EEXIST. Each folder it makes gets its source folder's
// permission bits and times once its contents are in; a folder merged into
// keeps its own. Returns the count of items passed over without following:
// always 0 here. A failure leaves what was copied so far, but no partial
// file; `created`, when given, receives the path of every entry the copy
// made, parents first.
os::Result<uint64_t> copy_dir_recursive(const std::string& src, const std::string& dst, bool overwrite,
                                        std::vector<std::string>* created = nullptr);

}  // namespace tw::fscore
