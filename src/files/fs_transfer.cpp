#include "files/fs_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/dir_walk.h"
#include "platform/file_batch.h"
#include "platform/file_copy.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::fscore {

namespace {

using K = FsError::Kind;

std::unexpected<FsError> fail(K k) { return std::unexpected(FsError::of(k)); }
std::unexpected<FsError> fail(const os::SysError& e) { return std::unexpected(classify(e)); }

// Without overwrite an entry that appeared after the check is still the
// destination existing.
std::unexpected<FsError> fail_copy(const os::SysError& e, bool overwrite) {
  if (e.err == EEXIST && !overwrite) return fail(K::DestExists);
  return fail(e);
}

// The canonical form of the source. With `LinkSource::Itself` a link stays
// itself: only the folder holding it is resolved, so a move takes the link,
// not its target.
std::expected<std::string, FsError> resolve_source(const std::string& src, LinkSource link) {
  auto st = os::lstat(src);
  if (link == LinkSource::Itself && st && S_ISLNK(st->st_mode) && !src.ends_with('/')) {
    size_t slash = src.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : src.substr(0, slash);
    auto dir = canonicalize_fallback(parent);
    if (!dir) return fail(dir.error());
    return os::join_path(*dir, src.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  auto canonical = canonicalize_fallback(src);
  if (!canonical) return fail(canonical.error());
  return std::move(*canonical);
}

bool inside_or_same(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  return path.size() == dir.size() || path[dir.size()] == '/' || dir.ends_with('/');
}

mode_t kind_of(const std::string& path) {
  auto st = os::lstat(path);
  return st ? (st->st_mode & S_IFMT) : 0;
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the folder `name` in `dirfd`; an existing real folder is fine
// only when merging. True when the folder is new.
os::Result<bool> make_dir_at(int dirfd, const std::string& name, bool merge) {
  auto made = os::mkdir_at(dirfd, name);
  if (made) return true;
  if (made.error().err != EEXIST) return std::unexpected(made.error());
  auto st = os::stat_at(dirfd, name, false);
  if (!merge || !st || !S_ISDIR(st->st_mode)) return os::fail("mkdirat", EEXIST);
  return false;
}

// Leftovers of copies killed part-way in the folder of `dest` go before a
// new transfer lands there.
void clean_folder_of(const std::string& dest) {
  auto dir = os::dir_part(dest);
  if (!dir) return;
  if (auto fd = os::open(*dir, O_RDONLY | O_DIRECTORY)) os::remove_stale_temps(fd->get());
}

// How a copy writes: into one batch, merging or not, with links inside a
// folder copied as what they point to or, for a move, as links; and, for a
// move, noting each entry it makes (parents before their contents) so that
// a failed move can take them away again.
struct Writing {
  file_batch::Batch& batch;
  bool overwrite = false;
  LinkSource links = LinkSource::Target;
  std::vector<std::string>* made = nullptr;
};

// Queues the regular file `in` to be `name` in `out` (its path
// `out_path`). `fresh`: nothing was there, so the entry is the copy's own.
os::Result<void> queue_file(const Writing& how, const os::OpenFile& in, const file_batch::Folder& out,
                            const std::string& name, const std::string& path, bool fresh) {
  auto file = TRY(file_copy::stage_copy(how.batch, in, out, name, how.overwrite));
  file_batch::Then then;
  if (how.made && fresh)
    then.done = [made = how.made, path](const os::Result<void>& named, const std::string&) {
      if (named) made->push_back(path);
    };
  how.batch.add(std::move(file), std::move(then));
  if (how.batch.full()) TRY(how.batch.commit());
  return {};
}

// Copies one non-folder entry: a link as a link, a regular file by content.
os::Result<void> copy_entry(const Writing& how, const std::string& from, const std::string& to, mode_t kind) {
  const bool fresh = !os::lstat(to);
  if (kind == S_IFLNK) {
    TRY(file_copy::copy_link_to(AT_FDCWD, from, AT_FDCWD, to, how.overwrite));
    if (how.made && fresh) how.made->push_back(to);
    return {};
  }
  // FIFOs, sockets and devices are refused by their type, never opened.
  if (kind != 0 && kind != S_IFREG) return os::fail("copy", ENOTSUP);
  auto in = TRY(os::open_regular(AT_FDCWD, from, false));
  auto out = TRY(file_batch::open_folder(AT_FDCWD, os::dir_part(to).value_or("."), true));
  return queue_file(how, in, out, base_of(to), to, fresh);
}

// Copies the folder `in` into `out` (its path `out_path`).
os::Result<void> copy_tree(int in, const file_batch::Folder& out, const Writing& how, const std::string& out_path) {
  const int at = out->fd.get();
  // A folder merged into may hold leftovers of an earlier copy.
  if (how.overwrite) os::remove_stale_temps(at);
  dir_walk::DirReader reader(in);
  while (auto next = TRY(dir_walk::next_item(reader))) {
    const std::string name(next->name);
    unsigned char type = next->type;
    if (type == DT_UNKNOWN) type = IFTODT(TRY(os::stat_at(in, name, false)).st_mode);
    // Another copy's file in progress, or a dead one's leftover: no entry yet.
    if (type != DT_DIR && os::is_temp_name(name)) continue;
    // Without overwrite any existing entry fails the copy, so all it wrote is new.
    const bool fresh = how.made && (!how.overwrite || !os::stat_at(at, name, false));
    const std::string path = how.made ? os::join_path(out_path, name) : std::string();
    if (type == DT_DIR) {
      const bool made_here = TRY(make_dir_at(at, name, how.overwrite));
      if (fresh) how.made->push_back(path);
      auto sub_in = TRY(os::open_dir_at(in, name, false));
      // Taken before the reading below touches its access time.
      const struct stat attrs = TRY(os::fstat(sub_in.get()));
      auto sub_out = TRY(file_batch::open_folder(at, name, false));
      TRY(copy_tree(sub_in.get(), sub_out, how, path));
      // Once its entries have their names; a folder merged into keeps its own.
      if (made_here) how.batch.after(sub_out, [attrs](int fd) { return file_copy::keep_attributes(fd, attrs); });
    } else if (type == DT_REG) {
      auto file = TRY(os::open_regular(in, name, false));
      TRY(queue_file(how, file, out, name, path, fresh));
    } else if (type == DT_LNK && how.links == LinkSource::Itself) {
      TRY(file_copy::copy_link_to(in, name, at, name, how.overwrite));
      if (fresh) how.made->push_back(path);
    } else if (type == DT_LNK) {
      // What the link points to, by its type before it is opened: a file is
      // copied as its content; a folder, a special file or nothing at all
      // stops the copy.
      const struct stat target = TRY(os::stat_at(in, name, true));
      if (S_ISDIR(target.st_mode)) return os::fail("copy", EISDIR);
      if (!S_ISREG(target.st_mode)) return os::fail("copy", ENOTSUP);
      auto file = TRY(os::open_regular(in, name, true));
      TRY(queue_file(how, file, out, name, path, fresh));
    } else {
      // FIFOs, sockets and devices are never opened: reading one may block.
      return os::fail("copy", ENOTSUP);
    }
  }
  return {};
}

// Copies the folder `src` to `dst` (made with its missing parents) through
// `how`; the folder made gets its source's bits and times after its entries.
os::Result<void> copy_folder(const std::string& src, const std::string& dst, const Writing& how) {
  if (os::has_nul(src) || os::has_nul(dst)) return os::fail("copy", EINVAL);
  auto in = TRY(os::open_dir_at(AT_FDCWD, src, true));
  const struct stat attrs = TRY(os::fstat(in.get()));
  auto made = make_dir_at(AT_FDCWD, dst, how.overwrite);
  if (!made && made.error().err == ENOENT) {
    if (auto parent = os::dir_part(dst)) TRY(os::mkdirs(*parent));
    made = make_dir_at(AT_FDCWD, dst, how.overwrite);
  }
  if (!made) return std::unexpected(made.error());
  if (how.made && *made) how.made->push_back(dst);
  auto out = TRY(file_batch::open_folder(AT_FDCWD, dst, false));
  TRY(copy_tree(in.get(), out, how, dst));
  if (*made) how.batch.after(out, [attrs](int fd) { return file_copy::keep_attributes(fd, attrs); });
  return {};
}

// Removes the moved tree `name` in `src_dir` entry by entry, each only when
// the copy `dname` in `dst_dir` holds its counterpart (same kind, and same
// size for files). What appeared or grew in the source while the copy ran
// stays, and so does its folder: the removal then fails with ENOTEMPTY.
os::Result<void> remove_moved(int src_dir, const std::string& name, int dst_dir, const std::string& dname) {
  auto dir = TRY(os::open_dir_at(src_dir, name, false));
  auto copy = TRY(os::open_dir_at(dst_dir, dname, false));
  std::vector<std::string> names;
  dir_walk::DirReader reader(dir.get());
  while (auto item = TRY(dir_walk::next_item(reader))) names.emplace_back(item->name);
  for (const auto& n : names) {
    auto ours = TRY(os::stat_at(dir.get(), n, false));
    auto theirs = os::stat_at(copy.get(), n, false);
    if (!theirs || (ours.st_mode & S_IFMT) != (theirs->st_mode & S_IFMT)) continue;
    if (S_ISDIR(ours.st_mode)) {
      auto r = remove_moved(dir.get(), n, copy.get(), n);
      if (!r && r.error().err != ENOTEMPTY) return r;
    } else if (!S_ISREG(ours.st_mode) || ours.st_size == theirs->st_size) {
      TRY(os::unlink_at(dir.get(), n));
    }
  }
  os::remove_stale_temps(dir.get());
  return os::unlink_at(src_dir, name, AT_REMOVEDIR);
}

}  // namespace

std::expected<TransferPaths, FsError> transfer_check(std::string_view src, std::string_view dest_dir, bool overwrite,
                                                     LinkSource link) {
  std::string_view s = exact_or_trimmed(src), d = exact_or_trimmed(dest_dir);
  // A NUL fails later, in canonicalising its own text (invalid input).
  if (s.empty() || d.empty()) return fail(K::InvalidPath);
  std::string source = TRY(resolve_source(std::string(s), link));
  DirPaths dir = TRY(normalize_dir(d));

  size_t slash = source.rfind('/');
  if (slash == std::string::npos || slash + 1 == source.size()) return fail(K::InvalidPath);
  std::string dest = os::join_path(dir.canonical, std::string_view(source).substr(slash + 1));

  auto src_st = os::lstat(source);
  if (!src_st) return fail(src_st.error());
  if (S_ISDIR(src_st->st_mode) && inside_or_same(dest, source)) return fail(K::IntoSelf);
  if (dest == source) return fail(K::DestExists);
  if (auto dst_st = os::lstat(dest)) {
    // Another name of the very same file (a hard link) counts as itself.
    if (!overwrite || os::same_inode(*src_st, *dst_st)) return fail(K::DestExists);
  }
  std::string display = strip_prefix_magic(dest);
  return TransferPaths{std::move(source), std::move(dest), std::move(display)};
}

os::Result<uint64_t> copy_dir_recursive(const std::string& src, const std::string& dst, bool overwrite,
                                        std::vector<std::string>* created) {
  file_batch::Batch batch;
  auto walked = copy_folder(src, dst, Writing{batch, overwrite, LinkSource::Target, created});
  // What was written before a failure is flushed and named all the same.
  auto named = batch.commit();
  if (!walked) return std::unexpected(walked.error());
  if (!named) return std::unexpected(named.error());
  return uint64_t{0};
}

namespace {

// The copy under both operations, into `batch`: a folder tree, a link or a
// file. What is queued there is not named yet.
std::expected<void, FsError> copy_any(const TransferPaths& t, mode_t kind, const Writing& how) {
  auto r = kind == S_IFDIR ? copy_folder(t.source, t.dest, how) : copy_entry(how, t.source, t.dest, kind);
  if (!r) return fail_copy(r.error(), how.overwrite);
  return {};
}

// Removes what a failed copy created, newest first. A folder someone else
// put something into meanwhile stays, with that content.
void remove_created(const std::vector<std::string>& created) {
  // A folder already completed may carry its source's read-only bits.
  for (const std::string& path : created) {
    auto st = os::lstat(path);
    if (st && S_ISDIR(st->st_mode) && (st->st_mode & 0700) != 0700) (void)::chmod(path.c_str(), (st->st_mode & 07777) | 0700);
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    auto st = os::lstat(*it);
    if (st) (void)os::unlink_at(AT_FDCWD, *it, S_ISDIR(st->st_mode) ? AT_REMOVEDIR : 0);
  }
}

}  // namespace

std::expected<std::string, FsError> copy_path(std::string_view src, std::string_view dest_dir, bool overwrite) {
  TransferPaths t = TRY(transfer_check(src, dest_dir, overwrite, LinkSource::Target));
  clean_folder_of(t.dest);
  file_batch::Batch batch;
  auto copied = copy_any(t, kind_of(t.source), Writing{batch, overwrite});
  // A copy that fails part-way keeps what it wrote so far, each file whole.
  auto named = batch.commit();
  if (!copied) return std::unexpected(std::move(copied).error());
  if (!named) return fail_copy(named.error(), overwrite);
  log::info("tarnwick::fscore", "fs copy", {{"src", text::lossy(t.source)}, {"dest", t.dest_display}});
  return std::move(t.dest_display);
}

std::expected<std::string, FsError> move_path(std::string_view src, std::string_view dest_dir, bool overwrite) {
  TransferPaths t = TRY(transfer_check(src, dest_dir, overwrite, LinkSource::Itself));
  clean_folder_of(t.dest);
  auto renamed = overwrite ? os::rename_at(AT_FDCWD, t.source, AT_FDCWD, t.dest)
                           : os::rename_noreplace(AT_FDCWD, t.source, AT_FDCWD, t.dest);
  if (!renamed) {
    int err = renamed.error().err;
    // Another volume, or a merge into an existing entry: copy, then remove.
    // Anything else (permissions, a busy mount) fails with nothing changed.
    bool merge = overwrite && (err == ENOTEMPTY || err == EEXIST || err == EISDIR || err == ENOTDIR);
    if (err == EEXIST && !overwrite) return fail(K::DestExists);
    if (err != EXDEV && !merge) return fail(renamed.error());

    mode_t kind = kind_of(t.source);
    // A failed move leaves the destination as it found it, so it can be retried.
    std::vector<std::string> created;
    file_batch::Batch batch;
    auto copied = copy_any(t, kind, Writing{batch, overwrite, LinkSource::Itself, &created});
    if (copied) copied = map_error(batch.commit(), [&](const os::SysError& e) { return fail_copy(e, overwrite).error(); });
    // The names on the disk too before any source goes: a crash cannot lose both.
    if (copied) {
      auto parent = file_batch::open_folder(AT_FDCWD, parent_of(t.dest).value_or("/"), true);
      if (parent) batch.named_on(*parent);
      copied = map_error(batch.flush_names(), [](const os::SysError& e) { return classify(e); });
    }
    if (!copied) {
      batch.discard();
      remove_created(created);
      return std::unexpected(std::move(copied).error());
    }
    auto removed = kind == S_IFDIR ? remove_moved(AT_FDCWD, t.source, AT_FDCWD, t.dest)
                                   : os::unlink_at(AT_FDCWD, t.source);
    if (!removed) return fail(removed.error());
  }
  log::info("tarnwick::fscore", "fs move", {{"src", text::lossy(t.source)}, {"dest", t.dest_display}});
  return std::move(t.dest_display);
}

}  // namespace tw::fscore
