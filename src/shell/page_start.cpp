/*
 * Turns stored state and the drive list into the folder listings to fetch ahead of the page. Saved
 * pane paths are filtered first, one fallback folder is chosen, and the layout's pane count then
 * decides how many of these are used. Each local path kept gets its sort by matching its
 * normalised ancestors against the folder views. It reads only its arguments and keeps no state
 * between calls.
 */
#include "shell/page_start.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "remote/remote.h"
#include "support/text.h"

namespace tw::page_start {

namespace {

// Not empty, and where drive roots start with "/" no drive-letter path.
bool usable(std::string_view path, bool posix) {
  if (path.empty()) return false;
  const bool letter = path.size() >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                      (path.size() == 2 || path[2] == '\\' || path[2] == '/');
  return !(posix && letter);
}

// An unknown or empty layout counts as two panes.
size_t pane_count(std::string_view layout) {
  return layout == "one" ? 1 : layout == "three" ? 3 : layout == "grid" ? 4 : 2;
}

// The page's comparison form of a folder: white space at the end and
// trailing backslashes removed, lower case.
std::string folder_key(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Steps back over UTF-8 continuation bytes to the character's first byte, so a multi-byte
    // space is removed whole.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    size_t i = start;
    if (!text::is_space(text::next_code_point(text, i))) break;
    end = start;
  }
  text = text.substr(0, end);
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return text::to_lower(text);
}

// The folders whose views apply to a path, nearest first: the folder, then
// each shorter prefix of its backslash-separated parts.
std::vector<std::string> candidate_folders(std::string_view path) {
  std::vector<std::string> out{folder_key(path)};
  // A copy, because the views in `parts` point into it while `out` grows and may move its strings.
  const std::string key = out[0];
  if (key.find('\\') == std::string::npos) return out;
  std::vector<std::string_view> parts;
  for (size_t at = 0; at <= key.size();) {
    size_t next = std::min(key.find('\\', at), key.size());
    if (next > at) parts.push_back(std::string_view(key).substr(at, next - at));
    at = next + 1;
  }
  for (size_t n = parts.size(); n >= 1; --n) {
    std::string prefix;
    for (size_t i = 0; i < n; ++i) prefix += (i ? "\\" : "") + std::string(parts[i]);
    if (prefix != out.back()) out.push_back(std::move(prefix));
  }
  return out;
}

ListingArgs listing_of(const AppState& s, const std::string& path) {
  ListingArgs a{path, s.prefs.showHidden, s.prefs.sortBy.empty() ? "name" : s.prefs.sortBy,
                s.prefs.sortDir.empty() ? "asc" : s.prefs.sortDir};
  // Column and direction settle separately, so a folder setting only the column can take its
  // direction from a parent.
  bool by = false, dir = false;
  for (const std::string& folder : candidate_folders(path)) {
    for (const auto& [key, view] : s.folderViews) {
      if (folder_key(key) != folder) continue;
      if (!by && view.sortBy && !view.sortBy->empty()) a.sortBy = *view.sortBy, by = true;
      if (!dir && view.sortDir && !view.sortDir->empty()) a.sortDir = *view.sortDir, dir = true;
    }
  }
  return a;
}

}  // namespace

std::vector<ListingArgs> first_listings(const AppState& s, const std::vector<DriveInfo>& drives) {
  const bool posix = std::ranges::any_of(drives, [](const DriveInfo& d) { return d.root.starts_with('/'); });
  std::vector<std::string> saved;
  // Skipped paths close the gap: a later saved folder moves up a pane.
  for (const auto& p : s.workspace.panes)
    if (usable(p.path, posix)) saved.push_back(p.path);
  std::string fallback;
  if (!saved.empty()) fallback = saved[0];
  else if (auto r = std::ranges::find_if(s.recents, [&](const RecentItem& i) { return usable(i.path, posix); });
           r != s.recents.end())
    fallback = r->path;
  else if (auto d = std::ranges::find_if(drives, [](const DriveInfo& i) { return i.kind == "fixed"; });
           d != drives.end())
    fallback = d->root;
  else fallback = drives.empty() ? "C:\\" : drives[0].root;

  std::vector<ListingArgs> out;
  const size_t n = pane_count(s.workspace.layout);
  for (size_t i = 0; i < n; ++i) {
    const std::string& path = i < saved.size() ? saved[i] : fallback;
    // Paths compare exactly, so two spellings of one folder give two listings. A grid with saved
    // D:\a and D:\b fills panes three and four with D:\a, leaving two listings.
    if (remote::is_remote(path) || std::ranges::any_of(out, [&](const ListingArgs& a) { return a.path == path; }))
      continue;
    out.push_back(listing_of(s, path));
  }
  return out;
}

}  // namespace tw::page_start
