// The WebDAV back end: one shared HTTP client (libcurl with one share
// handle, so connections, name lookups and TLS sessions are reused), Basic
// authentication on every request and never in a URL, no redirects
// followed. HTTPS exactly when the saved port is 443.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/backend.h"
#include "remote/webdav_reply.h"

namespace tw {

struct WebdavLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{300'000};  // per request, the whole reply body included
};

class WebdavBackend final : public RemoteBackend {
 public:
  struct Response {
    long status = 0;
    std::string body;
  };

  // The shared client with the two time-outs, built by the first request.
  // When it cannot be built, a warning is logged and requests go without a
  // shared handle (each opens its own connection), still with their time-outs.
  static std::shared_ptr<WebdavBackend> make(WebdavLimits limits = {});
  explicit WebdavBackend(WebdavLimits limits = {});
  ~WebdavBackend() override;

  std::string kind() const override { return "webdav"; }
  // PROPFIND "/" at depth 0; no fingerprint.
  RemoteResult<std::optional<std::string>> test(const RemoteConn& conn,
                                                std::optional<std::string> password) const override;
  RemoteResult<std::vector<RemoteEntry>> list(const RemoteConn& conn, const std::string& path,
                                              bool show_hidden) const override;
  RemoteResult<std::string> rename(const RemoteConn& conn, const std::string& parent, const std::string& old_name,
                                   const std::string& new_name) const override;
  RemoteResult<std::string> download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                     const std::string& local_dir) const override;
  RemoteResult<std::string> upload(const RemoteConn& conn, const std::string& local_path,
                                   const std::string& remote_dir) const override;
  RemoteResult<void> remove(const RemoteConn& conn, const std::string& path, bool is_dir) const override;
  // Forgets the saved password kept for the connection: the next operation
  // reads it from the store again.
  void invalidate(const std::string& conn_id) const override;

  // GET, PUT or DELETE of `path` with `body`; any status is a response.
  RemoteResult<Response> request(const RemoteConn& conn, const std::string& password, std::string_view method,
                                 const std::string& path, std::string_view body) const;
  // PROPFIND of `path` at `depth` ("0" or "1"); the body read whole (bounded).
  RemoteResult<Response> propfind(const RemoteConn& conn, const std::string& password, const std::string& path,
                                  std::string_view depth) const;
  // The same with the body of a 2xx reply given to `reader` as it arrives
  // (with the same bound); the reply's status.
  RemoteResult<long> propfind(const RemoteConn& conn, const std::string& password, const std::string& path,
                              std::string_view depth, webdav::MultistatusReader& reader) const;

  struct Client;

 private:
  // The listing with the password already read: one operation reads the
  // credential store once.
  RemoteResult<std::vector<RemoteEntry>> list_with(const RemoteConn& conn, const std::string& secret,
                                                   const std::string& path) const;
  // True when PROPFIND of `path` at depth 0 answers from 200 to 299.
  RemoteResult<bool> exists(const RemoteConn& conn, const std::string& password, const std::string& path) const;

  std::shared_ptr<Client> client_;
};

namespace webdav {

// The 154-byte PROPFIND body: resourcetype, getcontentlength, getlastmodified.
extern const std::string_view kPropfindBody;

// "{scheme}://{host}:{port}{path}": https for port 443, http otherwise;
// each path segment percent-encoded, an IPv6 host in brackets.
std::string url_for(const RemoteConn& conn, std::string_view path);

// A failure of the HTTP client itself (no reply).
struct HttpError {
  enum class Kind { Timeout, Connect, Other };
  Kind kind = Kind::Other;
  std::string text;
};

// "timeout", "connect" or "io", with "{context}: {error}".
RemoteError map_req_err(std::string_view context, const HttpError& e);

// The code of a status outside 200 to 299.
std::string status_code(long status);

}  // namespace webdav
}  // namespace tw
