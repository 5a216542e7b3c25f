#include "cli/plan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "support/os.h"
#include "support/text.h"
#include "support/view_table.h"

namespace tw::cli {

namespace {

// The whole file as bytes, or the reason in the system's words. Devices are
// refused (an endless one, or the terminal, would never end the read), and
// a pipe is read only up to the size bound.
std::expected<std::string, std::string> read_bounded(const std::string& path) {
  if (os::has_nul(path)) return std::unexpected(os::error_text(EINVAL));
  auto fd = os::open(path, O_RDONLY);
  if (!fd) return std::unexpected(os::error_text(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(os::error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os::error_text(EISDIR));
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os::error_text(errno));
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kPlanFileMax)
      return std::unexpected(std::string("file larger than 64 MiB"));
    data.append(buf, static_cast<size_t>(n));
  }
  if (!text::valid_utf8(data)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return data;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return !os::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<CliRenamePlan, std::string> read_plan_file(const std::string& path) {
  auto text = read_bounded(path);
  if (!text) return std::unexpected("[badPlan] 计划文件读取失败 " + path + ": " + text.error());
  auto plan = json::read<CliRenamePlan>(*text);
  if (!plan) return std::unexpected("[badPlan] 计划文件解析失败: " + plan.error());
  if (plan->items.empty()) return std::unexpected(std::string("[badPlan] 计划文件 items 为空"));
  return std::move(*plan);
}

std::vector<BatchItem> batch_items(CliRenamePlan& plan, const rename_batch::Listing& listing) {
  // The folder's listing tells which names are folders; only a link, or an
  // entry whose type the listing does not give, is looked up by itself.
  constexpr unsigned char kNotListed = 0xFF;
  const size_t n = plan.items.size();
  // Each item's first item of the same name, which holds the type.
  ViewTable<uint32_t> first(n);
  std::vector<uint32_t> owner(n);
  std::vector<unsigned char> types(n, kNotListed);
  for (size_t i = 0; i < n; ++i) {
    uint32_t& f = first.at(plan.items[i]);
    if (f == 0) f = static_cast<uint32_t>(i + 1);
    owner[i] = f - 1;
  }
  for (size_t k = 0; k < listing.names.size(); ++k)
    if (const uint32_t* f = first.find(listing.names[k])) types[*f - 1] = listing.types[k];
  std::vector<BatchItem> items;
  items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string& name = plan.items[i];
    std::string path = os::join_path(plan.dir, name);
    bool dir = false;
    switch (types[owner[i]]) {
      case DT_DIR: dir = true; break;
      case DT_LNK:
      case DT_UNKNOWN: {
        auto st = os::stat_at(listing.folder.get(), name, true);
        dir = st && S_ISDIR(st->st_mode);
        break;
      }
      // Not in the folder (or a path rather than a name): whatever its path
      // names now.
      case kNotListed: dir = is_folder(path); break;
      default: break;
    }
    items.push_back(BatchItem{std::move(path), std::move(name), dir});
  }
  return items;
}

}  // namespace tw::cli
