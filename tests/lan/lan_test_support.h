#pragma once
// Helpers of the LAN tests: temporary directories, free loopback ports, raw HTTP exchanges
// (so header case, method spelling and paths go out exactly as written) and a host started
// on a temporary database.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lan/host_config.h"
#include "lan/lan_host.h"

namespace zelnar::lan::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelnar-lan-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A port the system just handed out and released again.
inline uint16_t free_port(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in addr = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}
inline uint16_t free_tcp_port() {
  return free_port(SOCK_STREAM);
}
inline uint16_t free_udp_port() {
  return free_port(SOCK_DGRAM);
}

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string headers;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A TCP connection to the loopback port from `from` (another 127.x.y.z address stands for
// another computer), with a 5-second receive time-out; -1 when it cannot be made.
inline int connect_from(const char* from, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  sockaddr_in source = loopback(0);
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in addr = loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` as it is and reads until the server closes the connection.
inline HttpReply raw_http(uint16_t port, const std::string& request,
                          const char* from = "127.0.0.1") {
  HttpReply reply;
  const int fd = connect_from(from, port);
  if (fd < 0) return reply;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[65536];
  for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) received.append(buffer, got);
  close(fd);
  // Skip interim "100 Continue" answers.
  while (received.rfind("HTTP/1.1 100", 0) == 0) {
    received.erase(0, received.find("\r\n\r\n") + 4);
  }
  const size_t head_end = received.find("\r\n\r\n");
  if (received.size() < 12 || head_end == std::string::npos) return reply;
  reply.status = std::atoi(received.c_str() + 9);
  reply.headers = received.substr(0, head_end);
  reply.body = received.substr(head_end + 4);
  return reply;
}

inline std::string request_text(const std::string& method, const std::string& target,
                                const std::optional<std::string>& key, const std::string& body = "",
                                const std::string& key_header = "X-Lan-Key") {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (key) text += key_header + ": " + *key + "\r\n";
  if (!body.empty() || method == "POST") {
    text +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return text + "Connection: close\r\n\r\n" + body;
}

constexpr const char* kTestKey = "48213377";

// A host on free ports over a database in a temporary directory; stopped at the end.
class RunningHost {
 public:
  explicit RunningHost(std::string name = "Front desk", std::string pharmacy_id = "ph-1") {
    config_.db_path = dir_.file("zelnar.sqlite");
    config_.key = kTestKey;
    config_.name = std::move(name);
    config_.pharmacy_id = std::move(pharmacy_id);
    config_.port = free_tcp_port();
    config_.discovery_port = free_udp_port();
    error_ = start(config_);
  }
  ~RunningHost() { stop(); }

  const HostConfig& config() const { return config_; }
  const std::optional<std::string>& error() const { return error_; }
  uint16_t port() const { return config_.port; }

  HttpReply get(const std::string& target) const {
    return raw_http(port(), request_text("GET", target, std::string(kTestKey)));
  }
  HttpReply post(const std::string& target, const std::string& body) const {
    return raw_http(port(), request_text("POST", target, std::string(kTestKey), body));
  }

 private:
  TempDir dir_;
  HostConfig config_;
  std::optional<std::string> error_;
};

}  // namespace zelnar::lan::testing
