// Benchmark helper for the LAN host.
//   lan_bench_host serve PORT   host on a seeded temporary database until standard input ends
//   lan_bench_host queue        times GET /lan/queue?after=0 over 5000 sale records
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/sqlite_db.h"
#include "lan/compact_json.h"
#include "lan/lan_host.h"
#include "lan/lan_tables.h"

namespace {

using namespace zelnar;
// The same value goes into the host's config and into every request's X-Lan-Key header.
constexpr const char* kKey = "48213377";
constexpr int kSaleRecords = 5000;

// A point-of-sale record as the offline queue stores it, without its local id.
std::string sale_record(int n) {
  lan::Json items = lan::Json::array();
  for (int line = 0; line < 3; ++line) {
    items.push_back({{"inventory_id", "inv-" + std::to_string(1000 + (n * 7 + line) % 400)},
                     {"medicine_id", "med-" + std::to_string(200 + line)},
                     {"quantity", 1 + (n + line) % 5},
                     {"unit_price", 1500 + 250 * line}});
  }
  // The idempotency key ends in 100000000000 + n, so it is distinct for each record. createdAt
  // advances by 1,000 per record. A record whose n is a multiple of 3 pays by mobile_money, and
  // every other record pays by cash. The total is always 6750.
  const lan::Json record = {
      {"idempotencyKey", "6f1c2a9e-4b7d-4f1a-9c3e-" + std::to_string(100000000000 + n)},
      {"method", "POST"},
      {"path", "/pharmacies/ph-1/pos/sales"},
      {"entityKind", "pos_sale"},
      {"describe", "Sale of 3 items"},
      {"actingUserId", "usr-42"},
      {"createdAt", 1765800000000 + n * 1000LL},
      {"groupSeq", n},
      {"status", "pending"},
      {"attempts", 0},
      {"body",
       {{"items", items},
        {"payment_method", n % 3 ? "cash" : "mobile_money"},
        {"customer_id", nullptr},
        {"discount", 0},
        {"total", 6750}}}};
  return lan::compact(record);
}

// Opens the database, creates the LAN tables, and writes all the queue rows plus one cache row
// inside a single transaction that is committed at the end.
void seed(const std::string& path) {
  db::Connection conn = lan::open_lan_db(path);
  lan::create_lan_tables(conn);
  db::Transaction tx(conn);
  // The statement is prepared once and then bound and reset for each row. Every row has the idem
  // "idem-<n>", the same origin and the status pending.
  auto insert = conn.prepare(
      "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
      "VALUES (?1, 'pc-1a2b3c4d', ?2, 'pending', '1765800000')");
  for (int n = 0; n < kSaleRecords; ++n) {
    insert.bind(1, "idem-" + std::to_string(n)).bind(2, sale_record(n)).run();
    insert.reset();
  }
  // The cache row's body is a JSON object whose items array holds the first 50 sale records,
  // joined with commas; the first record gets no leading comma.
  std::string body = "{\"items\":[";
  for (int i = 0; i < 50; ++i) body += (i ? "," : "") + sale_record(i);
  body += "]}";
  conn.prepare(
          "INSERT INTO api_cache VALUES ('shared|/pharmacies/ph-1/stock?page=1', ?1, "
          "'2026-12-15T08:00:00Z')")
      .bind(1, body)
      .run();
  tx.commit();
}

// Each call opens a new loopback connection and sends a single GET with Connection: close. It
// reads until the host closes the connection, then returns the raw response, with the status line
// and headers included.
std::string get(uint16_t port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lan-Key: " + kKey +
                              "\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  std::string out;
  char buffer[65536];
  for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) out.append(buffer, got);
  close(fd);
  return out;
}

// Binding to port 0 makes the kernel choose a free loopback port. The function reads that port
// back and then closes the socket.
uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Returns the CPU time, in milliseconds, used so far by every thread of this process.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall time per read over HTTP, and the process's CPU time per read (the host and this client
// share the process), which shows the cost apart from other load on the machine.
int time_queue_reads(const lan::HostConfig& config) {
  // Five untimed reads come first, before the 40 timed ones.
  constexpr int kWarmUp = 5;
  constexpr int kReads = 40;
  for (int i = 0; i < kWarmUp; ++i) get(config.port, "/lan/queue?after=0");
  std::vector<double> ms;
  size_t bytes = 0;
  const double cpu_begin = cpu_ms();
  for (int i = 0; i < kReads; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    // The byte count comes from the last read and includes the headers.
    bytes = get(config.port, "/lan/queue?after=0").size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                     .count());
  }
  // The CPU figure spreads the CPU time of both the host's threads and this client over the 40
  // reads.
  const double cpu_per_read = (cpu_ms() - cpu_begin) / kReads;
  std::sort(ms.begin(), ms.end());
  // With 40 sorted reads, the median is ms[20] and p90 is ms[40 × 9 / 10] = ms[36].
  std::printf(
      "GET /lan/queue?after=0, %d sale records, %zu bytes: median %.1f ms, p90 %.1f ms, "
      "max %.1f ms wall; %.1f ms CPU per read (%d reads)\n",
      kSaleRecords, bytes, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), cpu_per_read,
      kReads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "serve" && mode != "queue") {
    std::cerr << "usage: lan_bench_host serve PORT | queue\n";
    return 2;
  }
  // mkdtemp replaces the XXXXXX in place in the string's own buffer and returns null on failure.
  std::string dir = (std::filesystem::temp_directory_path() / "zelnar-lan-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  lan::HostConfig config;
  config.db_path = dir + "/zelnar.sqlite";
  config.key = kKey;
  config.name = "Bench";
  // Only serve mode with a PORT argument takes a fixed port; every other case takes a free one.
  config.port =
      mode == "serve" && argc > 2 ? static_cast<uint16_t>(std::stoi(argv[2])) : free_port();
  config.discovery_port = free_port();
  // Seeding happens before the host starts, so the host opens a database that is already filled.
  seed(config.db_path);
  if (auto error = lan::start(config)) {
    std::cerr << *error << "\n";
    return 1;
  }
  int rc = 0;
  if (mode == "queue") {
    rc = time_queue_reads(config);
  } else {
    // std::endl flushes "ready" at once, so a process reading standard output sees it before it
    // sends requests.
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks until standard input reaches end of file, then falls through to stop the host.
    while (std::getline(std::cin, line)) {
    }
  }
  lan::stop();
  std::filesystem::remove_all(dir);
  return rc;
}
