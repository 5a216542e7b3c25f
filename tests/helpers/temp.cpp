/*
 * Gives tests their own folders and the means to fill, inspect and remove them. Each TempDir is a
 * fresh folder below process_root(), which is created once per process, and its destructor deletes
 * the tree. Unprivileged and FileSizeLimit change the state of the process and put it back when
 * they go out of scope. The folder-attribute functions form a pair: one builds a tree and returns
 * the lines that the other should read from it.
 */
#include "helpers/temp.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw::test {

namespace fs = std::filesystem;

const std::string& process_root() {
  // The initializer runs once, even with several threads. An empty TW_TEST_TMP counts as unset.
  static const std::string root = [] {
    const char* base = std::getenv("TW_TEST_TMP");
    std::string b = base && *base ? base : "/var/tmp";
    fs::create_directories(b);
    std::string tmpl = b + "/tw-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }();
  return root;
}

TempDir::TempDir() {
  std::string tmpl = process_root() + "/t-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { remove_tree(path_); }

void write_file(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link exists too.
  return ::lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> transit_names(const std::string& dir, std::string_view of) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    const bool transit = n.ends_with(".tw-partial") || n.find(".tw-replaced") != std::string::npos;
    // The added dot keeps similar names apart: for "a", "a.tw-partial" matches and "ab.tw-partial"
    // does not.
    if (transit && (of.empty() || n.starts_with(std::string(of) + "."))) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  // Make everything writable first: tests may leave read-only folders.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a folder before descending into it, so the new mode already applies when
    // its entries are read. Links are skipped because chmod would change their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
}

Unprivileged::Unprivileged() : root_(::geteuid() == 0) {
  // The group goes first: once the user id is dropped, the process may no longer change its group.
  // The destructor goes the other way round for the same reason.
  if (root_ && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) throw std::runtime_error("cannot become nobody");
}

Unprivileged::~Unprivileged() {
  if (root_) (void)(::seteuid(0) == 0 && ::setegid(0) == 0);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // By default SIGXFSZ kills the process; ignored, it lets the write return an error instead. Both
  // the signal action and the limit apply to the whole process.
  old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  old_cur_ = lim.rlim_cur;
  // Only the soft limit is changed. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  lim.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = old_cur_;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  std::signal(SIGXFSZ, old_signal_);
}

namespace {

std::string attribute_line(const std::string& rel, mode_t mode, const struct timespec& at, const struct timespec& mt) {
  char line[160];
  // The mask strips the file type, so st_mode from lstat and a plain 0555 print alike. Nanoseconds
  // are padded to nine digits: 105 becomes ".000000105".
  std::snprintf(line, sizeof line, " %04o %lld.%09ld %lld.%09ld", static_cast<unsigned>(mode & 07777),
                static_cast<long long>(at.tv_sec), at.tv_nsec, static_cast<long long>(mt.tv_sec), mt.tv_nsec);
  return rel + line;
}

void read_folder_attributes(const std::string& path, const std::string& rel, std::vector<std::string>& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  out.push_back(attribute_line(rel, st.st_mode, st.st_atim, st.st_mtim));
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(path))
    if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path().filename().string());
  std::sort(folders.begin(), folders.end());
  // Paths below the root carry no "./" prefix, which matches the names used in
  // make_folders_with_attributes.
  for (const auto& name : folders) read_folder_attributes(path + "/" + name, rel == "." ? name : rel + "/" + name, out);
}

}  // namespace

std::vector<std::string> make_folders_with_attributes(const std::string& root) {
  const struct {
    const char* rel;
    mode_t mode;
  } folders[] = {{".", 0750},
                 {"open", 0755},
                 {"open/private", 0700},
                 {"open/private/locked", 0555},
                 {"open/private/locked/inner", 0755},
                 {"ro", 0555}};
  std::vector<std::string> want;
  for (const auto& f : folders) {
    const std::string path = std::string(f.rel) == "." ? root : root + "/" + f.rel;
    fs::create_directories(path);
    write_file(path + "/f", f.rel);
  }
  // Modes and times wait until every folder and file exists: creating an entry changes the
  // folder's modification time, and mode 0555 would stop ordinary users from creating one. Each
  // folder gets its own times; "ro", with i = 5, reads "ro 0555 1600000005.000000105
  // 1400005000.000000505".
  for (size_t i = std::size(folders); i-- > 0;) {
    const auto& f = folders[i];
    const std::string path = std::string(f.rel) == "." ? root : root + "/" + f.rel;
    const long n = static_cast<long>(i);
    const struct timespec times[2] = {{1'600'000'000 + n, 100 + n}, {1'400'000'000 + 1000 * n, 500 + n}};
    if (::chmod(path.c_str(), f.mode) != 0 || ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw std::runtime_error("cannot set the attributes of " + path);
    want.push_back(attribute_line(f.rel, f.mode, times[0], times[1]));
  }
  std::sort(want.begin(), want.end());
  return want;
}

std::vector<std::string> folder_attributes(const std::string& root) {
  std::vector<std::string> out;
  read_folder_attributes(root, ".", out);
  // Sorted by whole line, as the expected list is, so the two can be compared directly.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // "a\nb" and "a\nb\n" both give two lines, "\n" gives one empty line, and an empty text gives
    // none.
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

std::string seeded_bytes(char seed) {
  std::string b(8 << 20, '\0');
  // The product is shifted so that its middle bits choose the byte: index 0 gives the seed itself,
  // index 1 adds 1296111, which is 239 modulo 256. Buffers of two different seeds differ at every
  // index.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(seed + (i * 2654435761u >> 11));
  return b;
}

}  // namespace tw::test
