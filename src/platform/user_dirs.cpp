/*
 * Builds per-user folder paths from environment variables, read afresh on each call; nothing here
 * creates a folder or checks that it exists. The XDG lookups share base, which falls back on home
 * and passes its error up.
 */
#include "platform/user_dirs.h"

#include <cstdlib>
#include <string_view>

namespace tw::user_dirs {

namespace {
// An XDG variable counts only when it holds an absolute path.
std::expected<std::string, std::string> base(const char* var, std::string_view fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return std::string(v);
  // HOME is read only now, so an absolute XDG value works even without it.
  auto h = home();
  if (!h) return h;
  return *h + "/" + std::string(fallback);
}
}  // namespace

std::expected<std::string, std::string> home() {
  const char* h = std::getenv("HOME");
  // An empty or relative HOME fails with the same text as an unset one.
  if (!h || h[0] != '/') return std::unexpected(std::string("unknown home folder: HOME is not set"));
  return std::string(h);
}

std::expected<std::string, std::string> data_home() { return base("XDG_DATA_HOME", ".local/share"); }

std::expected<std::string, std::string> state_home() { return base("XDG_STATE_HOME", ".local/state"); }

std::expected<std::string, std::string> app_data_dir() {
  auto b = base("XDG_DATA_HOME", ".local/share");
  if (!b) return b;
  return *b + "/" + kIdentifier;
}

std::expected<std::string, std::string> app_log_dir() {
  auto b = base("XDG_STATE_HOME", ".local/state");
  if (!b) return b;
  return *b + "/" + kIdentifier + "/logs";
}

std::expected<std::string, std::string> app_journal_dir() {
  auto b = base("XDG_STATE_HOME", ".local/state");
  if (!b) return b;
  return *b + "/" + kIdentifier + "/rename-journals";
}

}  // namespace tw::user_dirs
