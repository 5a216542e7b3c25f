// Listing lines of any shape: no crash, no row named "", "." or "..", a
// parsed name always taken from its line, and a line written back from a
// parsed row reads the same (a writer round trip).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/ftp_list.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* type_letter(tw::ftp::EntryType t) {
  return t == tw::ftp::EntryType::Dir ? "d" : t == tw::ftp::EntryType::Link ? "l" : "-";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rows = tw::ftp::read_listing(text);
  size_t n = 0;
  for (auto line : tw::ftp::split_lines(text)) {
    auto row = tw::ftp::read_line(line);
    if (!row) continue;
    ++n;
    check(!row->name.empty() && row->name != "." && row->name != "..");
    check(line.find(row->name) != std::string_view::npos);
    if (!row->parsed) check(row->size == 0);
    if (auto parsed = tw::ftp::parse_line(line)) {
      std::string again = std::string(type_letter(parsed->type)) + "rw-r--r-- 1 o g " + std::to_string(parsed->size) +
                          " Jan 1 2020 " + parsed->name;
      auto back = tw::ftp::parse_line(again);
      check(back.has_value() && back->name == parsed->name && back->size == parsed->size && back->type == parsed->type);
    }
  }
  check(n == rows.size());
  return 0;
}
