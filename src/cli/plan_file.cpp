#include "cli/plan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "support/os.h"
#include "support/text.h"

namespace tw::cli {

namespace {

// The whole file as bytes, or the reason in the system's words. Devices are
// refused (an endless one, or the terminal, would never end the read), and
// a pipe is read only up to the size bound. Not yet checked as text.
std::expected<std::string, std::string> read_bounded(const std::string& path) {
  if (os::has_nul(path)) return std::unexpected(os::error_text(EINVAL));
  auto fd = os::open(path, O_RDONLY);
  if (!fd) return std::unexpected(os::error_text(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(os::error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os::error_text(EISDIR));
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::string data;
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(std::min(static_cast<size_t>(st.st_size), kPlanFileMax) + 1);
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
  return data;
}

// The text of the object's first key when that is "dir" and its text holds
// no escape: a guess only, which the reader confirms or not.
std::optional<std::string_view> dir_of(std::string_view s) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  auto take = [&](std::string_view word) {
    blanks();
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  if (!take("{") || !take("\"dir\"") || !take(":") || !take("\"")) return std::nullopt;
  const size_t end = text::plain_json_end(s, i);
  if (end >= s.size() || s[end] != '"') return std::nullopt;
  return s.substr(i, end - i);
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return !os::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<CliRenamePlan, std::string> read_plan_file(const std::string& path,
                                                         const std::function<void(std::string_view)>& early) {
  auto text = read_bounded(path);
  if (!text) return std::unexpected("[badPlan] 计划文件读取失败 " + path + ": " + text.error());
  if (early)
    if (auto dir = dir_of(*text)) early(*dir);
  if (!text::valid_utf8(*text))
    return std::unexpected("[badPlan] 计划文件读取失败 " + path + ": stream did not contain valid UTF-8");
  auto plan = json::read<CliRenamePlan>(*text);
  if (!plan) return std::unexpected("[badPlan] 计划文件解析失败: " + plan.error());
  if (plan->items.empty()) return std::unexpected(std::string("[badPlan] 计划文件 items 为空"));
  return std::move(*plan);
}

std::vector<char> item_kinds(const CliRenamePlan& plan, const rename_batch::Listing& listing,
                             const std::vector<unsigned char>& types) {
  std::vector<char> dirs(plan.items.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    switch (types[i]) {
      case DT_DIR: dirs[i] = 1; break;
      case DT_LNK:
      case DT_UNKNOWN: {
        auto st = os::stat_at(listing.folder.get(), std::string(plan.items[i]), true);
        dirs[i] = st && S_ISDIR(st->st_mode);
        break;
      }
      // Not in the folder (or a path rather than a name): whatever its path
      // names now.
      case rename_batch::Planner::kNotListed: dirs[i] = is_folder(os::join_path(plan.dir, plan.items[i])); break;
      default: break;
    }
  }
  return dirs;
}

}  // namespace tw::cli
