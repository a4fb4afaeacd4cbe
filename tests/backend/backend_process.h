#pragma once
// Runs the built development backend as a child process on a free loopback port with a
// fresh data folder, and talks JSON to it.
#include <httplib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelnar::backend::testing {

using Json = nlohmann::json;

struct Answer {
  int status = 0;  // 0: no HTTP answer at all
  Json body;
  httplib::Headers headers;
};

class BackendProcess {
 public:
  explicit BackendProcess(std::vector<std::string> extra_args = {});
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  int port() const { return port_; }
  const std::string& data_dir() const { return data_dir_; }
  std::string db_path() const { return data_dir_ + "/backend.sqlite"; }

  // One request; headers besides the JSON content type are given as pairs.
  Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
              const httplib::Headers& headers = {}) const;
  // One request with a body of any bytes and type.
  Answer send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& content_type, const httplib::Headers& headers = {}) const;
  // "/api/v1" + path with a bearer token.
  Answer api(const std::string& method, const std::string& path, const std::string& token,
             const Json& body = nullptr, httplib::Headers headers = {}) const;
  // A POST to one of the simulated actors' "/__dev/" routes with a bearer token.
  Answer dev(const std::string& path, const std::string& token, const Json& body,
             httplib::Headers headers = {}) const;
  // Signs in and answers the whole sign-in answer.
  Json login(const std::string& phone) const;
  std::string token_for(const std::string& phone) const { return login(phone)["access_token"]; }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  std::string data_dir_;
};

constexpr const char* kOwnerPhone = "0712000001";
constexpr const char* kPharmacistPhone = "0712000002";
constexpr const char* kCashierPhone = "0712000003";
constexpr const char* kDemoPassword = "zelnar-demo";
constexpr const char* kDar = "ph_dar";

}  // namespace zelnar::backend::testing
