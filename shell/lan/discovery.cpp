/*
 * Implements LAN discovery over IPv4 UDP. The responder binds the discovery port on all interfaces
 * and receives with a 400 ms timeout so it can notice the stop flag. It sends its JSON reply to
 * the sender of any datagram that is exactly the probe. discover binds a system-chosen port with
 * broadcast allowed, sends the probe once, and receives until its deadline, keeping the first
 * parseable reply from each source address. lan_ip reads the local address the system would route
 * an outside destination through.
 */
#include "lan/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zelnar::lan {

namespace {

constexpr auto kResponderWait = std::chrono::milliseconds(400);
constexpr auto kSearchWait = std::chrono::milliseconds(250);
constexpr size_t kProbeBufferBytes = 64;
constexpr size_t kReplyBufferBytes = 512;

// A UDP socket closed when it goes out of scope.
class UdpSocket {
 public:
  // When socket() fails, fd_ is negative. Callers check valid() before use, and the destructor
  // skips close.
  UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // INADDR_ANY listens on every interface, and port 0 lets the system choose a free port.
  bool bind_any(uint16_t port) {
    const sockaddr_in addr = ipv4(INADDR_ANY, port);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  }

  void set_receive_timeout(std::chrono::milliseconds wait) {
    timeval tv{};
    // For example, 400 ms becomes 0 seconds and 400000 microseconds.
    tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }

  static sockaddr_in ipv4(in_addr_t address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(port);
    return addr;
  }

 private:
  int fd_;
};

// Address families other than IPv4 and IPv6 give an empty string.
std::string address_text(const sockaddr_storage& from) {
  char text[INET6_ADDRSTRLEN] = {};
  if (from.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof(text));
  } else if (from.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text, sizeof(text));
  }
  return text;
}

std::string reply_text(const HostConfig& config) {
  // The keys come out in the order name, pharmacy_id, port, the sorted order of the default
  // object.
  return compact(
      Json{{"name", config.name}, {"pharmacy_id", config.pharmacy_id}, {"port", config.port}});
}

// A missing key or a value that is not a string gives an empty string rather than refusing the
// reply.
std::string text_or_empty(const Json& reply, const char* key) {
  const auto it = reply.find(key);
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void discovery_responder(HostConfig config, StopFlag stop, std::function<void()> tried) {
  UdpSocket sock;
  const bool bound = sock.valid() && sock.bind_any(config.discovery_port);
  // tried runs before the bind result is checked, so a caller waiting on it is released even when
  // binding failed.
  if (tried) tried();
  if (!bound) return;
  sock.set_receive_timeout(kResponderWait);
  const std::string reply = reply_text(config);
  char buffer[kProbeBufferBytes];
  while (!stop->load()) {
    sockaddr_storage from{};
    socklen_t from_len = sizeof(from);
    const ssize_t got = ::recvfrom(sock.fd(), buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
    // Timeouts and errors return -1 and simply loop to check the flag again. A longer datagram is
    // cut to the 64-byte buffer, so its length never equals the probe's and it is ignored.
    if (got != static_cast<ssize_t>(kProbe.size())) continue;
    if (std::string_view(buffer, kProbe.size()) != kProbe) continue;
    ::sendto(sock.fd(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
             from_len);
  }
}

std::optional<Found> parse_reply(std::string_view datagram, std::string host) {
  const std::optional<Json> reply = parse_json(datagram);
  if (!reply) return std::nullopt;
  Found found;
  found.host = std::move(host);
  // Valid JSON that is not an object still gives an entry, with only the host set and the default
  // port.
  if (reply->is_object()) {
    const auto port = reply->find("port");
    // Only a whole, non-negative number is a port; its low 16 bits are used.
    if (port != reply->end() && port->is_number_unsigned()) {
      // For example, 70000 becomes 4464.
      found.port = static_cast<uint16_t>(port->get<uint64_t>() & 0xFFFFu);
    }
    found.name = text_or_empty(*reply, "name");
    found.pharmacy_id = text_or_empty(*reply, "pharmacy_id");
  }
  return found;
}

std::vector<Found> discover(uint16_t port, std::chrono::milliseconds listen_for,
                            const std::string& address) {
  std::vector<Found> found;
  UdpSocket sock;
  if (!sock.valid() || !sock.bind_any(0)) return found;
  int yes = 1;
  setsockopt(sock.fd(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes));
  sock.set_receive_timeout(kSearchWait);

  sockaddr_in target = UdpSocket::ipv4(INADDR_ANY, port);
  // The target already has the port; inet_pton fills in the address. When the text is not an IPv4
  // address, no probe is sent, but the loop below still listens for the full time.
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1) {
    ::sendto(sock.fd(), kProbe.data(), kProbe.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof(target));
  }

  const auto deadline = std::chrono::steady_clock::now() + listen_for;
  char buffer[kReplyBufferBytes];
  // Each receive waits at most 250 ms, so the loop can run up to about that long past the
  // deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    sockaddr_storage from{};
    socklen_t from_len = sizeof(from);
    const ssize_t got = ::recvfrom(sock.fd(), buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
    // A timeout returns -1 and the loop checks the deadline again.
    if (got < 0) continue;
    std::string host = address_text(from);
    // A source already found is skipped before parsing, so later replies from that host are
    // ignored. A reply that fails to parse does not mark its host as found.
    const bool seen =
        std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.host == host; });
    if (seen) continue;
    std::optional<Found> reply =
        parse_reply(std::string_view(buffer, static_cast<size_t>(got)), std::move(host));
    if (reply) found.push_back(std::move(*reply));
  }
  return found;
}

std::optional<std::string> lan_ip() {
  UdpSocket sock;
  if (!sock.valid() || !sock.bind_any(0)) return std::nullopt;
  // Connecting a datagram socket sends nothing; it only makes the system choose the route and
  // with it the local address.
  sockaddr_in outside = UdpSocket::ipv4(0, 80);
  // The system uses this public address only to choose a route, because connect on a datagram
  // socket sends nothing.
  inet_pton(AF_INET, "8.8.8.8", &outside.sin_addr);
  if (::connect(sock.fd(), reinterpret_cast<sockaddr*>(&outside), sizeof(outside)) != 0) {
    return std::nullopt;
  }
  sockaddr_storage local{};
  socklen_t local_len = sizeof(local);
  if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &local_len) != 0) {
    return std::nullopt;
  }
  std::string text = address_text(local);
  // An address family that address_text does not know gives empty text, which is reported as none.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace zelnar::lan
