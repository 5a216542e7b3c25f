// Batch rename's planning: the folder's names, the check of a new name and
// the plan of a batch with its conflicts.
#include "files/rename_batch.h"

#include <fcntl.h>

#include <algorithm>

#include "files/dir_walk.h"
#include "files/fscore.h"
#include "files/rename_planned.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::rename_batch {

// ---- names ----------------------------------------------------------------------

namespace {

OpError fs_error(const FsError& e) { return OpError{e.text(), std::string(e.code())}; }

bool is_reserved_device(std::string_view name) {
  const std::string_view head = name.substr(0, name.find('.'));
  if (head.size() != 3 && head.size() != 4) return false;
  char low[4];
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    low[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view h(low, head.size());
  if (h == "con" || h == "prn" || h == "aux" || h == "nul") return true;
  return h.size() == 4 && (h.starts_with("com") || h.starts_with("lpt")) && h[3] >= '1' && h[3] <= '9';
}

// The names of the open folder `fd` (which stays open for the caller) as
// text, with their types when `types` is given.
TextList names_at(int fd, std::vector<unsigned char>* types = nullptr) {
  TextList names;
  // A folder's size, where the file system gives one, bounds its names'
  // bytes: room for them at once (space never used is never touched).
  if (auto st = os::fstat(fd); st && st->st_size > 0) {
    const size_t room = std::min<size_t>(static_cast<size_t>(st->st_size), size_t{256} << 20);
    names.reserve(room / 16, room);
    if (types) types->reserve(room / 16);
  }
  dir_walk::DirReader reader(fd);
  while (auto item = reader.next()) {
    // A failed read ends the listing: asking again would fail again, for
    // ever where the failure lasts.
    if (item->failed) break;
    // As on disk: a name that is not UTF-8 must not meet a look-alike.
    names.push_back(item->name);
    if (types) types->push_back(item->type);
  }
  return names;
}

std::expected<os::Fd, OpError> open_folder(const std::string& folder) {
  auto fd = os::open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(io_error(fd.error().err));
  return std::move(*fd);
}

}  // namespace

std::expected<std::vector<std::string>, OpError> list_names(const std::string& folder) {
  auto fd = TRY(open_folder(folder));
  return names_at(fd.get()).strings();
}

bool check_new_name(std::string_view name, bool any_bytes) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  // A byte-level match (\C) can split a character of a name that is text:
  // that is no name to give it.
  if (!any_bytes && !text::valid_utf8(name)) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20) return false;
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|': return false;
      default: break;
    }
  }
  return !is_reserved_device(name);
}

// ---- planning -------------------------------------------------------------------

namespace {

// The lower-cased keys of the names a table look-up has yet to reach.
class LowerRing {
 public:
  std::string_view put(size_t i, std::string_view name) {
    std::string& s = ring_[i % std::size(ring_)];
    s.clear();
    text::append_lower(s, name);
    return s;
  }

 private:
  std::string ring_[TextTable<int>::kAhead];
};

}  // namespace

Planner::Planner(const TextList& names, bool index_now) : names_(names), table_(3 * names.size()) {
  const size_t n = names.size();
  from_.resize(n);
  next_.resize(n);
  flags_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view name = names[i];
    // An item that does not name one entry of the folder takes no part in
    // the sets below (its row is refused whatever its new name), and a
    // name on disk that is not UTF-8 is renamed by its bytes.
    flags_[i] = (os::is_single_component(name) ? kUsable : 0) | (text::valid_utf8(name) ? 0 : kBytes);
  }
  if (index_now) index();
}

void Planner::index() {
  LowerRing low;
  table_.at_all(
      names_.size(),
      // The entry keeps the name of the first item that has it.
      [&](size_t i) { return TextTable<NameInfo>::Key(low.put(i, names_[i]), names_[i]); },
      [&](size_t i, TextTable<NameInfo>::Ref ref) {
        NameInfo& info = table_[ref];
        info.source = 1;
        // The items of one lower-cased name: the first, then the others.
        if (info.first == 0) {
          info.first = static_cast<uint32_t>(i + 1);
        } else {
          next_[i] = next_[info.first - 1];
          next_[info.first - 1] = static_cast<uint32_t>(i + 1);
        }
        from_[i] = ref;
      });
}

