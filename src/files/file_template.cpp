/*
 * Seeds a templates folder, lists it and copies a template into a target folder. `list_in` and
 * `create_in` both start with `ensure_templates`, so the first use of either makes the folder. A
 * new file goes from a name check through `dedupe_name` to a staged copy, which gets its name when
 * the batch commits. The set of lower-cased taken names links these steps and grows with each
 * collision.
 */
#include "files/file_template.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/dir_walk.h"
#include "files/fscore.h"
#include "platform/file_batch.h"
#include "platform/file_copy.h"
#include "support/log.h"
#include "support/text.h"

namespace tw::file_template {

namespace {

// Gives up on a target folder that keeps filling up under our hands.
constexpr int kCreateAttempts = 1000;

std::unexpected<OpError> io_error(const os::SysError& e) { return op_fail("io", os::error_text(e)); }

// A plain file name: one component, valid text, not hidden.
bool plain_name(std::string_view n) { return os::is_single_component(n) && text::valid_utf8(n) && !n.starts_with('.'); }

}  // namespace

os::Result<void> ensure_templates(const std::string& dir) {
  // mkdir would see only the part before a NUL and seed another folder.
  if (os::has_nul(dir)) return os::fail("mkdirat", EINVAL);
  // A link is not followed here, so even a dangling one counts as something there and is left
  // alone.
  if (os::lstat(dir)) return {};
  if (auto parent = os::dir_part(dir)) {
    if (auto made = os::mkdirs(*parent); !made) return made;
  }
  if (auto made = os::mkdir_at(AT_FDCWD, dir); !made) {
    // Made by someone else a moment ago: theirs to seed.
    if (made.error().err == EEXIST) return {};
    return made;
  }
  auto folder = file_batch::open_folder(AT_FDCWD, dir, false);
  if (!folder) return std::unexpected(folder.error());
  file_batch::Batch batch;
  // A lambda, so that an early return ends only the seeding and `commit` below still runs; an
  // error from `commit` is reported only when the seeding succeeded.
  auto seeded = [&]() -> os::Result<void> {
    for (const auto& seed : kSeeds) {
      auto file = batch.create(*folder, std::string(seed.name), true, 0666);
      if (!file) return std::unexpected(file.error());
      if (auto w = os::write_all(file->fd(), seed.content); !w) return w;
      batch.add(std::move(*file));
    }
    return {};
  }();
  // The seeds written before a failure stay.
  auto named = batch.commit();
  return seeded ? named : seeded;
}

std::expected<TemplateList, OpError> list_in(const std::string& dir) {
  if (auto ok = ensure_templates(dir); !ok) return io_error(ok.error());
  auto folder = os::open_dir_at(AT_FDCWD, dir, true);
  if (!folder) return io_error(folder.error());
  TemplateList out{text::lossy(dir), {}};
  dir_walk::DirReader reader(folder->get());
  // A failed read ends the folder; what was read is listed.
  while (auto item = reader.next()) {
    if (item->failed) break;
    std::string name(item->name);
    // Links are not followed, so a link to a file is left out of the list.
    auto st = os::stat_at(folder->get(), name, false);
    if (!st || !S_ISREG(st->st_mode) || !text::valid_utf8(name)) continue;
    out.items.push_back(TemplateItem{std::move(name), static_cast<uint64_t>(st->st_size)});
  }
  // Folds each name once instead of in every comparison. Names that fold alike, such as A.txt and
  // a.txt, keep the order in which they were read.
  std::vector<std::pair<std::string, TemplateItem>> keyed;
  keyed.reserve(out.items.size());
  for (auto& it : out.items) keyed.emplace_back(text::to_lower(it.name), std::move(it));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.items.clear();
  for (auto& [key, it] : keyed) out.items.push_back(std::move(it));
  return out;
}

std::expected<std::string, OpError> create_in(const std::string& dir, const std::string& target,
                                              std::string_view name) {
  // Trimmed first, so the check, the lookup and the new file use the same name; as a single
  // component it cannot lead out of `dir`.
  const std::string n(text::trim(name));
  if (!plain_name(n)) return op_fail("invalidName", "bad template name: " + n);
  if (auto ok = ensure_templates(dir); !ok) return io_error(ok.error());

  const std::string source = os::join_path(dir, n);
  auto src_st = os::stat(source);
  if (!src_st || !S_ISREG(src_st->st_mode)) return op_fail("notFound", "template not found: " + n);
  auto target_st = os::stat(target);
  if (!target_st || !S_ISDIR(target_st->st_mode))
    return op_fail(std::string(fscore::classify(ENOENT).code()), "dest dir missing: " + target);

  auto folder = os::open_dir_at(AT_FDCWD, target, true);
  if (!folder) return io_error(folder.error());
  // Holds hidden entries and folders too, but no invalid UTF-8 names and nothing past a failed
  // read. It only proposes a name; the exclusive creation below decides.
  std::unordered_set<std::string> taken;
  dir_walk::DirReader reader(folder->get());
  while (auto item = reader.next()) {
    if (item->failed) break;
    if (text::valid_utf8(item->name)) taken.insert(text::to_lower(item->name));
  }

  auto file = os::open_regular(AT_FDCWD, source, true);
  if (!file) return io_error(file.error());
  auto dest_dir = file_batch::folder(std::move(*folder));
  if (!dest_dir) return io_error(dest_dir.error());
  std::string fresh = dedupe_name(taken, n);
  int attempts = 0;
  // The next free name once `fresh` turned out to be taken.
  auto next = [&]() -> std::optional<std::string> {
    // Collisions at staging and at commit share this count: the 1000th call gives up, so at most
    // 999 replacement names are tried.
    if (++attempts >= kCreateAttempts) return std::nullopt;
    // Without this, `dedupe_name` would return the same name again.
    taken.insert(text::to_lower(fresh));
    fresh = dedupe_name(taken, n);
    return fresh;
  };
  file_batch::Batch batch;
  while (true) {
    log::info("tarnwick::file_template", "template create", {{"template", n}, {"dest", os::join_path(target, fresh)}});
    // Created in the folder read above, never over an entry: a name taken
    // meanwhile gives way to the next one.
    auto staged = file_copy::stage_copy(batch, *file, *dest_dir, fresh, false);
    if (staged) {
      file_batch::Then then;
      // Serves a name lost at commit. It changes `fresh` by reference, so the path returned below
      // carries the name the file ended up with.
      then.next_name = [&]() -> std::optional<std::string> {
        auto other = next();
        if (other)
          log::info("tarnwick::file_template", "template create",
                    {{"template", n}, {"dest", os::join_path(target, *other)}});
        return other;
      };
      batch.add(std::move(*staged), std::move(then));
      if (auto named = batch.commit(); !named) return io_error(named.error());
      return os::join_path(target, fresh);
    }
    // Only a taken name is retried; once the attempts run out, the caller gets the last EEXIST.
    if (staged.error().err != EEXIST || !next()) return io_error(staged.error());
  }
}

std::string dedupe_name(const std::unordered_set<std::string>& taken, std::string_view name) {
  if (!taken.contains(text::to_lower(name))) return std::string(name);
  // With a.txt and a (2).txt taken, a.txt becomes a (3).txt. Only the last dot splits, so a.tar.gz
  // gives a.tar (2).gz, and a leading dot starts no extension: .env gives .env (2).
  size_t dot = name.rfind('.');
  bool has_ext = dot != std::string_view::npos && dot != 0;
  std::string_view stem = has_ext ? name.substr(0, dot) : name;
  std::string_view ext = has_ext ? name.substr(dot + 1) : std::string_view{};
  for (uint32_t n = 2;; ++n) {
    std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")";
    if (has_ext) candidate += "." + std::string(ext);
    if (!taken.contains(text::to_lower(candidate))) return candidate;
  }
}

}  // namespace tw::file_template
