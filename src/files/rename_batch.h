// Batch rename: the rule records and their reader, the rule engine that
// turns a name into its new name (rename_rules.cpp), the plan of a batch
// with its conflict checks (rename_plan.cpp), and the two-stage apply with
// rollback (rename_apply.cpp, its journal in rename_journal.h).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/fscore.h"
#include "files/op_error.h"
#include "support/record_io.h"
#include "support/text_list.h"
#include "support/text_table.h"

namespace re2 {
class RE2;
}

namespace tw::rename_journal {
struct Place;
class Prepared;
class Journal;
}  // namespace tw::rename_journal

namespace tw {

enum class RulePosition { Prefix, Suffix };
enum class CaseMode { Lower, Upper, Capitalize };
enum class RuleScope { Stem, Ext, All };

// The four kinds of rule; the keys of their JSON form are the members' names.
struct ReplaceRule {
  std::string find;
  std::string replacement;
  bool regex = false;
  bool case_sensitive = false;  // also read as "caseSensitive"
  RuleScope scope = RuleScope::Stem;
  bool operator==(const ReplaceRule&) const = default;
};
struct InsertRule {
  RulePosition position = RulePosition::Prefix;
  std::string text;
  bool operator==(const InsertRule&) const = default;
};
struct NumberRule {
  RulePosition position = RulePosition::Prefix;
  uint64_t start = 1;
  uint64_t step = 1;
  uint32_t pad = 0;
  std::string sep;
  bool operator==(const NumberRule&) const = default;
};
struct CaseRule {
  CaseMode mode = CaseMode::Lower;
  RuleScope scope = RuleScope::Stem;
  bool operator==(const CaseRule&) const = default;
};

// One rule, tagged by "kind" in JSON.
struct RenameRule {
  using Replace = ReplaceRule;
  using Insert = InsertRule;
  using Number = NumberRule;
  using Case = CaseRule;
  std::variant<Replace, Insert, Number, Case> rule;
  bool operator==(const RenameRule&) const = default;
};

// One selected entry of a folder: "path" is carried into the plan only,
// "name" is what the rules work on and what is renamed.
struct BatchItem {
  std::string path;
  std::string name;
  bool isDir = false;
  bool operator==(const BatchItem&) const = default;
};

enum class PlanStatus { Ok, Unchanged, Conflict, Invalid };

struct PlanEntry {
  std::string path;
  std::string from;
  std::string to;
  PlanStatus status = PlanStatus::Ok;
  bool operator==(const PlanEntry&) const = default;
};

struct RenamePlan {
  std::vector<PlanEntry> entries;
  uint64_t okCount = 0;
  uint64_t unchangedCount = 0;
  uint64_t conflictCount = 0;
  uint64_t invalidCount = 0;
  bool canApply = false;
  bool operator==(const RenamePlan&) const = default;
};

struct ApplyError {
  std::string from;
  std::string code;
  std::string message;
  bool operator==(const ApplyError&) const = default;
};

struct ApplyReport {
  uint64_t done = 0;
  uint64_t failed = 0;
  std::vector<ApplyError> errors;  // stage 1 in plan order, then stage 2
  bool operator==(const ApplyReport&) const = default;
};

// A rule ready to run: regular expressions built once per planning.
struct ReplacementPiece {  // one part of a prepared replacement
  std::string literal;
  int group = -1;  // >= 0: the text of that group instead of `literal`
};
struct CompiledReplace {
  std::shared_ptr<const re2::RE2> re;
  std::vector<ReplacementPiece> replacement;
  RuleScope scope = RuleScope::Stem;
};
struct CompiledRule {
  using Replace = CompiledReplace;
  using Insert = InsertRule;
  using Number = NumberRule;
  using Case = CaseRule;
  std::variant<Replace, Insert, Number, Case> rule;
};

// JSON forms. Enumerations are written as their text and read as their
// text or their index.
template <class E>
struct EnumCodec {
  static void read(json::Source& s, E& v);
  static void write(json::Writer& w, E v);
};
template <>
struct json::Codec<RulePosition> : EnumCodec<RulePosition> {};
template <>
struct json::Codec<CaseMode> : EnumCodec<CaseMode> {};
template <>
struct json::Codec<RuleScope> : EnumCodec<RuleScope> {};
template <>
struct json::Codec<PlanStatus> : EnumCodec<PlanStatus> {};
// A rule object {"kind": ..., fields} or an array [kind, fields in order].
template <>
struct json::Codec<RenameRule> {
  static void read(json::Source& s, RenameRule& v);
  static void write(json::Writer& w, const RenameRule& v);
};
// Their forms for the command manifest: the texts, and one record a kind.
template <class E>
struct EnumShape {
  static json::Value of(json::Value&);
};
template <>
struct json::Shape<RulePosition> : EnumShape<RulePosition> {};
template <>
struct json::Shape<CaseMode> : EnumShape<CaseMode> {};
template <>
struct json::Shape<RuleScope> : EnumShape<RuleScope> {};
template <>
struct json::Shape<PlanStatus> : EnumShape<PlanStatus> {};
template <>
struct json::Shape<RenameRule> {
  static json::Value of(json::Value&);
};

TW_JSON_RECORD_AS(BatchItem, "BatchItem", json::required("path", &BatchItem::path),
                  json::required("name", &BatchItem::name), json::required("isDir", &BatchItem::isDir));
TW_JSON_RECORD(PlanEntry, path, from, to, status);
TW_JSON_RECORD(RenamePlan, entries, okCount, unchangedCount, conflictCount, invalidCount, canApply);
TW_JSON_RECORD(ApplyError, from, code, message);
TW_JSON_RECORD(ApplyReport, done, failed, errors);

}  // namespace tw