void Planner::add_folder(const TextList& names, const std::vector<unsigned char>* types) {
  if (types) types_.assign(names_.size(), kNotListed);
  LowerRing low;
  table_.at_all(
      names.size(), [&](size_t k) { return low.put(k, names[k]); },
      [&](size_t k, TextTable<NameInfo>::Ref ref) {
        NameInfo& info = table_[ref];
        // A name that is no item's stays taken after the batch.
        if (!info.source) {
          info.occupied = 1;
          return;
        }
        if (!types) return;
        // The first item's name is in the entry, at hand; the others (the
        // same name twice, or in another letter case) are rare.
        const std::string_view name = names[k];
        if (table_.extra(ref) == name) types_[info.first - 1] = (*types)[k];
        for (uint32_t j = next_[info.first - 1]; j != 0; j = next_[j - 1])
          if (names_[j - 1] == name) types_[j - 1] = (*types)[k];
      });
}

namespace {
enum : unsigned char { kSame = 4, kCaseOnly = 8, kNameOk = 16 };
}  // namespace

std::expected<void, OpError> Planner::rename(const std::vector<CompiledRule>& rules, const std::vector<char>* is_dir) {
  if (counted_) uncount();
  const size_t n = names_.size();
  to_ = TextList();
  to_.reserve(n, names_.bytes() + names_.bytes() / 2);
  shown_as_text_ = false;
  RuleScratch scratch;
  std::string next;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view from = names_[i];
    TRY(apply_into(rules, from, is_dir && (*is_dir)[i] != 0, i, scratch, next));
    unsigned char& f = flags_[i];
    f &= kUsable | kBytes;
    if (next == from) f |= kSame | kCaseOnly;
    else if ((f & kUsable) && check_new_name(next, f & kBytes)) f |= kNameOk;
    // A name that is text whose new name is not is shown as text (and
    // refused); one that is bytes keeps its new name's bytes (the apply
    // renames to them).
    if (!(f & kBytes) && !text::valid_utf8(next)) shown_as_text_ = true;
    to_.push_back(next);
  }
  return {};
}

std::vector<uint32_t> Planner::changed() const {
  std::vector<uint32_t> out;
  out.reserve(flags_.size());
  for (size_t i = 0; i < flags_.size(); ++i)
    if (!(flags_[i] & kSame)) out.push_back(static_cast<uint32_t>(i));
  return out;
}

bool Planner::all_usable() const {
  if (shown_as_text_) return false;
  for (const unsigned char f : flags_)
    if (!(f & kUsable)) return false;
  return true;
}

void Planner::count_targets() {
  const size_t n = names_.size();
  counted_ = true;
  to_refs_.assign(n, 0);
  // Each changed entry's lower-cased new name, and how many take it; the
  // old name of an entry that keeps it, or only changes its letter case,
  // stays taken. (The flags and new names are only read: another thread
  // may read them.)
  LowerRing low;
  table_.at_all(
      n,
      [&](size_t i) {
        const unsigned char f = flags_[i];
        return (f & kUsable) && !(f & kSame) ? low.put(i, to_[i]) : std::string_view();
      },
      [&](size_t i, TextTable<NameInfo>::Ref ref) {
        const unsigned char f = flags_[i];
        if (!(f & kUsable)) return;
        if (f & kSame) {
          to_refs_[i] = from_[i];
          table_[from_[i]].occupied = 1;
          return;
        }
        to_refs_[i] = ref;
        ++table_[ref].targets;
        if (ref == from_[i]) table_[ref].occupied = 1;
      });
}

void Planner::uncount() {
  // Only the counting marks an item's own name taken: the folder's names
  // mark only names no item has.
  for (size_t i = 0; i < to_refs_.size(); ++i) {
    const TextTable<NameInfo>::Ref ref = to_refs_[i];
    if (ref == 0) continue;
    if (flags_[i] & kSame) {
      table_[from_[i]].occupied = 0;
      continue;
    }
    --table_[ref].targets;
    if (ref == from_[i]) table_[ref].occupied = 0;
  }
  counted_ = false;
}

void Planner::settle() {
  const size_t n = names_.size();
  settled_ = true;
  PlanRows& rows = rows_;
  rows = PlanRows();
  rows.status.resize(n);
  if (!counted_) count_targets();
  const std::vector<TextTable<NameInfo>::Ref>& to = to_refs_;
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && to[i + kAhead]) __builtin_prefetch(&table_[to[i + kAhead]]);
    const unsigned char f = flags_[i];
    const bool case_only = (f & kCaseOnly) || to[i] == from_[i];
    PlanStatus st;
    if (!(f & kUsable)) st = PlanStatus::Invalid;
    else if (f & kSame) st = PlanStatus::Unchanged;
    else if (!(f & kNameOk)) st = PlanStatus::Invalid;
    else if (table_[to[i]].targets > 1) st = PlanStatus::Conflict;
    else if (!case_only && table_[to[i]].occupied) st = PlanStatus::Conflict;
    else st = PlanStatus::Ok;
    switch (st) {
      case PlanStatus::Ok: ++rows.okCount; break;
      case PlanStatus::Unchanged: ++rows.unchangedCount; break;
      case PlanStatus::Conflict: ++rows.conflictCount; break;
      case PlanStatus::Invalid: ++rows.invalidCount; break;
    }
    rows.status[i] = st;
  }
  rows.canApply = rows.conflictCount == 0 && rows.invalidCount == 0 && rows.okCount > 0;
}

