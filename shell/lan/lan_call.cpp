#include "lan/lan_call.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace zelnar::lan {

namespace {

constexpr long kConnectTimeoutMs = 2500;
constexpr long kRequestTimeoutMs = 20000;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The method goes into the request line as it is, so only a plain HTTP token is accepted.
bool is_method_token(const std::string& method) {
  if (method.empty()) return false;
  for (const unsigned char c : method) {
    if (!std::isalnum(c) &&
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A key with a line break or NUL would end the header early and add headers of its own.
bool is_header_safe(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool carries_length(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

LanCallResult lan_call(const LanCallRequest& request) {
  if (!is_method_token(request.method)) return {false, "invalid method: " + request.method};
  if (!is_header_safe(request.key)) return {false, "invalid pairing key"};
  init_curl_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return {false, "unreachable:could not create an HTTP client"};

  const std::string url = trim_trailing_slashes(request.base) + request.path;
  std::unique_ptr<curl_slist, CurlFree> headers(
      curl_slist_append(nullptr, ("X-Lan-Key: " + request.key).c_str()));
  headers.reset(curl_slist_append(headers.release(), "Content-Type: application/json"));
  // Without this curl would add "Expect: 100-continue" to larger bodies and wait for it.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // A host is reached over plain HTTP (or HTTPS); a base naming any other scheme (a file,
  // another protocol) is refused instead of being fetched.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (request.body || carries_length(request.method)) {
    // A POST without a body still says so ("Content-Length: 0"), so the host does not wait
    // for a body that never comes.
    const std::string_view body_text = request.body ? *request.body : std::string_view();
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_text.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const std::string transport_error = error[0] ? error : curl_easy_strerror(rc);

  if (status == 0) return {false, "unreachable:" + transport_error};
  if (status >= 400) return {false, std::to_string(status) + ":" + (rc == CURLE_OK ? body : "")};
  if (rc != CURLE_OK) return {false, transport_error};
  return {true, body};
}

}  // namespace zelnar::lan
