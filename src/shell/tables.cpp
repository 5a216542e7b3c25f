#include "shell/tables.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::tables {

namespace {

// What `text` holds before `tail` when it ends with it, cut where the page
// rebuilds the same text from the two: the tail does not begin inside a
// character (with a byte that continues one).
std::optional<std::string_view> head_before(std::string_view text, const std::string* tail) {
  if (!tail || tail->empty() || tail->size() >= text.size() || !text.ends_with(*tail)) return std::nullopt;
  if ((static_cast<unsigned char>(tail->front()) & 0xC0) == 0x80) return std::nullopt;
  return text.substr(0, text.size() - tail->size());
}

// A row's text field `f`, or null for a field of another kind.
const std::string* text_of(const json::RecordRows& rows, size_t f, const void* row) {
  const json::FieldView& field = rows.fields[f];
  return field.kind == json::FieldView::Kind::Text ? &field.text(row) : nullptr;
}

}  // namespace

void TableWriter::key(std::string_view k) {
  if (!k.empty() && k.front() == '\0') marked_key = true;
}

// A list as one table: {"\u0000":"table","n":rows,"keys":[...],"kinds":
// "...","tails":[...],"rows":[cells]}, the cells row after row, one per key.
// Kinds: "b" a flag as 1 or 0, "v" the value as usual. A text whose row's
// other text ends it (a path and its entry's name) is written as that head
// alone: "tails" names, per key, the key whose text ends it (-1: none), and
// its cell is the head, or 0 for the head of the row before, or [text] when
// this row's text does not end with the other.
bool TableWriter::write(json::Writer& w, const json::RecordRows& rows) {
  if (!from_ || rows.size < from_) return false;
  wrote_table = true;
  const size_t n = rows.fields.size();
  std::vector<const std::string*> first(n);
  for (size_t f = 0; f < n; ++f) first[f] = text_of(rows, f, rows.row(0));
  // A text's tail is the first other text of the first row that ends it,
  // kept only when that one ends with none itself: the page has every tail
  // in hand before it joins.
  std::vector<int> ends(n, -1), tails(n, -1);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n && ends[a] < 0; ++b)
      if (a != b && first[a] && head_before(*first[a], first[b])) ends[a] = static_cast<int>(b);
  for (size_t a = 0; a < n; ++a) tails[a] = ends[a] >= 0 && ends[ends[a]] < 0 ? ends[a] : -1;
  w.raw("{\"\\u0000\":\"table\",\"n\":");
  w.unsigned_integer(rows.size);
  w.raw(",\"keys\":[");
  for (size_t f = 0; f < n; ++f) {
    if (f > 0) w.raw(",");
    w.string(rows.fields[f].key);
  }
  w.raw("],\"kinds\":\"");
  for (const auto& field : rows.fields) w.raw(field.kind == json::FieldView::Kind::Flag ? "b" : "v");
  w.raw("\",\"tails\":[");
  for (size_t a = 0; a < n; ++a) {
    if (a > 0) w.raw(",");
    w.integer(tails[a]);
  }
  w.raw("],\"rows\":[");
  std::vector<std::string_view> heads(n);
  for (size_t i = 0; i < rows.size; ++i) {
    const size_t start = w.out.size();
    const void* row = rows.row(i);
    for (size_t f = 0; f < n; ++f) {
      const json::FieldView& field = rows.fields[f];
      if (i > 0 || f > 0) w.raw(",");
      if (field.kind == json::FieldView::Kind::Flag) {
        w.raw(field.flag(row) ? "1" : "0");
      } else if (field.kind == json::FieldView::Kind::Text && tails[f] >= 0) {
        const std::string& text = field.text(row);
        auto head = head_before(text, &rows.fields[tails[f]].text(row));
        if (!head) {
          w.raw("[");
          w.string(text);
          w.raw("]");
        } else if (i > 0 && *head == heads[f]) {
          w.raw("0");
        } else {
          w.string(*head);
          heads[f] = *head;
        }
      } else {
        field.write(w, row);
      }
    }
    // Sized by the second row, the first that can share heads.
    if (i == 1 && rows.size >= json::Writer::kRoomAfter) w.room_for(rows.size - 2, w.out.size() - start + 1);
  }
  w.raw("]}");
  return true;
}

dispatch::ReplyWriter replies(size_t from) {
  return [from](const std::function<void(json::Writer&)>& value) {
    TableWriter tables(from);
    json::Writer w;
    w.lists = &tables;
    value(w);
    // Written again only when a table and a key that looks like its mark meet.
    if (!tables.marked_key || !tables.wrote_table) return dispatch::Reply{true, std::move(w.out), tables.wrote_table};
    json::Writer plain;
    value(plain);
    return dispatch::Reply{true, std::move(plain.out)};
  };
}

}  // namespace tw::tables
