/*
 * Extends the HTTP library's server to limit open connections per peer address and to bound how
 * long a client may take to send its request head. Each accepted socket is served only while its
 * address is under the limit. It is served through a stream whose reads wait no longer than the
 * time left until the head deadline, until the head has arrived; after that, the stream's ordinary
 * read and write waits apply. The address's count is released after processing, and every socket
 * is shut down and closed whether or not it was served.
 */
#include "lan/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zelnar::lan {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The stream refills its buffer in chunks of this size.
constexpr size_t kReadBufferBytes = 4096;

std::string address_text(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof(text));
  } else if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof(text));
  }
  return text;
}

int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  // Families other than IPv4 and IPv6 give port 0.
  return 0;
}

void socket_end(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  const int got = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  // On failure, ip and port keep whatever the caller put in them.
  if (got != 0) return;
  ip = address_text(addr);
  port = port_of(addr);
}

bool wait_for(socket_t sock, short events, milliseconds wait) {
  pollfd entry{sock, events, 0};
  // A zero or negative wait returns false at once without polling, which is how a passed head
  // deadline ends reads. A poll error also counts as not ready.
  const int count = wait.count() > 0 ? poll(&entry, 1, static_cast<int>(wait.count())) : 0;
  return count > 0;
}

// The connection as the HTTP library reads and writes it. Until the head has been read, no
// read waits past the head's deadline; bytes are read a buffer at a time, since the library
// reads the head one byte per call.
class DeadlineStream : public httplib::Stream {
 public:
  // `read_wait` bounds the wait between two reads, `write_wait` any one write.
  DeadlineStream(socket_t sock, Clock::time_point head_deadline, milliseconds read_wait,
                 milliseconds write_wait)
      : sock_(sock),
        head_deadline_(head_deadline),
        read_wait_(read_wait),
        write_wait_(write_wait) {}

  // Once cleared, reads fall back to read_wait_ alone.
  void head_read() { head_deadline_.reset(); }

  bool is_readable() const override {
    // Bytes already in the buffer count as readable without touching the socket.
    return next_ < filled_ || wait_for(sock_, POLLIN, read_wait());
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_wait_); }

  // The buffer is refilled only when it has been drained. EINTR retries, and 0 (peer closed) or an
  // error is passed back. A caller asking for more than is buffered gets only the buffered part.
  ssize_t read(char* ptr, size_t size) override {
    if (next_ == filled_) {
      if (!wait_for(sock_, POLLIN, read_wait())) return -1;
      ssize_t got;
      do {
        got = recv(sock_, buffer_, sizeof(buffer_), 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      next_ = 0;
      filled_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(size, filled_ - next_);
    std::memcpy(ptr, buffer_ + next_, count);
    next_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    socket_end(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    socket_end(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  milliseconds read_wait() const {
    if (!head_deadline_) return read_wait_;
    // The value is rounded up, so 0.2 ms left still allows a 1 ms wait. Once the deadline has
    // passed, the value is zero or negative and wait_for refuses.
    const auto left = std::chrono::ceil<milliseconds>(*head_deadline_ - Clock::now());
    return std::min(read_wait_, left);
  }

  socket_t sock_;
  std::optional<Clock::time_point> head_deadline_;
  const milliseconds read_wait_;
  const milliseconds write_wait_;
  char buffer_[kReadBufferBytes];
  size_t next_ = 0;
  size_t filled_ = 0;
};

// For example, 5 seconds and 250000 microseconds give 5250 ms; microseconds below one millisecond
// are dropped.
milliseconds as_wait(time_t sec, time_t usec) {
  return milliseconds(sec * 1000 + usec / 1000);
}

}  // namespace

GuardedServer::GuardedServer() {
  // Each server gets its own pool of kWorkerThreads workers.
  new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // The head deadline counts from the moment this socket's processing begins.
  const Clock::time_point accepted = Clock::now();
  std::string address;
  int port = 0;
  socket_end(sock, true, address, port);
  // A connection refused here is closed without any response.
  if (take_place(address)) {
    DeadlineStream stream(sock, accepted + kHeadTime,
                          as_wait(read_timeout_sec_, read_timeout_usec_),
                          as_wait(write_timeout_sec_, write_timeout_usec_));
    bool closed = false;
    // The library calls this once the request line and headers are in, before any routing.
    process_request(stream, true, closed, [&](httplib::Request&) { stream.head_read(); });
    leave_place(address);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

bool GuardedServer::take_place(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] creates a zero count for a new address. If getpeername failed, the address is
  // empty, and all such connections share one count.
  size_t& open = open_by_address_[address];
  if (open >= kConnectionsPerAddress) return false;
  ++open;
  return true;
}

void GuardedServer::leave_place(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = open_by_address_.find(address);
  // The entry is erased when its count reaches zero, so the map holds only addresses that have
  // open connections.
  if (it != open_by_address_.end() && --it->second == 0) open_by_address_.erase(it);
}

}  // namespace zelnar::lan
