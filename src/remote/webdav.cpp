#include "remote/webdav.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "platform/curl_easy.h"
#include "platform/file_copy.h"
#include "remote/partial_file.h"
#include "remote/sftp.h"
#include "support/log.h"
#include "support/os.h"
#include "support/record_io.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

namespace webdav {

const std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/><D:getlastmodified/></D:prop>"
    "</D:propfind>";

std::string url_for(const RemoteConn& conn, std::string_view path) {
  std::string p = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  const bool v6 = conn.host.find(':') != std::string::npos && !conn.host.starts_with('[');
  return fmt::format("{}://{}:{}{}", conn.port == 443 ? "https" : "http", v6 ? "[" + conn.host + "]" : conn.host,
                     conn.port, encode_path(p));
}

RemoteError map_req_err(std::string_view context, const HttpError& e) {
  const char* code = e.kind == HttpError::Kind::Timeout   ? "timeout"
                     : e.kind == HttpError::Kind::Connect ? "connect"
                                                          : "io";
  return RemoteError{fmt::format("{}: {}", context, e.text), code};
}

std::string status_code(long status) {
  switch (status) {
    case 401:
    case 403: return "auth";
    case 404:
    case 409: return "notFound";
    case 405:
    case 412: return "destExists";
    default: return "io";
  }
}

}  // namespace webdav

namespace {

using webdav::HttpError;
constexpr std::string_view kLogTarget = "tarnwick::webdav";
constexpr std::string_view kNoFolderUpload = "目录整传将在后续版本提供,请逐文件上传";
constexpr std::string_view kNoFolderDownload = "WebDAV 目录整传暂不支持";

bool ok_status(long s) { return s >= 200 && s <= 299; }

// A host that fits between "://" and ":port" as one host and nothing else.
bool usable_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.starts_with('[')) host = host.substr(1, host.size() >= 2 && host.ends_with(']') ? host.size() - 2 : 0);
  if (host.empty()) return false;
  for (char ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || std::string_view("/?#@[]\\%").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

// The shared client: one share handle (connections, name lookups, TLS
// sessions) behind one lock per kind of data, and the settings of every
// request.
struct WebdavBackend::Client {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  WebdavLimits limits;

  ~Client() {
    if (share) curl_share_cleanup(share);
  }

  // libcurl and its TLS library are set up by the first request, not when
  // the program starts: most runs never reach a WebDAV server, and setting
  // them up touches over a megabyte of their code.
  std::once_flag built;
  void build() {
    curl_easy::global_init();
    CURLSH* share = curl_share_init();
    std::string why;
    if (!share) {
      why = "curl_share_init failed";
    } else {
      CURLSHcode rc = CURLSHE_OK;
      for (curl_lock_data d : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
        if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_SHARE, d);
      if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Client::lock);
      if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Client::unlock);
      if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      if (rc != CURLSHE_OK) {
        why = curl_share_strerror(rc);
        curl_share_cleanup(share);
        share = nullptr;
      }
    }
    if (!share) {
      // Requests still carry their time-outs: without them a stalled server
      // would hold a worker for good.
      log::warn(kLogTarget, "the HTTP client could not be built; using the default client", {{"error", why}});
    }
    this->share = share;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Client*>(self)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Client*>(self)->locks[static_cast<size_t>(data)].unlock();
  }

  // One request as a whole.
  struct Call {
    std::string_view method;
    std::string url;
    std::vector<std::string> headers;
    std::string_view body;  // for PROPFIND
    int upload_fd = -1;     // for PUT: the file to send, from its start
    uint64_t upload_size = 0;
    // Takes the body of a reply from 200 to 299 (others are dropped); a
    // false answer ends the transfer.
    std::function<bool(const char*, size_t)> sink;
    // When set, the reply's Content-Length as its headers arrive (the least
    // of several; none when the reply gives none), before any of its body.
    std::optional<uint64_t>* length = nullptr;
  };
  // How a call that got no complete reply failed.
  struct Failure {
    HttpError http;
    long status = 0;                   // the reply's status when one had begun, else 0
    std::optional<std::string> local;  // the sink's or the file's own failure
  };

  struct State {
    CURL* curl = nullptr;
    const Call* call = nullptr;
    off_t offset = 0;
    std::optional<std::string> local;
  };

  static size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<State*>(user);
    size_t len = size * n;
    long status = 0;
    curl_easy_getinfo(st->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!ok_status(status) || !st->call->sink) return len;
    return st->call->sink(data, len) ? len : 0;
  }

  // Every header line of every reply: a status line starts the reply's
  // headers afresh. The Content-Length is read here rather than from
  // libcurl, which sets it aside when the body comes in chunks.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<State*>(user);
    size_t len = size * n;
    if (!st->call->length) return len;
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
      st->call->length->reset();
      return len;
    }
    if (auto v = webdav::content_length(line)) {
      auto& have = *st->call->length;
      have = have ? std::min(*have, *v) : *v;
    }
    return len;
  }

  static size_t on_read(char* buf, size_t size, size_t n, void* user) {
    auto* st = static_cast<State*>(user);
    auto got = os::pread_full(st->call->upload_fd, buf, size * n, st->offset);
    if (!got) {
      st->local = os::error_text(got.error());
      return CURL_READFUNC_ABORT;
    }
    st->offset += static_cast<off_t>(*got);
    return *got;
  }

  std::expected<long, Failure> perform(const RemoteConn& conn, const std::string& password, const Call& call) {
    std::call_once(built, [this] { build(); });
    curl_easy::Easy handle = curl_easy::make();
    if (!handle) {
      Failure f;
      f.http.text = "cannot start an HTTP request";
      return std::unexpected(std::move(f));
    }
    CURL* c = handle.get();
    State st;
    st.curl = c;
    st.call = &call;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    for (const auto& h : call.headers) list = curl_slist_append(list, h.c_str());
    // A body goes at once, without waiting for "100 Continue".
    list = curl_slist_append(list, "Expect:");
    curl_easy::Slist headers(list);

    curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The path goes as it was built: dot segments are never squashed.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "tarnwick");
    // The credentials go in the Authorization header only, never in the URL.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, conn.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    if (share) curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Bodies come in blocks of up to 512 KiB (libcurl's largest): a large
    // download is a few hundred writes, not tens of thousands.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L << 10);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    const std::string method(call.method);
    if (call.upload_fd >= 0) {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);  // PUT, streamed from the file
      curl_easy_setopt(c, CURLOPT_READFUNCTION, &on_read);
      curl_easy_setopt(c, CURLOPT_READDATA, &st);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(call.upload_size));
    } else if (method != "GET") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (!call.body.empty() || method == "PUT") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.empty() ? "" : call.body.data());
      }
    }
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) return status;
    Failure f;
    f.status = status;
    f.local = st.local;
    f.http.text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT) f.http.kind = HttpError::Kind::Timeout;
    else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
      f.http.kind = HttpError::Kind::Connect;
    return std::unexpected(std::move(f));
  }
};

