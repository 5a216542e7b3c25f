/*
 * Downloads one address into memory, blocking the calling thread until the transfer ends. The
 * address has to pass check_url before libcurl is set up; on_write then gathers the body chunk by
 * chunk in a Transfer on the stack of get, enforcing the size limit and reporting progress. Once
 * the transfer is over, get uses that record to tell an oversized reply from other failures.
 */
#include "platform/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "platform/curl_easy.h"

namespace tw::http_fetch {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// State shared by get and on_write for one transfer. The pointers borrow the arguments of get,
// which outlive the synchronous curl_easy_perform.
struct Transfer {
  CURL* curl = nullptr;
  const Options* opts = nullptr;
  const OnChunk* on_chunk = nullptr;
  std::string body;
  bool too_large = false;
};

// libcurl reports -1 for an unknown length; cast to unsigned, that would look like a huge reply.
std::optional<uint64_t> announced_length(CURL* curl) {
  curl_off_t len = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK || len < 0) return std::nullopt;
  return static_cast<uint64_t>(len);
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  auto total = announced_length(t->curl);
  // Tests the bytes held as well as the announced length, since a reply may announce none. With a
  // limit of 1048576, a body of exactly that size passes and one more byte aborts; the flag lets
  // get name the cause, as libcurl itself sees just a write error.
  if ((total && *total > t->opts->max_bytes) || t->body.size() + len > t->opts->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, len);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Error pages are no progress.
  if (t->on_chunk && *t->on_chunk && status >= 200 && status <= 299) (*t->on_chunk)(len, total);
  return len;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::expected<void, std::string> check_url(std::string_view url) {
  curl_easy::global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::unexpected("out of memory");
  std::string text(url);
  if (text.empty()) return std::unexpected("empty address");
  // Schemes unknown to libcurl still parse, so that the test below can refuse them with its own
  // message; an address without a scheme already fails here.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected("not a valid absolute address");
  auto part = [&](CURLUPart p) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), p, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  if (!scheme || (lower(*scheme) != "http" && lower(*scheme) != "https"))
    return std::unexpected("only http and https addresses are allowed");
  auto host = part(CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected("address has no host");
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD))
    return std::unexpected("address must not carry a user name or password");
  return {};
}

std::expected<Response, std::string> get(const std::string& url, const Options& opts, const OnChunk& on_chunk) {
  if (auto ok = check_url(url); !ok) return std::unexpected(ok.error());
  curl_easy::Easy curl = curl_easy::make();
  if (!curl) return std::unexpected("cannot start an HTTP transfer");
  CURL* c = curl.get();
  Transfer t{c, &opts, &on_chunk, {}, false};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string accept = "Accept: " + opts.accept;
  curl_easy::Slist headers(curl_slist_append(nullptr, accept.c_str()));
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, opts.connect_timeout_s);
  if (opts.total_timeout_s > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, opts.total_timeout_s);
  if (opts.stall_timeout_s > 0) {
    // A limit of 0 would switch the stall check off, hence at least 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(opts.min_bytes_per_s, 1L));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, opts.stall_timeout_s);
  }
  // Lets libcurl refuse a reply by its announced length. To libcurl 0 means no limit, but on_write
  // then still refuses the first byte.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tarnwick-updater");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fmt::format("reply is larger than {} bytes", opts.max_bytes));
  // The buffer stays empty when libcurl has no detail to give, so the general text for the code
  // stands in.
  if (rc != CURLE_OK) return std::unexpected(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  Response r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(t.body);
  return r;
}

}  // namespace tw::http_fetch
