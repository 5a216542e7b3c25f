// Extraction of an update archive into a fresh folder: refused or not,
// nothing may appear beside the folder, and no link left inside it may
// lead out of it. The input is the tar stream; it is compressed here, so
// that mutations reach the entries rather than break the compression.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/update/archive_install.h"

namespace fs = std::filesystem;

namespace {

const std::string& scratch() {
  static const std::string root = [] {
    std::string t = (fs::temp_directory_path() / "tw-archive-fuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    return t;
  }();
  return root;
}

std::string gzip(const uint8_t* data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, size) + 32, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool inside(const fs::path& p, const fs::path& root) {
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = scratch();
  const fs::path dest = root / "dest";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directory(dest);
  const fs::path real_dest = fs::canonical(dest);

  tw::archive_install::Limits limits;
  limits.max_total_bytes = 1 << 20;
  limits.max_entries = 1000;
  auto r = tw::archive_install::extract(gzip(data, size), dest.string(), limits);

  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "dest") std::abort();  // written beside the folder
  if (!r) return 0;
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    // Where the kernel takes the link, as far as the path exists.
    fs::path at = fs::weakly_canonical(it->path(), ec);
    if (!ec && !inside(at, real_dest) && at != real_dest) std::abort();
  }
  return 0;
}