namespace {

using Client = WebdavBackend::Client;

RemoteResult<sftp::KeptPassword> saved_password(const RemoteConn& conn) {
  auto saved = TRY(sftp::password_kept(conn.id));
  if (!saved) return remote_fail("auth", "no password saved for conn " + conn.id);
  return std::move(*saved);
}

// Runs `op` with the saved password, kept for the session once read. A
// login the server refuses forgets it; when the store now holds another
// password, `op` runs once more with that one.
template <class Op>
auto with_saved(const RemoteConn& conn, Op&& op) -> decltype(op(std::string())) {
  const auto kept = TRY(saved_password(conn));
  auto r = op(kept.text.str());
  if (r || r.error().code != "auth") return r;
  sftp::password_forget(conn.id);
  if (kept.fresh) return r;
  const auto again = TRY(saved_password(conn));
  if (again.text == kept.text) return r;
  return op(again.text.str());
}

RemoteResult<void> check_host(const RemoteConn& conn) {
  if (!usable_host(conn.host))
    return remote_fail("invalidHost", "host not usable in a URL: " + json::debug_string(conn.host));
  return {};
}

// A status outside 200 to 299 as "{context}: HTTP {status}".
std::unexpected<RemoteError> status_error(std::string_view context, long status) {
  return remote_fail(webdav::status_code(status), fmt::format("{}: HTTP {}", context, status));
}

// The body of a 2xx reply, bounded: kept whole, or read as it arrives
// when a reader is given.
struct Collect {
  std::string body;
  webdav::MultistatusReader* reader = nullptr;
  uint64_t seen = 0;
  bool too_large = false;
  std::function<bool(const char*, size_t)> sink() {
    return [this](const char* p, size_t n) {
      if (seen + n > webdav::kMaxMultistatusBytes) {
        too_large = true;
        return false;
      }
      seen += n;
      if (reader) reader->feed(std::string_view(p, n));
      else body.append(p, n);
      return true;
    };
  }
};

std::string last_segment(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::shared_ptr<WebdavBackend> WebdavBackend::make(WebdavLimits limits) {
  return std::make_shared<WebdavBackend>(limits);
}

WebdavBackend::WebdavBackend(WebdavLimits limits) : client_(std::make_shared<Client>()) { client_->limits = limits; }

WebdavBackend::~WebdavBackend() = default;

namespace {

RemoteResult<long> propfind_into(Client& client, const RemoteConn& conn, const std::string& password,
                                 const std::string& path, std::string_view depth, Collect& got) {
  TRY(check_host(conn));
  Client::Call call;
  call.method = "PROPFIND";
  call.url = webdav::url_for(conn, path);
  call.headers = {"Depth: " + std::string(depth), "Content-Type: application/xml"};
  call.body = webdav::kPropfindBody;
  call.sink = got.sink();
  auto r = client.perform(conn, password, call);
  if (!r) {
    if (got.too_large)
      return remote_fail("io", fmt::format("read body: reply larger than {} bytes", webdav::kMaxMultistatusBytes));
    // A reply that had begun failed while its body came in.
    if (r.error().status != 0) return std::unexpected(webdav::map_req_err("read body", r.error().http));
    return std::unexpected(webdav::map_req_err("PROPFIND " + call.url, r.error().http));
  }
  return *r;
}

}  // namespace

RemoteResult<WebdavBackend::Response> WebdavBackend::propfind(const RemoteConn& conn, const std::string& password,
                                                              const std::string& path, std::string_view depth) const {
  Collect got;
  long status = TRY(propfind_into(*client_, conn, password, path, depth, got));
  return Response{status, ok_status(status) ? std::move(got.body) : std::string()};
}

RemoteResult<long> WebdavBackend::propfind(const RemoteConn& conn, const std::string& password, const std::string& path,
                                           std::string_view depth, webdav::MultistatusReader& reader) const {
  Collect got;
  got.reader = &reader;
  return propfind_into(*client_, conn, password, path, depth, got);
}

RemoteResult<WebdavBackend::Response> WebdavBackend::request(const RemoteConn& conn, const std::string& password,
                                                             std::string_view method, const std::string& path,
                                                             std::string_view body) const {
  TRY(check_host(conn));
  Client::Call call;
  call.method = method;
  call.url = webdav::url_for(conn, path);
  call.body = body;
  Collect got;
  call.sink = got.sink();
  auto r = client_->perform(conn, password, call);
  if (!r) return std::unexpected(webdav::map_req_err(fmt::format("{} {}", method, call.url), r.error().http));
  return Response{*r, ok_status(*r) ? std::move(got.body) : std::string()};
}

RemoteResult<std::optional<std::string>> WebdavBackend::test(const RemoteConn& conn,
                                                             std::optional<std::string> password) const {
  auto probe = [&](const std::string& secret) -> RemoteResult<std::optional<std::string>> {
    auto r = TRY(propfind(conn, secret, "/", "0"));
    if (!ok_status(r.status)) return status_error("PROPFIND /", r.status);
    return std::optional<std::string>();
  };
  if (password) return probe(*password);
  return with_saved(conn, probe);
}

RemoteResult<std::vector<RemoteEntry>> WebdavBackend::list(const RemoteConn& conn, const std::string& path,
                                                           bool /*show_hidden*/) const {
  return with_saved(conn, [&](const std::string& secret) { return list_with(conn, secret, path); });
}

RemoteResult<std::vector<RemoteEntry>> WebdavBackend::list_with(const RemoteConn& conn, const std::string& secret,
                                                                const std::string& path) const {
  // The reply is read as it arrives, and each response becomes its row as
  // soon as it is complete: the listing keeps pace with the server rather
  // than starting after its last byte.
  const std::string base = webdav::norm_path(path);
  std::vector<RemoteEntry> out;
  std::vector<std::string> unnamed;  // warned about once the whole reply reads
  webdav::MultistatusReader reader([&](const webdav::DavItem& item) {
    std::string p = webdav::href_path(item.href);
    const bool slash_end = p.size() >= 2 && p.back() == '/';
    if (webdav::norm_path(p) == base) return;  // the folder itself
    // A listing never names the folder itself or its parent, nor an entry
    // by a path that would reach another.
    auto name = webdav::href_name(item.href);
    if (!name) {
      if (!p.empty() && p != "/") unnamed.push_back(item.href);
      return;
    }
    RemoteEntry e;
    e.path = remote::make_uri("webdav", conn.name, remote::join(path, *name));
    e.size = item.size;
    e.mtime = item.mtime;
    e.is_dir = item.collection || slash_end;
    e.hidden = name->starts_with('.');
    e.name = std::move(*name);
    out.push_back(std::move(e));
  });
  long status = TRY(propfind(conn, secret, path, "1", reader));
  if (!ok_status(status)) return status_error("PROPFIND " + path, status);
  auto items = reader.finish();
  if (!items) {
    if (items.error().kind == webdav::ReplyError::Kind::Text)
      return remote_fail("io", "xml text: " + items.error().text);
    log::warn(kLogTarget, "webdav multistatus parse failed", {{"error", items.error().text}});
    return remote_fail("io", "malformed multistatus: " + items.error().text);
  }
  for (const auto& href : unnamed) log::warn(kLogTarget, "listing entry without a usable name", {{"href", href}});
  return out;
}

void WebdavBackend::invalidate(const std::string& conn_id) const { sftp::password_forget(conn_id); }

RemoteResult<void> WebdavBackend::remove(const RemoteConn& conn, const std::string& path, bool /*is_dir*/) const {
  TRY(remote::check_target(path));
  return with_saved(conn, [&](const std::string& secret) -> RemoteResult<void> {
    auto r = TRY(request(conn, secret, "DELETE", path, {}));
    if (!ok_status(r.status)) return status_error("DELETE " + path, r.status);
    return {};
  });
}

namespace {

// MOVE without replacing; `context` names the step in errors.
RemoteResult<long> move(Client& client, const RemoteConn& conn, const std::string& password, const std::string& from,
                        const std::string& to, const std::string& context) {
  TRY(check_host(conn));
  Client::Call call;
  call.method = "MOVE";
  call.url = webdav::url_for(conn, from);
  call.headers = {"Destination: " + webdav::url_for(conn, to), "Overwrite: F"};
  auto r = client.perform(conn, password, call);
  if (!r) return std::unexpected(webdav::map_req_err(context, r.error().http));
  return *r;
}

}  // namespace

RemoteResult<bool> WebdavBackend::exists(const RemoteConn& conn, const std::string& password,
                                         const std::string& path) const {
  auto r = TRY(propfind(conn, password, path, "0"));
  return ok_status(r.status);
}

RemoteResult<std::string> WebdavBackend::rename(const RemoteConn& conn, const std::string& parent,
                                                const std::string& old_name, const std::string& new_name) const {
  TRY(remote::check_entry_name(old_name));
  TRY(remote::check_entry_name(new_name));
  return with_saved(conn, [&](const std::string& secret) -> RemoteResult<std::string> {
    const std::string source = remote::join(parent, old_name), target = remote::join(parent, new_name);
    const std::string context = source + " → " + target;
    // Some servers (rclone) replace an existing target despite "Overwrite: F":
    // look first. A change of letter case alone looks for that exact name.
    if (old_name != new_name) {
      bool taken = false;
      if (text::iequals_ascii(old_name, new_name)) {
        for (const auto& row : TRY(list_with(conn, secret, parent))) taken = taken || row.name == new_name;
      } else {
        taken = TRY(exists(conn, secret, target));
      }
      if (taken) return remote_fail("destExists", target);
    }
    long status = TRY(move(*client_, conn, secret, source, target, "MOVE " + context));
    if (!ok_status(status)) return status_error("MOVE " + context, status);
    return remote::make_uri("webdav", conn.name, target);
  });
}

RemoteResult<std::string> WebdavBackend::upload(const RemoteConn& conn, const std::string& local_path,
                                                const std::string& remote_dir) const {
  auto st = os::stat(local_path);
  if (!st || !S_ISREG(st->st_mode)) return remote_fail("unsupported", std::string(kNoFolderUpload));
  return with_saved(conn, [&](const std::string& secret) -> RemoteResult<std::string> {
    auto name = remote::upload_name(local_path);
    if (!name) return remote_fail("invalidPath", local_path);
    const std::string target = remote::join(remote_dir, *name);
    // A name of this upload alone: PUT replaces, so two writers of one name
    // would mix their bytes.
    const remote::SendName send(*name);
    const std::string partial = remote::join(remote_dir, send.partial());
    auto file = os::open_regular(AT_FDCWD, local_path, true);
    if (!file) return remote_fail("io", "read " + local_path + ": " + os::error_text(file.error()));
    TRY(check_host(conn));
    // Looked for before anything is stored and again before the partial file
    // moves into place, since not every server honours "Overwrite: F".
    if (TRY(exists(conn, secret, target))) return remote_fail("destExists", target);

    // Whatever reached the partial name goes again when the upload fails.
    auto drop_partial = [&] { (void)request(conn, secret, "DELETE", partial, {}); };
    Client::Call put;
    put.method = "PUT";
    put.url = webdav::url_for(conn, partial);
    put.upload_fd = file->fd.get();
    put.upload_size = static_cast<uint64_t>(file->st.st_size);
    auto r = client_->perform(conn, secret, put);
    if (!r) {
      drop_partial();
      if (r.error().local) return remote_fail("io", "read " + local_path + ": " + *r.error().local);
      return std::unexpected(webdav::map_req_err("PUT " + put.url, r.error().http));
    }
    if (!ok_status(*r)) {
      drop_partial();
      return status_error("PUT " + partial, *r);
    }
    // The steps that put the complete upload in place; each request has a
    // limit of its own.
    class Settle final : public remote::SendSteps {
     public:
      Settle(const WebdavBackend& b, const RemoteConn& conn, const std::string& secret, const std::string& dir,
             const std::string& target, const remote::SendName& send)
          : b_(b), conn_(conn), secret_(secret), dir_(dir), target_(target), send_(send) {}

      RemoteResult<std::vector<remote::FolderRow>> list() override {
        std::vector<remote::FolderRow> rows;
        for (auto& e : TRY(b_.list_with(conn_, secret_, dir_))) rows.push_back({std::move(e.name), e.mtime});
        return rows;
      }
      RemoteResult<void> rename(const std::string& from, const std::string& to) override {
        return moved_to(remote::join(dir_, from), remote::join(dir_, to));
      }
      void remove(const std::string& n) override {
        (void)b_.request(conn_, secret_, "DELETE", remote::join(dir_, n), {});
      }
      bool expired() const override { return false; }
      RemoteResult<void> finish() override {
        if (TRY(b_.exists(conn_, secret_, target_))) return remote_fail("destExists", target_);
        return moved_to(remote::join(dir_, send_.done()), target_);
      }

     private:
      RemoteResult<void> moved_to(const std::string& from, const std::string& to) {
        const std::string context = "MOVE " + from + " → " + to;
        long status = TRY(move(*b_.client_, conn_, secret_, from, to, context));
        if (!ok_status(status)) return status_error(context, status);
        return {};
      }

      const WebdavBackend& b_;
      const RemoteConn& conn_;
      const std::string &secret_, &dir_, &target_;
      const remote::SendName& send_;
    };
    Settle steps(*this, conn, secret, remote_dir, target, send);
    if (auto settled = remote::settle_upload(steps, send, *name, false, WebdavLimits{}.total, {target, "destExists"},
                                             {"upload " + *name + " 超时", "timeout"});
        !settled) {
      drop_partial();
      return std::unexpected(settled.error());
    }
    return target;
  });
}

RemoteResult<std::string> WebdavBackend::download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                                  const std::string& local_dir) const {
  if (is_dir) return remote_fail("unsupported", std::string(kNoFolderDownload));
  TRY(remote::check_target(remote_path));
  return with_saved(conn, [&](const std::string& secret) -> RemoteResult<std::string> {
    TRY(check_host(conn));
    return remote::receive_file(local_dir, last_segment(remote_path),
                                [&](int fd, const std::string& partial) -> RemoteResult<void> {
                                  Client::Call get;
                                  get.method = "GET";
                                  get.url = webdav::url_for(conn, remote_path);
                                  std::optional<std::string> write_error;
                                  // The reply's Content-Length bounds what is taken: data past it is
                                  // no part of the file it announced. No length given, no bound.
                                  std::optional<uint64_t> announced;
                                  get.length = &announced;
                                  uint64_t taken = 0;
                                  bool over = false;
                                  file_copy::Writeback writeback(fd, remote::kWritebackStep);
                                  get.sink = [&](const char* p, size_t n) {
                                    taken += n;
                                    if (announced && taken > *announced) {
                                      over = true;
                                      return false;
                                    }
                                    if (auto w = os::write_all(fd, std::string_view(p, n)); !w) {
                                      write_error = os::error_text(w.error());
                                      return false;
                                    }
                                    writeback.written(taken);
                                    return true;
                                  };
                                  auto r = client_->perform(conn, secret, get);
                                  if (over) return std::unexpected(remote::over_announced(*announced, remote_path));
                                  if (!r) {
                                    if (write_error) return remote_fail("io", "write " + partial + ": " + *write_error);
                                    // A failure once the reply had begun is one of reading its body.
                                    if (r.error().status != 0)
                                      return std::unexpected(webdav::map_req_err("GET " + remote_path, r.error().http));
                                    return std::unexpected(webdav::map_req_err("GET " + get.url, r.error().http));
                                  }
                                  if (!ok_status(*r)) return status_error("GET " + remote_path, *r);
                                  return {};
                                });
  });
}

}  // namespace tw
