// The rows' own parsers: each gets the words from its row's word on.
#include <limits>

#include "cli/parse_rows.h"
#include "cli/parse_words.h"
#include "support/try.h"

namespace tw::cli::rows {

using namespace words;

Parsed<RenameBatch> rename_batch(const Row& row, Words w) {
  RenameBatch c;
  const uint64_t seen = TRY(scan_options(row, w, 1, c));
  // Bit 0 is set when the row's first option was read, so "--batch" must stay first in the row.
  // Testing the bit rather than the field tells a missing option from one with an empty value.
  if (!(seen & 1)) return fail("rename 需要 --batch <plan.json>（批量重命名计划文件）");
  return c;
}

// rename one <dir> <old> <new>; later words are ignored.
Parsed<RenameOne> rename_one(const Row&, Words w) {
  if (w.size() < 2) return fail("rename one 需要 <dir>");
  if (w.size() < 3) return fail("rename one 需要 <old>");
  if (w.size() < 4) return fail("rename one 需要 <new>");
  return RenameOne{w[1], w[2], w[3]};
}

// log [n]; later words are ignored.
Parsed<Log> log(const Row&, Words w) {
  Log c;
  // Without a number the count keeps the default of Log; an empty word counts as given and is
  // refused.
  if (w.size() >= 2) {
    auto n = parse_unsigned(w[1], std::numeric_limits<uint64_t>::max());
    if (!n) return fail("log 条数非法: " + w[1]);
    c.count = *n;
  }
  return c;
}

Parsed<RemoteUpdate> remote_update(const Row& row, Words w) {
  RemoteUpdate u = TRY((take<RemoteUpdate, &RemoteUpdate::name>(row, w)));
  // take has already ensured the name is there, so size 2 means nothing follows it.
  if (w.size() == 2) return fail("remote update 至少需要一个补丁选项");
  RemoteUpdate r = TRY(finish(row, w, 2, std::move(u)));
  // Checked after the whole scan, so the conflict is found in whichever order the two options
  // came.
  if (r.clear_password && r.password) return fail("--clear-password 与 --password 互斥");
  return r;
}

// remote ls <name> [path] [options]: a word after the name that does not
// look like a long option is the path, and the scan still reads it.
Parsed<RemoteLs> remote_ls(const Row& row, Words w) {
  RemoteLs ls = TRY((take<RemoteLs, &RemoteLs::name>(row, w)));
  // The scan starts at 2 again, so the path word passes through it as well. The row needs
  // Extra::Skipped for this: under Extra::Unknown a path such as "/tmp" would be refused as an
  // unknown option.
  if (w.size() > 2 && !looks_like_long_option(w[2])) ls.path = w[2];
  return finish(row, w, 2, std::move(ls));
}

namespace {

// Every word after the sub-command is a path; at least one.
template <class L>
Parsed<L> shelf_paths(Words w) {
  const std::string& sub = w[0];
  std::vector<std::string> paths(w.begin() + 1, w.end());
  if (paths.empty()) return fail("shelf " + sub + " 至少需要一个路径");
  // Only a leading "--" is refused; a path such as "-x" is accepted. One bad path fails the whole
  // command before any is used.
  for (const std::string& p : paths)
    if (looks_like_long_option(p)) return fail("shelf " + sub + " 路径不能以 -- 开头: " + p);
  return L{std::move(paths)};
}

// Shared by adding and updating: three positional words fill the entry, and options start at w[4].
// L needs an entry member with id, name and program.
template <class L>
Parsed<L> ql_entry(const Row& row, Words w) {
  if (w.size() < 4) return shortfall(row, w);
  L l;
  l.entry.id = w[1];
  l.entry.name = w[2];
  l.entry.program = w[3];
  return finish(row, w, 4, std::move(l));
}

// Takes four positional words after the row's own and never calls finish, so further words are not
// looked at and the row's options would have no effect.
template <class L>
Parsed<L> color_rule(const Row& row, Words w) {
  if (w.size() < 5) return shortfall(row, w);
  return L{ColorFields{w[1], w[2], w[3], w[4]}};
}

}  // namespace

Parsed<ShelfAdd> shelf_add(const Row&, Words w) { return shelf_paths<ShelfAdd>(w); }
Parsed<ShelfRemove> shelf_remove(const Row&, Words w) { return shelf_paths<ShelfRemove>(w); }
Parsed<QlAdd> ql_add(const Row& row, Words w) { return ql_entry<QlAdd>(row, w); }
Parsed<QlUpdate> ql_update(const Row& row, Words w) { return ql_entry<QlUpdate>(row, w); }

Parsed<QlSetEnabled> ql_set_enabled(const Row& row, Words w) {
  QlSetEnabled c = TRY((take<QlSetEnabled, &QlSetEnabled::id>(row, w)));
  // The row's own word carries the value: "enable" gives true, and any other word the row answers
  // to gives false.
  c.enabled = w[0] == "enable";
  return c;
}

Parsed<TemplateNew> template_new(const Row&, Words w) {
  if (w.size() < 2) return fail("template new 需要 <dir>");
  if (w.size() < 3) return fail("template new 需要 <name>（模板文件名）");
  return TemplateNew{w[1], w[2]};
}

Parsed<ColorAdd> color_add(const Row& row, Words w) { return color_rule<ColorAdd>(row, w); }
Parsed<ColorUpdate> color_update(const Row& row, Words w) { return color_rule<ColorUpdate>(row, w); }

Parsed<ColorMove> color_move(const Row& row, Words w) {
  if (w.size() < 3) return shortfall(row, w);
  // The direction is checked before it becomes a bool; otherwise a mistyped word would silently
  // mean down.
  if (w[2] != "up" && w[2] != "down") return fail("color move 方向仅支持 up|down: " + w[2]);
  return ColorMove{w[1], w[2] == "up"};
}

Parsed<FolderViewSet> folderview_set(const Row& row, Words w) {
  FolderViewSet s = TRY((take<FolderViewSet, &FolderViewSet::path>(row, w)));
  // Catches a path with nothing after it before the options are read, so a command that changes
  // nothing is not built.
  if (w.size() == 2) return fail("folderview set 至少需要一个 --view/--sort/--dir/--group");
  return finish(row, w, 2, std::move(s));
}

}  // namespace tw::cli::rows
