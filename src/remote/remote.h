// Saved connections, remote addresses and the error of every remote
// operation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/record_io.h"

namespace tw {

// The error of every remote operation; text form "code: message".
struct RemoteError {
  std::string message;
  std::string code;
  std::string text() const { return code + ": " + message; }
  bool operator==(const RemoteError&) const = default;
};

template <class T>
using RemoteResult = std::expected<T, RemoteError>;

inline std::unexpected<RemoteError> remote_fail(std::string code, std::string message) {
  return std::unexpected(RemoteError{std::move(message), std::move(code)});
}

// One saved connection; its password lives in the credential store, never here.
struct RemoteConn {
  std::string id;
  std::string name;
  std::string kind = "sftp";
  std::string host;
  uint16_t port = 22;
  std::string username;
  std::string auth = "password";
  std::string keyPath;
  std::string knownHostKey;

  // Checks the record in a fixed order; the first failing check decides.
  // Reads only: host, user name and key path stay as given.
  std::expected<void, RemoteError> validate() const;

  bool operator==(const RemoteConn&) const = default;
};
TW_JSON_RECORD(RemoteConn, id, name, kind, host, port, username, auth, keyPath, knownHostKey);

namespace remote {

inline constexpr size_t kNameMaxBytes = 64;
inline constexpr size_t kHostMaxBytes = 253;

std::string default_kind();

// ["password", "key"] for exactly "sftp", ["password"] for every other kind.
std::vector<std::string> auth_options_for(std::string_view kind);

// "c", the time in milliseconds as lower-case hex, then a process-wide
// 32-bit counter as lower-case hex of at least four digits.
std::string new_conn_id();
// The same from a given time and counter value (the id's whole rule).
std::string conn_id_from(int64_t ms, uint32_t seq);

// True when the text begins with one of the remote prefixes, compared byte
// for byte ("sftp://", "ftp://", "ftps://", "webdav://", "webdavs://").
bool is_remote(std::string_view text);

// A remote address taken apart: the connection name untrimmed, the path as
// found ("/" when there is none) and the kind its prefix selects.
struct RemoteUri {
  std::string name;
  std::string path;
  std::string kind;
  bool operator==(const RemoteUri&) const = default;
};

// Fails with "invalidPath" for a text without a remote prefix or with a
// blank connection name.
RemoteResult<RemoteUri> parse_uri(std::string_view uri);

// The address of `path` on connection `name`: prefix by kind ("ftp",
// "webdav", anything else "sftp"), trailing "/" removed, "/" for the root.
std::string make_uri(std::string_view kind, std::string_view name, std::string_view path);

// The parent folder's address; none at a connection's root or for a text
// that is no remote address.
std::optional<std::string> parent_uri(std::string_view uri);

// `folder` without its trailing "/", then "/" and `name` ("/" gives "/name").
std::string join(std::string_view folder, std::string_view name);

// The name an upload of a local file takes: the path's last component, its
// bytes as they are (a lossy text would name a look-alike); none for a
// path that ends in "/", "." or "..".
std::optional<std::string> upload_name(std::string_view local_path);

// The name a file is written under while it is transferred.
std::string partial_name(std::string_view final_name);
inline constexpr std::string_view kPartialSuffix = ".tw-partial";

// True when the text holds a carriage return, a line feed or a NUL byte:
// names and paths that no remote operation sends.
bool has_line_break_or_nul(std::string_view s);
// "invalidPath" naming the text in its escaped form, so no control
// character reaches a message or a log line.
RemoteError bad_name_error(std::string_view s);
// A name of an entry inside a folder, as renames take them: "invalidPath"
// for an empty name, "." or "..", or one holding "/" (or CR, LF, NUL),
// naming it in its escaped form.
RemoteResult<void> check_entry_name(std::string_view name);
// True for a name that `check_entry_name` takes: listings leave out every
// row of another name (a server's "." or "..", or a name that would reach
// another entry or be cut short on the way).
bool nameable(std::string_view name);
// A path an operation acts on: no CR, LF or NUL anywhere, and an entry's
// own name last (never "." or ".."); "invalidPath" naming it in its
// escaped form.
RemoteResult<void> check_target(std::string_view path);
// A download that went on past the size the server announced for it:
// "io", "the server sent more than the {n} bytes it announced: {path}".
RemoteError over_announced(uint64_t announced, std::string_view path);

}  // namespace remote
}  // namespace tw