namespace tw::rename_batch {

inline constexpr std::string_view kTarget = "tarnwick::rename_batch";

// Checks and compiles the rules in order; the first unusable one fails
// with "badRule".
std::expected<std::vector<CompiledRule>, OpError> compile_rules(const std::vector<RenameRule>& rules);

// The new name of one entry after every rule; only a number overflow fails.
std::expected<std::string, OpError> apply_compiled(const std::vector<CompiledRule>& rules, std::string_view name,
                                                   bool is_dir, uint64_t batch_index);
// The same into `out`, with buffers kept from one entry to the next.
struct RuleScratch {
  std::string stem, ext, digits;
};
std::expected<void, OpError> apply_into(const std::vector<CompiledRule>& rules, std::string_view name, bool is_dir,
                                        uint64_t batch_index, RuleScratch& scratch, std::string& out);

// Splits a name into stem and extension (a folder has no extension).
std::pair<std::string, std::string> split_name(std::string_view name, bool is_dir);

// Every name of the folder (hidden ones included), as text; "io" when the
// folder cannot be opened.
std::expected<std::vector<std::string>, OpError> list_names(const std::string& folder);

// True when the name is acceptable as a new file name on every platform.
// With `any_bytes`, a name that is not UTF-8 is judged by its bytes (for an
// entry whose old name is not UTF-8 either); otherwise it is refused.
bool check_new_name(std::string_view name, bool any_bytes = false);

// The plan of a batch against the folder's names; linear in items + names.
// The items' texts move into the plan's entries (the names are lower-cased
// in place).
std::expected<RenamePlan, OpError> plan_items(std::vector<BatchItem> items, const std::vector<RenameRule>& rules,
                                              std::vector<std::string> existing);

// Normalises and lists `dir`, then plans.
std::expected<RenamePlan, OpError> plan_dir(std::string_view dir, std::vector<BatchItem> items,
                                            const std::vector<RenameRule>& rules);

// A batch's folder normalised, opened and listed: every name with its type
// as the listing gives it. A caller that must know its items' types before
// it plans (the console program) reads them here, and the plan and the
// apply use the same listing instead of reading the folder again. Kept
// open, so the renames act on the folder that was listed even if its path
// changes meanwhile.
struct Listing {
  fscore::DirPaths dir;
  os::Fd folder;
  TextList names;
  std::vector<unsigned char> types;  // DT_* of each name
};
// Fails as `plan_dir` does before it plans.
std::expected<Listing, OpError> list_folder(std::string_view dir);
// The same in two steps: the folder normalised and opened (no names yet),
// then its names and types read into the listing.
std::expected<Listing, OpError> open_listing(std::string_view dir);
void read_names(Listing& listing);
// `plan_dir` on a listing just made.
std::expected<RenamePlan, OpError> plan_listed(Listing listing, std::vector<BatchItem> items,
                                               const std::vector<RenameRule>& rules);

// A plan's rows without their paths: what an apply needs, and what the
// console program prints.
struct PlanRows {
  TextList to;  // each item's new name, as its plan entry shows it
  std::vector<PlanStatus> status;
  uint64_t okCount = 0;
  uint64_t unchangedCount = 0;
  uint64_t conflictCount = 0;
  uint64_t invalidCount = 0;
  bool canApply = false;
};

// Plans a batch in steps, over names its caller keeps: the items' names,
// then the folder's names (which may tell the items' types) and the new
// names from the items' kinds, in either order, then the rows. Each
// lower-cased name is looked up once in one table; linear in the items
// plus the folder's names.
class Planner {
 public:
  static constexpr unsigned char kNotListed = 0xFF;
  explicit Planner(const TextList& names, bool index_now = true);
  // The items' names into the table, unless the constructor was told to:
  // `rename` may run meanwhile on another thread (the two touch nothing in
  // common), before anything else.
  void index();
  // The folder's names: each that no item has (ignoring case) stays taken.
  // With `types` (the DT_* of each), an item that one of them names exactly
  // takes its type.
  void add_folder(const TextList& names, const std::vector<unsigned char>* types = nullptr);
  // Each item's type from the folder; `kNotListed` where no name was its own.
  const std::vector<unsigned char>& item_types() const { return types_; }
  // The new names by the rules, from each item's kind (`is_dir`, or every
  // item a file without it); the first that cannot be computed fails. May
  // be called again (with other kinds) until `finish`.
  std::expected<void, OpError> rename(const std::vector<CompiledRule>& rules, const std::vector<char>* is_dir);
  // The new names so far, and the items whose name they change: in a plan
  // that can be applied, exactly its "ok" entries.
  const TextList& new_names() const { return to_; }
  std::vector<uint32_t> changed() const;
  // Whether the new names so far leave every item a name to take (none
  // refused for not naming one entry, none shown as other text than it
  // is): else the plan cannot be applied.
  bool all_usable() const;
  // Counts how many changed items take each new name, which `settle` does
  // otherwise: before the folder's names are in, if the caller has them
  // later (a `rename` after it counts again).
  void count_targets();
  // The rows. `settle` computes them, leaving the new names in place (for
  // another thread reading them meanwhile); `finish` hands them over, and
  // the planner is spent.
  void settle();
  PlanRows finish();

