#include "helpers/temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw::test {

namespace fs = std::filesystem;

const std::string& process_root() {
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
  return ::lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> transit_names(const std::string& dir, std::string_view of) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    const bool transit = n.ends_with(".tw-partial") || n.find(".tw-replaced") != std::string::npos;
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
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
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
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(seed + (i * 2654435761u >> 11));
  return b;
}

}  // namespace tw::test
