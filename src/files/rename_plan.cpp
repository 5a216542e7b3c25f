// Batch rename's planning: the folder's names, the check of a new name and
// the plan of a batch with its conflicts.
#include "files/rename_batch.h"

#include <fcntl.h>

#include "files/dir_walk.h"
#include "files/fscore.h"
#include "files/rename_planned.h"
#include "support/text.h"
#include "support/view_table.h"
#include "support/try.h"

namespace tw::rename_batch {

// ---- names ----------------------------------------------------------------------

namespace {

OpError fs_error(const FsError& e) { return OpError{e.text(), std::string(e.code())}; }

bool is_reserved_device(std::string_view name) {
  std::string head = text::ascii_lower(name.substr(0, name.find('.')));
  if (head == "con" || head == "prn" || head == "aux" || head == "nul") return true;
  return head.size() == 4 && (head.starts_with("com") || head.starts_with("lpt")) && head[3] >= '1' &&
         head[3] <= '9';
}

// The names of the open folder `fd` (which stays open for the caller) as
// text, with their types when `types` is given.
std::vector<std::string> names_at(int fd, std::vector<unsigned char>* types = nullptr) {
  std::vector<std::string> names;
  dir_walk::DirReader reader(fd);
  while (auto item = reader.next()) {
    // A failed read ends the listing: asking again would fail again, for
    // ever where the failure lasts.
    if (item->failed) break;
    // As on disk: a name that is not UTF-8 must not meet a look-alike.
    names.emplace_back(item->name);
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
  return names_at(fd.get());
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
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return false;
      default: break;
    }
  }
  return !is_reserved_device(name);
}

// ---- planning -------------------------------------------------------------------

namespace {

// What a lowered name is to the batch.
struct NameInfo {
  uint32_t targets = 0;   // how many changed entries would take it
  bool source = false;    // an entry of the batch has it now
  bool occupied = false;  // it stays taken after the batch
};

}  // namespace

std::expected<RenamePlan, OpError> plan_items(std::vector<BatchItem> items, const std::vector<RenameRule>& rules,
                                              std::vector<std::string> existing) {
  auto compiled = TRY(compile_rules(rules));
  const size_t n = items.size();
  // One lower-cased copy of each name; the sets below only refer to them
  // (the vectors are sized once, so the references stay put).
  std::vector<std::string> to(n), low_from(n), low_to(n);
  for (size_t i = 0; i < n; ++i) {
    to[i] = TRY(apply_compiled(compiled, items[i].name, items[i].isDir, i));
    low_from[i] = text::to_lower(items[i].name);
    low_to[i] = to[i] == items[i].name ? low_from[i] : text::to_lower(to[i]);
  }
  // An item that does not name one entry of the folder takes no part in
  // the sets: its row is refused whatever its new name.
  std::vector<bool> usable(n), bytes(n);
  for (size_t i = 0; i < n; ++i) {
    usable[i] = os::is_single_component(items[i].name);
    // A name on disk that is not UTF-8 is renamed by its bytes.
    bytes[i] = !text::valid_utf8(items[i].name);
  }

  // What each lowered name is: a source, occupied (by an entry that stays
  // or is not part of the batch), and how many entries it is the target of.
  // Each item's slots are kept: the table never moves them, and a look-up
  // in a large one is a miss in the cache.
  ViewTable<NameInfo> names(2 * n + existing.size());
  std::vector<NameInfo*> from_info(n), to_info(n);
  for (size_t i = 0; i < n; ++i) (from_info[i] = &names.at(low_from[i]))->source = true;
  for (std::string& name : existing) {
    text::lower_in_place(name);
    const NameInfo* e = names.find(name);
    if (!e || !e->source) names.at(name).occupied = true;
  }
  for (size_t i = 0; i < n; ++i)
    if (usable[i] && (to[i] == items[i].name || low_to[i] == low_from[i])) from_info[i]->occupied = true;
  for (size_t i = 0; i < n; ++i)
    if (usable[i] && to[i] != items[i].name) ++(to_info[i] = &names.at(low_to[i]))->targets;

  RenamePlan plan;
  plan.entries.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    PlanStatus st;
    if (!usable[i]) st = PlanStatus::Invalid;
    else if (to[i] == items[i].name) st = PlanStatus::Unchanged;
    else if (!check_new_name(to[i], bytes[i])) st = PlanStatus::Invalid;
    else if (to_info[i]->targets > 1) st = PlanStatus::Conflict;
    else if (low_to[i] != low_from[i] && to_info[i]->occupied) st = PlanStatus::Conflict;
    else st = PlanStatus::Ok;
    switch (st) {
      case PlanStatus::Ok: ++plan.okCount; break;
      case PlanStatus::Unchanged: ++plan.unchangedCount; break;
      case PlanStatus::Conflict: ++plan.conflictCount; break;
      case PlanStatus::Invalid: ++plan.invalidCount; break;
    }
    // A row keeps its new name's bytes where its old name is bytes too (the
    // apply renames to them); a name that is text whose new name is not is
    // shown as text.
    std::string shown = bytes[i] || text::valid_utf8(to[i]) ? std::move(to[i]) : text::lossy(to[i]);
    plan.entries.push_back({std::move(items[i].path), std::move(items[i].name), std::move(shown), st});
  }
  plan.canApply = plan.conflictCount == 0 && plan.invalidCount == 0 && plan.okCount > 0;
  return plan;
}

std::expected<Listing, OpError> list_folder(std::string_view dir) {
  auto paths = fscore::normalize_dir(dir);
  if (!paths) return std::unexpected(fs_error(paths.error()));
  auto folder = TRY(open_folder(paths->canonical));
  Listing listing{std::move(*paths), std::move(folder), {}, {}};
  listing.names = names_at(listing.folder.get(), &listing.types);
  return listing;
}

std::expected<RenamePlan, OpError> plan_listed(Listing listing, std::vector<BatchItem> items,
                                               const std::vector<RenameRule>& rules) {
  return plan_items(std::move(items), rules, std::move(listing.names));
}

std::expected<RenamePlan, OpError> plan_dir(std::string_view dir, std::vector<BatchItem> items,
                                            const std::vector<RenameRule>& rules) {
  return plan_listed(TRY(list_folder(dir)), std::move(items), rules);
}

}  // namespace tw::rename_batch
