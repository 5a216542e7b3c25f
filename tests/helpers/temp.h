// Test helpers: every test works in folders of its own on a disk file
// system (the trash refuses tmpfs), removed afterwards; and the small text
// helpers tests build and read files with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::test {

// The root of this test process's folders (HOME and XDG folders live here).
const std::string& process_root();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view data);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// Removes a tree, ignoring errors.
void remove_tree(const std::string& path);
// The names in `dir` that a transfer writes on its way: "….tw-partial" and
// "….tw-replaced…", sorted; those of one target alone when `of` is given.
std::vector<std::string> transit_names(const std::string& dir, std::string_view of = {});

// Without root's power to pass permission bits (seteuid to nobody) for as
// long as it lives; a test run as another user is that already.
class Unprivileged {
 public:
  Unprivileged();
  ~Unprivileged();
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool root_;
};

// A file size limit for as long as it lives: writes fail part-way with
// EFBIG, also for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long old_cur_ = 0;
  void (*old_signal_)(int) = nullptr;
};

// Makes `root` and nested folders below it with permission bits of their
// own (0755, 0700, 0555, a read-only one holding a folder) and times of
// their own, each holding a file; the times are set last, innermost first.
// Answers the lines `folder_attributes` reads of the tree as made.
std::vector<std::string> make_folders_with_attributes(const std::string& root);

// "rel mode atime mtime" of `root` (rel ".") and every folder below it,
// in path order. Each folder is read before it is listed, since listing
// may change its access time.
std::vector<std::string> folder_attributes(const std::string& root);

// The lines of `text` without their line feeds; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text);
// `unit` `n` times over.
std::string repeat(std::string_view unit, size_t n);
// 8 MiB that differ with `seed` every few bytes: two transfers' files that
// a mix of both would show.
std::string seeded_bytes(char seed);

}  // namespace tw::test
