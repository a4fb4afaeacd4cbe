#include "lan/lan_host.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "lan/discovery.h"
#include "lan/host_server.h"
#include "lan/lan_tables.h"

namespace zelnar::lan {

namespace {

// Longer than the 400 ms in which both host loops notice the flag.
constexpr auto kStopPause = std::chrono::milliseconds(600);

struct Running {
  StopFlag stop;
  uint16_t port;
};

std::mutex slot_mutex;
std::optional<Running> slot;

std::optional<std::string> check_database(const std::string& path) {
  try {
    db::Connection conn = open_lan_db(path);
    create_lan_tables(conn);
  } catch (const db::DbError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Binds and listens on the port for a moment, so a taken port is reported to the caller
// instead of ending the server thread where nobody hears it.
std::optional<std::string> probe_port(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "port " + std::to_string(port) + " is not available: " + std::strerror(errno);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  std::optional<std::string> error;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 1) != 0) {
    error = "port " + std::to_string(port) + " is not available: " + std::strerror(errno);
  }
  ::close(fd);
  return error;
}

// Starts the server and discovery threads and waits until both have bound their sockets, so
// a page that pings right after a successful start finds the host listening. A server bind
// that fails although the probe succeeded (another program was quicker) fails the start.
std::optional<std::string> launch_threads(const HostConfig& config, const StopFlag& flag) {
  auto server_ready = std::make_shared<std::promise<std::optional<std::string>>>();
  auto responder_ready = std::make_shared<std::promise<void>>();
  std::future<std::optional<std::string>> server_bound = server_ready->get_future();
  std::future<void> responder_bound = responder_ready->get_future();
  std::thread([config, flag, server_ready] {
    (void)serve(config, flag,
                [&](const std::optional<std::string>& error) { server_ready->set_value(error); });
  }).detach();
  std::thread([config, flag, responder_ready] {
    discovery_responder(config, flag, [&] { responder_ready->set_value(); });
  }).detach();
  responder_bound.wait();
  std::optional<std::string> error = server_bound.get();
  if (error) flag->store(true);  // the responder leaves again
  return error;
}

}  // namespace

std::optional<std::string> start(const HostConfig& config) {
  stop();
  if (auto error = check_database(config.db_path)) return error;
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
  if (auto error = probe_port(config.port)) return error;
  if (auto error = launch_threads(config, flag)) return error;
  std::lock_guard<std::mutex> lock(slot_mutex);
  slot = Running{flag, config.port};
  return std::nullopt;
}

void stop() {
  std::lock_guard<std::mutex> lock(slot_mutex);
  if (!slot) return;
  slot->stop->store(true);
  std::this_thread::sleep_for(kStopPause);
  slot.reset();
}

HostStatus status() {
  std::lock_guard<std::mutex> lock(slot_mutex);
  HostStatus out;
  if (slot) {
    out.running = true;
    out.port = slot->port;
  }
  out.address = lan_ip();
  return out;
}

nlohmann::ordered_json host_status_json(const HostStatus& status) {
  nlohmann::ordered_json out;
  out["running"] = status.running;
  out["port"] = status.port;
  out["address"] = status.address ? nlohmann::ordered_json(*status.address) : nullptr;
  return out;
}

}  // namespace zelnar::lan
