// Installing an application archive (a gzip-compressed tar of the
// application folder): extraction into a staging folder beside the install
// folder, refusing every entry that would land outside it, then a swap by
// renames so the install folder is always either the old or the new one.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tw::archive_install {

struct Limits {
  uint64_t max_total_bytes = uint64_t{4} << 30;  // unpacked file data
  uint64_t max_entries = 200000;
};

// Extracts `archive` into the existing folder `dest`. Refuses (and stops at)
// absolute names, ".." components, links that lead out of `dest` (directly
// or through other links), writing through a link, and anything but files,
// folders and links.
// Set-id bits are dropped; owners are not restored.
std::expected<void, std::string> extract(std::string_view archive, const std::string& dest, const Limits& limits = {});

struct InstallOptions {
  // A path relative to the new folder that must be a regular file (the
  // program that restarts); empty skips the check.
  std::string required_file;
  Limits limits;
};

// Replaces `install_dir` with the archive's content. An archive holding a
// single top-level folder installs that folder's content (and no link may
// lead out of that folder); a missing install
// folder is created. On failure the old folder stays in place and no
// staging folder is left behind.
std::expected<void, std::string> install(std::string_view archive, const std::string& install_dir,
                                         const InstallOptions& opts = {});

}  // namespace tw::archive_install
