/*
 * Unpacks a gzip-compressed tar held in memory and puts its content in place of an installed
 * folder. An install extracts into a hidden folder beside the target, checks the result there, and
 * only then swaps folders by renaming, so a refused archive leaves the installed folder as it was.
 * Entry names are split into components and rebuilt below the destination. Symbolic links are
 * checked during extraction against those seen so far, then again as they lie on disk. Failures
 * travel up as message texts, and the install step removes the staging folder on the way out.
 */
#include "platform/update/archive_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "support/os.h"

namespace tw::archive_install {

namespace {

namespace fs = std::filesystem;

// Read and write handles have different free calls, hence two deleters; `unique_ptr` skips them
// for a null handle.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing also closes a disk writer that an early return left open.
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The text belongs to the handle, so it is copied before the handle can be freed. The fallback
// covers a failure for which libarchive holds no text.
std::string archive_text(archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e && *e ? std::string(e) : std::string(fallback);
}

// The entry name's components without "." and empty ones; none when the
// name is absolute or climbs with "..".
std::optional<std::vector<std::string>> components(std::string_view name) {
  // "./a//b/" gives {a, b}, and "./" gives an empty list, which callers must tell apart from none.
  // "a/../b" is refused although it would stay inside: no ".." is accepted in a name.
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= name.size()) {
    size_t slash = name.find('/', i);
    std::string_view c = name.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (c == "..") return std::nullopt;
    if (!c.empty() && c != ".") out.emplace_back(c);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

// Gives each path a single spelling, so "./a//b" and "a/b" share the key "a/b" in `Links`.
std::string join(const std::vector<std::string>& cs) {
  std::string out;
  for (const auto& c : cs) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

// The links below a root: each one's path (components joined by "/") and
// its target text.
using Links = std::unordered_map<std::string, std::string>;

// The kernel gives up on a path after this many links; so do we.
constexpr int kMaxLinkHops = 40;

// Puts the components of `text` in front of `todo` (or after it, `last`).
void push_components(std::deque<std::string>& todo, std::string_view text, bool last = false) {
  // Unlike `components`, this keeps "..", because only the walk knows which folder it climbs from.
  // Inserting the parts as one range keeps their order: "../b" before {c} gives {.., b, c}.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t slash = text.find('/', i);
    std::string_view c = text.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!c.empty() && c != ".") parts.emplace_back(c);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  todo.insert(last ? todo.end() : todo.begin(), parts.begin(), parts.end());
}

// Whether the link at `at` (its components) pointing to `target` resolves
// inside the root, following the links in `links` as the system would
// (a link's target replaces it, ".." climbs from where the path really is).
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target, const Links& links) {
  // `at` must not be empty, since its last component is dropped below. An absolute target would
  // start from the system's root instead of ours.
  if (target.empty() || target.starts_with('/')) return false;
  std::deque<std::string> todo(at.begin(), at.end() - 1);  // the link's own folder
  push_components(todo, target, true);
  // Walked from the root, so that links in the link's own folder path count too.
  std::vector<std::string> cur;
  // `cur` is the real folder reached so far. With a link "a" to "d/e", the path "a/../x" goes to
  // d/e, climbs to d and ends at d/x; cancelling "a/.." as text would wrongly give x.
  std::string key;
  int hops = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == "..") {
      if (cur.empty()) return false;
      cur.pop_back();
      continue;
    }
    cur.push_back(std::move(c));
    key = join(cur);
    auto it = links.find(key);
    // A component that is no known link counts as a plain one even if nothing exists there, so a
    // dangling link passes as long as it stays inside.
    if (it == links.end()) continue;
    // The hop count also ends cycles: a link to itself is refused when it would be followed for
    // the 41st time.
    if (++hops > kMaxLinkHops || it->second.empty() || it->second.starts_with('/')) return false;
    // The target is relative to the folder holding the link, so the link's own name goes first.
    cur.pop_back();
    push_components(todo, it->second);
  }
  return true;
}

// Every link below `root` as it is on disk, each checked against all the
// others: a link made later can change where an earlier one leads.
// Messages name each link with `prefix` before its path below `root`.
std::expected<void, std::string> links_stay_inside(const std::string& root, std::string_view prefix = {}) {
  Links links;
  std::error_code ec;
  // By default the iterator does not descend through links to folders, so the walk stays below
  // `root` and reports such a link as an entry itself.
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::string rel = it->path().lexically_relative(root).string();
    auto target = os::readlink_at(AT_FDCWD, it->path().string());
    if (!target) return std::unexpected("cannot read link `" + rel + "`: " + os::error_text(target.error()));
    links.emplace(std::move(rel), std::move(*target));
  }
  if (ec) return std::unexpected("cannot read the extracted folder: " + ec.message());
  for (const auto& [at, target] : links) {
    auto cs = components(at);
    if (!cs || cs->empty() || !link_stays_inside(*cs, target, links))
      return std::unexpected("archive entry `" + std::string(prefix) + at + "` links outside the install folder");
  }
  return {};
}

