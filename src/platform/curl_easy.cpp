/*
 * Builds HTTP handles with one shared set of options; make() does not run global_init(), so that
 * call has to come first.
 */
#include "platform/curl_easy.h"

#include <mutex>

namespace tw::curl_easy {

void global_init() {
  static std::once_flag once;
  // Threads arriving together wait here until the set-up has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy make() {
  Easy e(curl_easy_init());
  if (!e) return e;
  CURL* c = e.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  return e;
}

}  // namespace tw::curl_easy
