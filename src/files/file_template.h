// New files from templates: the templates folder beside the state file,
// seeded with three files only when nothing exists at its path, its
// listing, and copies of a template under a name free in the target folder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "files/op_error.h"
#include "support/os.h"
#include "support/record_io.h"

namespace tw {

struct TemplateItem {
  std::string name;
  uint64_t size = 0;
  bool operator==(const TemplateItem&) const = default;
};
TW_JSON_RECORD(TemplateItem, name, size);

struct TemplateList {
  std::string dir;                  // the templates folder
  std::vector<TemplateItem> items;  // sorted by lower-cased name
  bool operator==(const TemplateList&) const = default;
};
TW_JSON_RECORD(TemplateList, dir, items);

}  // namespace tw

namespace tw::file_template {

struct SeedFile {
  std::string_view name;
  std::string_view content;
};
// The files of a fresh templates folder, in writing order.
inline constexpr SeedFile kSeeds[] = {
    {"新建 文本文件.txt", ""},
    {"新建 Markdown.md", "# 标题\n\n"},
    {"新建 CSV.csv", "列1,列2\n值1,值2\n"},
};

// Seeds the folder when nothing at all exists at `dir` (a file included);
// a folder that exists, even empty, is left as it is.
os::Result<void> ensure_templates(const std::string& dir);

// The regular files of the templates folder with valid UTF-8 names.
std::expected<TemplateList, OpError> list_in(const std::string& dir);

// Copies the template `name` into the folder `target` under a name free
// there (letter case ignored); returns `target` joined with that name. The
// file is created exclusively: a name taken meanwhile moves on to the next.
std::expected<std::string, OpError> create_in(const std::string& dir, const std::string& target, std::string_view name);

// `name` when its lower-cased form is not in `taken`, else the first of
// "stem (2).ext", "stem (3).ext", ... that is not.
std::string dedupe_name(const std::unordered_set<std::string>& taken, std::string_view name);

}  // namespace tw::file_template
