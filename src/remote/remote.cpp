/*
 * Checks saved connection records, makes their ids, and takes remote addresses apart and puts them
 * together as plain text, with no network or disk access. The prefix table drives both the test
 * for a remote address and its parsing, and the kind found there decides which prefix a rebuilt
 * address gets. Failures come back as RemoteError values with a short code. The only shared state
 * is the atomic counter behind new ids.
 */
#include "remote/remote.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "support/text.h"

namespace tw {

namespace {

struct Scheme {
  std::string_view prefix;
  std::string_view kind;
};
// In test order.
constexpr Scheme kSchemes[] = {
    {"sftp://", "sftp"}, {"ftp://", "ftp"}, {"ftps://", "ftp"}, {"webdav://", "webdav"}, {"webdavs://", "webdav"},
};

constexpr std::string_view kReserved = " #/:?@\\";

// The loop has no step of its own: next_code_point moves `i` past the character it reads.
bool holds_space(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (text::is_space(text::next_code_point(s, i))) return true;
  return false;
}

// The result points into the caller's text. A path of slashes alone becomes empty, which the
// callers take as the root.
std::string_view strip_trailing_slashes(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

std::expected<void, RemoteError> RemoteConn::validate() const {
  // Space around the name is neither counted nor refused, yet stays in the record. The limit is in
  // bytes: 22 characters of three bytes make 66 and fail.
  std::string_view trimmed = text::trim(name);
  if (trimmed.empty() || trimmed.size() > remote::kNameMaxBytes)
    return remote_fail("invalidName", "name empty or too long");
  if (holds_space(trimmed) || trimmed.find_first_of(kReserved) != std::string_view::npos)
    return remote_fail("invalidName", "name has reserved char: " + std::string(trimmed));
  if (text::trim(host).empty() || host.size() > remote::kHostMaxBytes)
    return remote_fail("invalidHost", "host empty or too long");
  if (port == 0) return remote_fail("invalidPort", "port 0");
  if (text::trim(username).empty()) return remote_fail("invalidUser", "username empty");
  // Has to come before the login check, because auth_options_for answers an unknown kind with a
  // password list instead of refusing it.
  if (kind != "sftp" && kind != "ftp" && kind != "webdav") return remote_fail("invalidKind", "unknown kind: " + kind);
  auto allowed = remote::auth_options_for(kind);
  if (std::find(allowed.begin(), allowed.end(), auth) == allowed.end())
    return remote_fail("invalidAuth", kind + " 不支持 auth=" + auth);
  if (kind == "sftp" && auth == "key" && text::trim(keyPath).empty())
    return remote_fail("invalidKeyPath", "key auth needs key_path");
  return {};
}

namespace remote {

std::string default_kind() { return "sftp"; }

std::vector<std::string> auth_options_for(std::string_view kind) {
  if (kind == "sftp") return {"password", "key"};
  return {"password"};
}

std::string conn_id_from(int64_t ms, uint32_t seq) {
  // A time before the epoch counts as 0. Time 255 with counter 1 gives "cff0001"; a counter above
  // 65535 takes a fifth digit.
  return fmt::format("c{:x}{:04x}", ms < 0 ? 0 : static_cast<uint64_t>(ms), seq);
}

std::string new_conn_id() {
  static std::atomic<uint32_t> seq{0};
  // Relaxed order is enough, as nothing but the distinct number matters; it separates ids made
  // within one millisecond.
  uint32_t n = seq.fetch_add(1, std::memory_order_relaxed);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return conn_id_from(ms, n);
}

bool is_remote(std::string_view text) {
  for (const auto& s : kSchemes)
    if (text.starts_with(s.prefix)) return true;
  return false;
}

RemoteResult<RemoteUri> parse_uri(std::string_view uri) {
  const Scheme* scheme = nullptr;
  for (const auto& s : kSchemes)
    if (uri.starts_with(s.prefix)) {
      scheme = &s;
      break;
    }
  if (!scheme) return remote_fail("invalidPath", "not a remote uri: " + std::string(uri));
  std::string_view rest = uri.substr(scheme->prefix.size());
  size_t slash = rest.find('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (text::trim(name).empty()) return remote_fail("invalidPath", "empty conn name in uri: " + std::string(uri));
  return RemoteUri{std::string(name), std::string(path), std::string(scheme->kind)};
}

std::string make_uri(std::string_view kind, std::string_view name, std::string_view path) {
  std::string_view prefix = kind == "ftp" ? "ftp://" : kind == "webdav" ? "webdav://" : "sftp://";
  std::string out = std::string(prefix) + std::string(name);
  std::string_view p = strip_trailing_slashes(path);
  if (p.empty()) return out + "/";
  if (!p.starts_with('/')) out += '/';
  return out + std::string(p);
}

std::optional<std::string> parent_uri(std::string_view uri) {
  auto parsed = parse_uri(uri);
  if (!parsed) return std::nullopt;
  std::string_view p = strip_trailing_slashes(parsed->path);
  if (p.empty()) return std::nullopt;
  // "/a/b/" is cut to "/a/b", its last slash is at 2 and the parent is "/a"; for "/a" it is at 0,
  // giving "/". With "/a//b" the leftover "/a/" loses its slash in make_uri.
  size_t last = p.rfind('/');
  // A path without "/" cannot come out of parse_uri; treat it as below the root.
  std::string_view parent = last == std::string_view::npos || last == 0 ? std::string_view("/") : p.substr(0, last);
  return make_uri(parsed->kind, parsed->name, parent);
}

std::string join(std::string_view folder, std::string_view name) {
  return std::string(strip_trailing_slashes(folder)) + "/" + std::string(name);
}

std::optional<std::string> upload_name(std::string_view local_path) {
  size_t slash = local_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? local_path : local_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

// Adds 11 bytes without cutting the name, unlike unique_name.
std::string partial_name(std::string_view final_name) { return std::string(final_name) + std::string(kPartialSuffix); }

// The length 3 is needed: built from the bare literal, the view would end at the NUL and miss it.
bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

RemoteError bad_name_error(std::string_view s) {
  // Message first, code second, the reverse of remote_fail's arguments.
  return RemoteError{"name holds CR, LF or NUL: " + json::debug_string(s), "invalidPath"};
}

RemoteResult<void> check_entry_name(std::string_view name) {
  if (has_line_break_or_nul(name)) return std::unexpected(bad_name_error(name));
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos)
    return remote_fail("invalidPath", "not a name inside a folder: " + json::debug_string(name));
  return {};
}

bool nameable(std::string_view name) { return check_entry_name(name).has_value(); }

RemoteResult<void> check_target(std::string_view path) {
  if (has_line_break_or_nul(path)) return std::unexpected(bad_name_error(path));
  // Trailing slashes go first so that "/a/../" is still seen to end in "..". The root strips to an
  // empty last part and passes.
  std::string_view p = strip_trailing_slashes(path);
  const size_t slash = p.rfind('/');
  const std::string_view last = slash == p.npos ? p : p.substr(slash + 1);
  if (last == "." || last == "..")
    return remote_fail("invalidPath", "not a name inside a folder: " + json::debug_string(last));
  return {};
}

// Gives the bare error, so a caller returning a RemoteResult wraps it in std::unexpected.
RemoteError over_announced(uint64_t announced, std::string_view path) {
  return {fmt::format("the server sent more than the {} bytes it announced: {}", announced, path), "io"};
}

}  // namespace remote
}  // namespace tw
