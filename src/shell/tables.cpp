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

using Kind = json::FieldView::Kind;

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
  std::vector<ptrdiff_t> at(n);
  std::vector<Kind> kinds(n);
  std::vector<const std::string*> first(n);
  for (size_t f = 0; f < n; ++f) {
    at[f] = rows.offset(f);
    kinds[f] = rows.fields[f].kind;
    if (kinds[f] == Kind::Text) first[f] = &json::field_at<std::string>(rows.data, at[f]);
  }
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
  for (Kind kind : kinds) w.raw(kind == Kind::Flag ? "b" : "v");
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
      // A byte at a time, inline: the cells' commas and flags are most of
      // the calls a table makes.
      if (i > 0 || f > 0) w.out += ',';
      switch (kinds[f]) {
        case Kind::Flag: w.out += json::field_at<bool>(row, at[f]) ? '1' : '0'; break;
        case Kind::Signed: w.integer(json::field_at<int64_t>(row, at[f])); break;
        case Kind::Unsigned: w.unsigned_integer(json::field_at<uint64_t>(row, at[f])); break;
        case Kind::Text: {
          const std::string& text = json::field_at<std::string>(row, at[f]);
          if (tails[f] < 0) {
            w.string(text);
            break;
          }
          auto head = head_before(text, &json::field_at<std::string>(row, at[tails[f]]));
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
          break;
        }
        case Kind::Other: rows.fields[f].write(w, row); break;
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
