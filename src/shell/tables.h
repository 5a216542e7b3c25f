// Long lists of records in the window's replies as tables, which the page's
// bridge turns back into the lists: the keys do not repeat on every row,
// nor the folder in every path.
#pragma once

#include <cstddef>
#include <string_view>

#include "commands/dispatch.h"
#include "support/json_value.h"

namespace tw::tables {

// Writes lists of at least `from` records as tables, and notes a key that
// begins with U+0000, which a table's mark could be taken for.
class TableWriter final : public json::ListWriter {
 public:
  explicit TableWriter(size_t from) : from_(from) {}
  bool write(json::Writer& w, const json::RecordRows& rows) override;
  void key(std::string_view k) override;
  bool wrote_table = false;
  bool marked_key = false;

 private:
  size_t from_;
};

// The reply writer of a transport whose page takes tables: lists of `from`
// records or more as tables, and the whole reply written again without any
// where it holds both a table and a key that could be taken for its mark.
dispatch::ReplyWriter replies(size_t from);

}  // namespace tw::tables