 private:
  // What a lower-cased name is to the batch.
  struct NameInfo {
    uint32_t targets : 30 = 0;  // how many changed entries would take it
    uint32_t source : 1 = 0;    // an entry of the batch has it now
    uint32_t occupied : 1 = 0;  // it stays taken after the batch
    uint32_t first = 0;         // 1 + the first item that has it now
  };
  enum Flag : unsigned char { kUsable = 1, kBytes = 2 };
  void uncount();
  const TextList& names_;
  TextTable<NameInfo> table_;
  std::vector<TextTable<NameInfo>::Ref> from_;
  std::vector<uint32_t> next_;  // 1 + the next item with the same lower-cased name
  std::vector<unsigned char> flags_;
  std::vector<unsigned char> types_;
  TextList to_;
  std::vector<TextTable<NameInfo>::Ref> to_refs_;  // each item's new name, once counted
  bool counted_ = false;
  bool shown_as_text_ = false;
  bool settled_ = false;
  PlanRows rows_;
};

// The apply of rows planned from `listing`, with each item's old name in
// `names`: refused unless the rows can be applied, else renamed in two
// stages (journalled in `journal_place`, or in `prepared` when the caller
// made its journal ahead).
std::expected<ApplyReport, OpError> apply_rows(const Listing& listing, const TextList& names, const PlanRows& rows,
                                               const rename_journal::Place* journal_place = nullptr,
                                               rename_journal::Prepared* prepared = nullptr);

// What an apply writes before its first rename: the entries it renames
// (indices, in plan order) with their temporary names and, where it has a
// place, the journal that holds them, written and synced.
struct ApplySteps {
  std::vector<uint32_t> ok;
  TextList temps;
  std::unique_ptr<rename_journal::Journal> journal;
  ApplySteps();
  ApplySteps(ApplySteps&&) noexcept;
  ApplySteps& operator=(ApplySteps&&) noexcept;
  ~ApplySteps();
};
// The entries `ok` with their temporary names (of this process), nothing
// written yet.
ApplySteps temp_steps(const TextList& names, std::vector<uint32_t> ok);
// The steps of entries `ok`, whose new names are `to`; the journal is
// written only with a place (or a journal prepared).
std::expected<ApplySteps, OpError> begin_apply(const Listing& listing, const TextList& names, const TextList& to,
                                               std::vector<uint32_t> ok, const rename_journal::Place* journal_place,
                                               rename_journal::Prepared* prepared);
// The same for steps whose temporary names are made.
std::expected<ApplySteps, OpError> begin_apply(const Listing& listing, const TextList& names, const TextList& to,
                                               ApplySteps steps, const rename_journal::Place* journal_place,
                                               rename_journal::Prepared* prepared);
// The same on a listing opened whose names may not be read yet, with a
// journal prepared: every step is journalled. Valid for the folder's names
// once they are read unless `holds_own_temp_names` finds one.
std::expected<ApplySteps, OpError> begin_apply_unlisted(const Listing& opened, const TextList& names,
                                                        const TextList& to, ApplySteps steps,
                                                        rename_journal::Prepared prepared);
// Whether the folder's names hold a temporary name of this process: an
// entry that is not the batch's, which its journal must leave out.
bool holds_own_temp_names(const Listing& listing);
// The two stages over steps begun: failures of single entries are in the
// report, each rolled back; the journal is removed at the end.
ApplyReport run_apply(const Listing& listing, const TextList& names, const TextList& to, ApplySteps steps);
// The refusal of rows that cannot be applied, if they cannot.
std::optional<OpError> refusal(const PlanRows& rows);

// The longest name a folder entry may have, in bytes.
inline constexpr size_t kMaxNameBytes = 255;

// ".tw-rn-<pid>-<index>-<old name>", the old name cut so that the whole
// stays within `kMaxNameBytes`.
std::string temp_name(long pid, uint64_t index, std::string_view old_name);
// The same, appended to `out`.
void append_temp_name(std::string& out, long pid, uint64_t index, std::string_view old_name);

// Plans anew and, when the plan can be applied, renames every "ok" entry
// through its temporary name. Failures of single entries are in the report;
// no rename ever replaces an existing entry. With a journal place, batches
// an earlier process left unfinished are settled first, and the renames are
// journalled there while they run.
std::expected<ApplyReport, OpError> apply_batch(std::string_view dir, std::vector<BatchItem> items,
                                                const std::vector<RenameRule>& rules,
                                                const rename_journal::Place* journal_place = nullptr);
// `apply_batch` on a listing just made. It settles no earlier batches: a
// caller with a journal place settles them before it lists.
std::expected<ApplyReport, OpError> apply_listed(Listing listing, std::vector<BatchItem> items,
                                                 const std::vector<RenameRule>& rules,
                                                 const rename_journal::Place* journal_place = nullptr);

}  // namespace tw::rename_batch
