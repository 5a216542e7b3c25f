// Reading the lines of an FTP folder listing: the Unix long form, the DOS
// form, and a fallback for every other shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::ftp {

enum class EntryType { File, Dir, Link };

// One line the parser could read.
struct ListLine {
  std::string name;
  EntryType type = EntryType::File;
  uint64_t size = 0;
  bool operator==(const ListLine&) const = default;
};

// The Unix long form ("drwxr-xr-x 2 owner group 4096 Jan 1 12:00 name",
// a link's " -> target" cut off) or the DOS form ("01-02-20 03:04PM <DIR>
// name", a size with digits and commas in place of "<DIR>"); none for any
// other shape. The line is taken as given (no trimming).
std::optional<ListLine> parse_line(std::string_view line);

// A row of a listing as the back end reads it.
struct ListRow {
  std::string name;
  bool is_dir = false;  // a link is not a folder, whatever it points to
  uint64_t size = 0;
  // False when the line had no known shape and the row is a guess: its
  // last word as the name, a folder when it begins with "d", size 0.
  bool parsed = true;
  bool operator==(const ListRow&) const = default;
};

// One listing line: white space trimmed at both ends; none for a blank
// line, for "." and "..", and for a fallback line without a word.
std::optional<ListRow> read_line(std::string_view line);

// The lines of a listing text, split at LF (a CR before it dropped).
std::vector<std::string_view> split_lines(std::string_view text);

// Every row of a listing text, in order.
std::vector<ListRow> read_listing(std::string_view text);

}  // namespace tw::ftp
