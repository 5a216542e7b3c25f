// libcurl easy handles set up the one safe way every HTTP user here needs:
// http and https only (on redirects too), no signals (transfers run on
// worker threads, where SIGALRM would be the process's), no verbose output
// (it would print headers with credentials) and no ~/.netrc.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace tw::curl_easy {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's global set-up, done once per process before any handle.
void global_init();

// A new handle with the safety options set; null when libcurl cannot make one.
Easy make();

}  // namespace tw::curl_easy
