#include "files/fs_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <unordered_map>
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

// What a source file was when it was copied: a move removes it only while
// it is still that file, unchanged.
struct Copied {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {
  }, ctime{};
};

Copied copied_of(const struct stat& st) { return Copied{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Each copied file's source as it was, by the path of its copy.
using CopiedFiles = std::unordered_map<std::string, Copied>;

// How a copy writes: into one batch, merging or not, with links inside a
// folder copied as what they point to or, for a move, as links; and, for a
// move, noting each entry it makes (parents before their contents) so that
// a failed move can take them away again, and what each file it copied was.
struct Writing {
  file_batch::Batch& batch;
  bool overwrite = false;
  LinkSource links = LinkSource::Target;
  std::vector<std::string>* made = nullptr;
  CopiedFiles* copied = nullptr;

  void note(const std::string& path, const struct stat& st) const {
    if (copied) (*copied)[path] = copied_of(st);
  }
};

// Queues the regular file `in` to be `name` in `out` (its path
// `out_path`). `fresh`: nothing was there, so the entry is the copy's own.
os::Result<void> queue_file(const Writing& how, const os::OpenFile& in, const file_batch::Folder& out,
                            const std::string& name, const std::string& path, bool fresh) {
  auto file = TRY(file_copy::stage_copy(how.batch, in, out, name, how.overwrite));
  how.note(path, in.st);
  file_batch::Then then;
  if (how.made && fresh)
    then.done = [made = how.made, path](const os::Result<void>& named, const std::string&) {
      if (named) made->push_back(path);
    };
  how.batch.add(std::move(file), std::move(then));
  if (how.batch.due()) TRY(how.batch.pass());
  return {};
}

// Copies one non-folder entry: a link as a link, a regular file by content.
os::Result<void> copy_entry(const Writing& how, const std::string& from, const std::string& to, mode_t kind) {
  const bool fresh = !os::lstat(to);
  if (kind == S_IFLNK) {
    if (how.copied) how.note(to, TRY(os::stat_at(AT_FDCWD, from, false)));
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
    const std::string path = how.made || how.copied ? os::join_path(out_path, name) : std::string();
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
      if (how.copied) how.note(path, TRY(os::stat_at(in, name, false)));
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

// Removing what a move copied: each source file goes only while it is still
// what was copied (the same inode, size, modification and change times) and
// its copy is there; the first that changed meanwhile is noted, and stays.
struct Removal {
  explicit Removal(const CopiedFiles& files) : copied(files) {}

  const CopiedFiles& copied;
  std::string changed;
  // Change times that this removal gave to files it took one name of.
  std::unordered_map<ino_t, struct timespec> relinked;

  // Whether the entry `src_path`, whose metadata is `now`, is still what
  // was copied to `dst_path`, whose metadata is `copy`.
  bool unchanged(const std::string& src_path, const struct stat& now, const std::string& dst_path,
                 const os::Result<struct stat>& copy) {
    auto was = copied.find(dst_path);
    // Not copied at all: it appeared after the copy passed by.
    if (was == copied.end()) return false;
    const Copied& c = was->second;
    bool same_ctime = same_time(now.st_ctim, c.ctime);
    if (!same_ctime && now.st_nlink > 0) {
      auto r = relinked.find(now.st_ino);
      same_ctime = r != relinked.end() && same_time(now.st_ctim, r->second);
    }
    bool same = now.st_dev == c.dev && now.st_ino == c.ino && now.st_size == c.size &&
                same_time(now.st_mtim, c.mtime) && same_ctime;
    if (!same) {
      if (changed.empty()) changed = src_path;
      return false;
    }
    // The copy itself went missing, or is not whole.
    if (!copy || (now.st_mode & S_IFMT) != (copy->st_mode & S_IFMT)) return false;
    return !S_ISREG(now.st_mode) || copy->st_size == c.size;
  }

  // Takes the name `name` in `dir` away. A file with other names gets a new
  // change time from that, which the check of its other names expects.
  os::Result<void> unlink(int dir, const std::string& name, const struct stat& now) {
    if (now.st_nlink < 2 || !S_ISREG(now.st_mode)) return os::unlink_at(dir, name);
    auto held = os::openat(dir, name, O_PATH | O_NOFOLLOW);
    TRY(os::unlink_at(dir, name));
    if (held) {
      if (auto after = os::fstat(held->get())) relinked[now.st_ino] = after->st_ctim;
    }
    return {};
  }

  // Removes the moved tree `name` in `src_dir` (at `src_path`) entry by
  // entry, against its copy `dname` in `dst_dir` (at `dst_path`). What
  // appeared or changed in the source while the copy ran stays, and so does
  // its folder: the removal then fails with ENOTEMPTY.
  os::Result<void> tree(int src_dir, const std::string& name, const std::string& src_path, int dst_dir,
                        const std::string& dname, const std::string& dst_path) {
    auto dir = TRY(os::open_dir_at(src_dir, name, false));
    auto copy = TRY(os::open_dir_at(dst_dir, dname, false));
    std::vector<std::string> names;
    dir_walk::DirReader reader(dir.get());
    while (auto item = TRY(dir_walk::next_item(reader))) names.emplace_back(item->name);
    for (const auto& n : names) {
      auto ours = TRY(os::stat_at(dir.get(), n, false));
      auto theirs = os::stat_at(copy.get(), n, false);
      const std::string from = os::join_path(src_path, n), to = os::join_path(dst_path, n);
      if (S_ISDIR(ours.st_mode)) {
        if (!theirs || !S_ISDIR(theirs->st_mode)) continue;
        auto r = tree(dir.get(), n, from, copy.get(), n, to);
        if (!r && r.error().err != ENOTEMPTY) return r;
      } else if (unchanged(from, ours, to, theirs)) {
        TRY(unlink(dir.get(), n, ours));
      }
    }
    os::remove_stale_temps(dir.get());
    return os::unlink_at(src_dir, name, AT_REMOVEDIR);
  }
};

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
    if (st && S_ISDIR(st->st_mode) && (st->st_mode & 0700) != 0700)
      (void)::chmod(path.c_str(), (st->st_mode & 07777) | 0700);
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
    CopiedFiles sources;
    file_batch::Batch batch;
    auto copied = copy_any(t, kind, Writing{batch, overwrite, LinkSource::Itself, &created, &sources});
    if (copied)
      copied = map_error(batch.commit(), [&](const os::SysError& e) { return fail_copy(e, overwrite).error(); });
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
    Removal removal{sources};
    os::Result<void> removed;
    if (kind == S_IFDIR) {
      removed = removal.tree(AT_FDCWD, t.source, t.source, AT_FDCWD, t.dest, t.dest);
    } else {
      auto now = os::lstat(t.source);
      if (!now) return fail(now.error());
      if (removal.unchanged(t.source, *now, t.dest, os::lstat(t.dest))) removed = os::unlink_at(AT_FDCWD, t.source);
    }
    // The rest is moved; a file that changed meanwhile stays where it was.
    if (!removal.changed.empty())
      return std::unexpected(FsError::make_io("changed during the move: " + text::lossy(removal.changed)));
    if (!removed) return fail(removed.error());
  }
  log::info("tarnwick::fscore", "fs move", {{"src", text::lossy(t.source)}, {"dest", t.dest_display}});
  return std::move(t.dest_display);
}

}  // namespace tw::fscore