// `total` runs on across entries, so the limit covers the whole archive. It counts the bytes
// really delivered, whatever the headers announce, and is tested before each block is written.
std::expected<void, std::string> copy_data(archive* in, archive* out, uint64_t& total, const Limits& limits) {
  const void* buf = nullptr;
  size_t len = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &buf, &len, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return std::unexpected(archive_text(in, "cannot read archive data"));
    total += len;
    if (total > limits.max_total_bytes) return std::unexpected("archive content is too large");
    if (archive_write_data_block(out, buf, len, offset) < ARCHIVE_WARN)
      return std::unexpected(archive_text(out, "cannot write extracted file"));
  }
}

// A missing path is no error, and a link is removed without touching its target. Other failures
// are ignored here; a staging folder that could not be removed makes the later mkdir fail.
void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A dangling link counts as existing, so `install` stops when it cannot resolve it instead of
// creating something there.
bool exists_nofollow(const std::string& path) { return os::lstat(path).has_value(); }

std::expected<std::string, std::string> real_path(const std::string& path) {
  auto real = os::realpath(path);
  if (!real) return std::unexpected(path + ": " + os::error_text(real.error()));
  return std::move(*real);
}

}  // namespace

// `dest` must already exist. On failure the part already extracted stays there for the caller to
// remove.
std::expected<void, std::string> extract(std::string_view data, const std::string& dest, const Limits& limits) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected("out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // The names are checked here before the root is put in front of them, so
  // the absolute-path rule applies to the archive's own names; libarchive
  // still refuses ".." and writing through links in the final paths.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK)
    return std::unexpected(archive_text(in.get(), "not a gzip-compressed tar archive"));
  uint64_t entries = 0, total = 0;
  Links links;  // extracted so far, to follow chains of links
  while (true) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(in.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return std::unexpected(archive_text(in.get(), "cannot read archive"));
    if (++entries > limits.max_entries) return std::unexpected("archive has too many entries");
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    auto cs = components(name);
    if (!cs) return std::unexpected("archive entry `" + name + "` points outside the install folder");
    if (cs->empty()) continue;  // the root folder itself
    const char* hard = archive_entry_hardlink(e);
    auto type = archive_entry_filetype(e);
    if (hard) {
      // A hard link names another entry from the archive's root, not from its own folder, so it
      // gets the same check and the same `dest` prefix as an entry name. A symbolic link's target
      // is stored unchanged.
      auto hcs = components(hard);
      if (!hcs || hcs->empty()) return std::unexpected("archive entry `" + name + "` links outside the install folder");
      archive_entry_copy_hardlink(e, (dest + "/" + join(*hcs)).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (!target) return std::unexpected("archive entry `" + name + "` links outside the install folder");
      // Recorded before the check, so that a link leading back to itself is followed into the hop
      // limit rather than taken for a plain name.
      links[join(*cs)] = target;
      if (!link_stays_inside(*cs, target, links))
        return std::unexpected("archive entry `" + name + "` links outside the install folder");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("archive entry `" + name + "` is not a file, folder or link");
    }
    // A later entry may reuse a link's name for something else; from then on the walk must not
    // follow the earlier target.
    if (type != AE_IFLNK || hard) links.erase(join(*cs));
    if (type == AE_IFREG && archive_entry_size_is_set(e)) {
      uint64_t size = static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
      // Refuses an oversized file before writing any of it. Comparing with the remaining room
      // avoids overflow in a sum: with a limit of 100 and 70 used, a size of 40 exceeds 30 and is
      // refused.
      if (size > limits.max_total_bytes - std::min(total, limits.max_total_bytes))
        return std::unexpected("archive content is too large");
    }
    // Drops the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
    archive_entry_set_perm(e, archive_entry_perm(e) & 0777);
    archive_entry_copy_pathname(e, (dest + "/" + join(*cs)).c_str());
    if (archive_write_header(out.get(), e) < ARCHIVE_WARN)
      return std::unexpected("cannot extract `" + name + "`: " + archive_text(out.get(), "refused"));
    if (archive_entry_size(e) > 0) {
      auto ok = copy_data(in.get(), out.get(), total, limits);
      if (!ok) return std::unexpected("cannot extract `" + name + "`: " + ok.error());
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return std::unexpected("cannot extract `" + name + "`: " + archive_text(out.get(), "write failed"));
  }
  // libarchive applies postponed folder attributes on closing, so this can still fail after every
  // entry was written.
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    return std::unexpected(archive_text(out.get(), "cannot finish extraction"));
  return links_stay_inside(dest);
}

std::expected<void, std::string> install(std::string_view data, const std::string& install_dir,
                                         const InstallOptions& opts) {
  if (install_dir.empty() || install_dir[0] != '/') return std::unexpected("install folder must be an absolute path");
  // With its trailing slash, "/opt/app/" would have an empty file name below. "/" itself is kept
  // and refused there.
  std::string target = install_dir;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  bool had_old = exists_nofollow(target);
  if (had_old) {
    auto r = real_path(target);
    if (!r) return std::unexpected("cannot resolve the install folder: " + r.error());
    // If the install folder is a link, the folder it leads to is replaced and the link stays.
    target = *r;
  }
  fs::path tp(target);
  if (!had_old) {
    if (auto made = os::mkdirs(tp.parent_path().string()); !made)
      return std::unexpected("cannot create the install folder: " + os::error_text(made.error()));
  }
  auto parent = real_path(tp.parent_path().string());
  if (!parent) return std::unexpected("cannot resolve the install folder: " + parent.error());
  std::string name = tp.filename().string();
  if (name.empty()) return std::unexpected("cannot replace the root folder");
  target = *parent + "/" + name;
  // For "/opt/app" these are "/opt/.app.tw-staging" and "/opt/.app.tw-old". Sharing the target's
  // parent lets the swap be plain renames instead of copies.
  std::string staging = *parent + "/." + name + ".tw-staging";
  std::string old = *parent + "/." + name + ".tw-old";
  // Leftovers of an interrupted install carry our own names only.
  remove_tree(staging);
  remove_tree(old);
  if (auto made = os::mkdir_at(AT_FDCWD, staging, 0755); !made)
    return std::unexpected("cannot create staging folder: " + os::error_text(made.error()));
  // Removes only the staging folder, never `old`, which may hold the sole copy of the previous
  // install.
  auto fail = [&](std::string msg) -> std::expected<void, std::string> {
    remove_tree(staging);
    return std::unexpected(std::move(msg));
  };
  if (auto ok = extract(data, staging, opts.limits); !ok) return fail("invalid update archive: " + ok.error());

  std::error_code ec;
  std::vector<fs::directory_entry> top;
  for (const auto& de : fs::directory_iterator(staging, ec)) top.push_back(de);
  if (ec) return fail("cannot read staging folder: " + ec.message());
  if (top.empty()) return fail("invalid update archive: it is empty");
  std::string root = staging;
  // A single top folder is unwrapped: "app-2/bin/x" installs as "bin/x". `is_directory` follows
  // links, so a lone link to a folder has to be excluded separately.
  if (top.size() == 1 && top[0].is_directory(ec) && !top[0].is_symlink(ec)) {
    root = top[0].path().string();
    // Its content is what gets installed: no link may lead out of it either.
    if (auto inside = links_stay_inside(root, top[0].path().filename().string() + "/"); !inside)
      return fail("invalid update archive: " + inside.error());
  }
  if (!opts.required_file.empty()) {
    // `lstat` makes a link of that name fail the test, whatever it points to.
    auto st = os::lstat(root + "/" + opts.required_file);
    if (!st || !S_ISREG(st->st_mode))
      return fail("invalid update archive: it has no file `" + opts.required_file + "`");
  }

  // Up to here the installed folder is untouched. Between this rename and the next, nothing exists
  // at `target`.
  if (had_old)
    if (auto aside = os::rename_at(AT_FDCWD, target, AT_FDCWD, old); !aside)
      return fail("cannot move the installed folder aside: " + os::error_text(aside.error()));
  if (auto moved = os::rename_at(AT_FDCWD, root, AT_FDCWD, target); !moved) {
    std::string msg = "cannot move the new folder in place: " + os::error_text(moved.error());
    // Puts the previous folder back; if that fails too, the message says where it is left.
    if (had_old && !os::rename_at(AT_FDCWD, old, AT_FDCWD, target)) msg += "; the previous folder is at " + old;
    return fail(msg);
  }
  // Holds just the emptied wrapper when a single top folder was unwrapped; otherwise staging
  // itself was renamed and nothing is left to remove.
  remove_tree(staging);
  remove_tree(old);
  return {};
}

}  // namespace tw::archive_install
