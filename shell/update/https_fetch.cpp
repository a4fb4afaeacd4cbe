#include "update/https_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "update/update_error.h"

namespace zelnar::update {

namespace {

// A stalled connection must not hold a check forever: give up when under one byte a second
// arrives for two minutes. There is no overall limit, so a slow link still gets the archive.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedSeconds = 120;

struct Sink {
  std::string* body;
  std::size_t max_bytes;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->max_bytes != 0 && sink->body->size() + n > sink->max_bytes) return 0;  // aborts
  sink->body->append(data, n);
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FetchAnswer fetch(const std::string& url, const FetchOptions& options) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw UpdateError("could not start an HTTP request");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (!options.accept.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
  }
  FetchAnswer answer;
  Sink sink{&answer.body, options.max_bytes};
  char error[CURL_ERROR_SIZE] = {0};
  const char* protocols = options.https_only ? "https" : "https,http";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "ZelnarPRO-updater/" ZELNAR_VERSION);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  // The system's trust store (curl's built-in CA path) stays in force; the file is added.
  if (!options.extra_ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.extra_ca_file.c_str());
  }
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    throw UpdateError(std::string("request failed: ") +
                      (error[0] ? error : curl_easy_strerror(code)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace zelnar::update