PlanRows Planner::finish() {
  if (!settled_) settle();
  if (shown_as_text_) {
    TextList shown;
    shown.reserve(to_.size(), to_.bytes());
    for (size_t i = 0; i < to_.size(); ++i)
      if (!(flags_[i] & kBytes) && !text::valid_utf8(to_[i])) shown.push_back(text::lossy(to_[i]));
      else shown.push_back(to_[i]);
    to_ = std::move(shown);
  }
  rows_.to = std::move(to_);
  return std::move(rows_);
}

namespace {

TextList names_of(const std::vector<BatchItem>& items) {
  size_t bytes = 0;
  for (const BatchItem& item : items) bytes += item.name.size();
  TextList names;
  names.reserve(items.size(), bytes);
  for (const BatchItem& item : items) names.push_back(item.name);
  return names;
}

// The rows of `items` planned against the folder's `existing` names.
std::expected<PlanRows, OpError> plan_rows(const std::vector<BatchItem>& items, const TextList& names,
                                           const std::vector<RenameRule>& rules, const TextList& existing) {
  auto compiled = TRY(compile_rules(rules));
  Planner planner(names);
  planner.add_folder(existing);
  std::vector<char> is_dir(items.size());
  for (size_t i = 0; i < items.size(); ++i) is_dir[i] = items[i].isDir;
  TRY(planner.rename(compiled, &is_dir));
  return planner.finish();
}

// The plan of `items` from their rows; the items' texts move into it.
RenamePlan plan_of(std::vector<BatchItem> items, const PlanRows& rows) {
  RenamePlan plan;
  plan.entries.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    plan.entries.push_back(
        {std::move(items[i].path), std::move(items[i].name), std::string(rows.to[i]), rows.status[i]});
  plan.okCount = rows.okCount;
  plan.unchangedCount = rows.unchangedCount;
  plan.conflictCount = rows.conflictCount;
  plan.invalidCount = rows.invalidCount;
  plan.canApply = rows.canApply;
  return plan;
}

}  // namespace

std::expected<RenamePlan, OpError> plan_items(std::vector<BatchItem> items, const std::vector<RenameRule>& rules,
                                              std::vector<std::string> existing) {
  const TextList names = names_of(items);
  const PlanRows rows = TRY(plan_rows(items, names, rules, TextList(existing)));
  return plan_of(std::move(items), rows);
}

std::expected<Listing, OpError> open_listing(std::string_view dir) {
  auto paths = fscore::normalize_dir(dir);
  if (!paths) return std::unexpected(fs_error(paths.error()));
  auto folder = TRY(open_folder(paths->canonical));
  return Listing{std::move(*paths), std::move(folder), {}, {}};
}

void read_names(Listing& listing) { listing.names = names_at(listing.folder.get(), &listing.types); }

std::expected<Listing, OpError> list_folder(std::string_view dir) {
  Listing listing = TRY(open_listing(dir));
  read_names(listing);
  return listing;
}

std::expected<RenamePlan, OpError> plan_listed(Listing listing, std::vector<BatchItem> items,
                                               const std::vector<RenameRule>& rules) {
  const TextList names = names_of(items);
  const PlanRows rows = TRY(plan_rows(items, names, rules, listing.names));
  return plan_of(std::move(items), rows);
}

std::expected<RenamePlan, OpError> plan_dir(std::string_view dir, std::vector<BatchItem> items,
                                            const std::vector<RenameRule>& rules) {
  return plan_listed(TRY(list_folder(dir)), std::move(items), rules);
}

std::expected<ApplyReport, OpError> apply_listed(Listing listing, std::vector<BatchItem> items,
                                                 const std::vector<RenameRule>& rules,
                                                 const rename_journal::Place* journal_place) {
  const TextList names = names_of(items);
  const PlanRows rows = TRY(plan_rows(items, names, rules, listing.names));
  return apply_rows(listing, names, rows, journal_place);
}

}  // namespace tw::rename_batch
