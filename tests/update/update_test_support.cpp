/*
 * Implements the update tests' helpers by driving real tools: std::system runs tar, minisign and
 * openssl, and any nonzero exit becomes a std::runtime_error. Files are read and written as raw
 * bytes, temporary folders are made by mkdtemp and removed whole, and Base64 comes from
 * libsodium's original variant. The HTTPS server answers every GET on a background thread from a
 * route table shared under a mutex, so routes can be changed and hits read while it runs.
 */
#include "update_test_support.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelnar::update::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelnar-update-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so afterwards "pattern" holds the created
  // folder's path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload is used so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Checked after the write, so both a failed open and a short write are reported.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void run_command(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string base64(std::string_view bytes) {
  // The encoded length includes the terminating NUL. For example, 3 bytes give 4 characters plus
  // 1, so 5, and the resize below trims it to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string MinisignKey::setting() const {
  return base64(read_file(public_key_file));
}

MinisignKey make_minisign_key(const std::string& dir, const std::string& name) {
  MinisignKey key{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
  // -W makes a key with no password, so signing never prompts. -f overwrites a key pair left by an
  // earlier call.
  run_command("minisign -G -W -f -p '" + key.public_key_file + "' -s '" + key.secret_key_file +
              "' >/dev/null");
  return key;
}

std::string minisign_sign(const MinisignKey& key, const std::string& file, bool legacy,
                          const std::string& trusted_comment) {
  // The signature is written beside the file with a ".minisig" suffix. -l selects the legacy form.
  const std::string signature = file + ".minisig";
  run_command(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.secret_key_file +
              "' -m '" + file + "' -x '" + signature + "' -t '" + trusted_comment + "' >/dev/null");
  return read_file(signature);
}

std::string make_tar_gz(const std::string& dir, const std::map<std::string, std::string>& files) {
  const std::string content_dir = dir + "/archive-content";
  // The folder is cleared first, so files from an earlier call do not end up in this archive. The
  // archive path is also the same on every call, which is why the bytes are returned rather than
  // the path.
  std::filesystem::remove_all(content_dir);
  std::filesystem::create_directories(content_dir);
  std::string names;
  for (const auto& [name, contents] : files) {
    write_file(content_dir + "/" + name, contents);
    std::filesystem::permissions(content_dir + "/" + name, std::filesystem::perms(0755));
    names += " '" + name + "'";
  }
  const std::string archive = dir + "/archive.tar.gz";
  run_command("tar -czf '" + archive + "' -C '" + content_dir + "'" + names);
  return read_file(archive);
}

TlsFiles make_test_tls(const std::string& dir) {
  TlsFiles tls{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  const std::string quiet = " 2>/dev/null";
  // The CA is a self-signed P-256 key and certificate valid for 2 days, with no passphrase
  // (-nodes). ca.key, server.csr and server.ext are also left in dir.
  run_command(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
      " -subj '/CN=Zelnar test CA' -keyout '" +
      dir + "/ca.key' -out '" + tls.ca_certificate + "'" + quiet);
  run_command(
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
      " -subj '/CN=127.0.0.1' -keyout '" +
      tls.server_key + "' -out '" + dir + "/server.csr'" + quiet);
  write_file(dir + "/server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  run_command("openssl x509 -req -days 2 -in '" + dir + "/server.csr' -CA '" + tls.ca_certificate +
              "' -CAkey '" + dir + "/ca.key' -CAcreateserial -extfile '" + dir +
              "/server.ext' -out '" + tls.server_certificate + "'" + quiet);
  return tls;
}

HttpsTestServer::HttpsTestServer(const TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.server_certificate.c_str(),
                                                   tls.server_key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server has no valid certificate");
  // A single catch-all handler serves every path. A path never passed to serve() gets a default
  // Route, so it answers 404 and its hits are still counted.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    Route& route = routes_[request.path];
    ++route.hits;
    route.accept = request.get_header_value("Accept");
    response.status = route.status;
    // A 204 answer carries no body.
    if (route.status != 204) response.set_content(route.body, "application/octet-stream");
  });
  // Binding before the thread starts means the port is known to url() as soon as the constructor
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTPS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 200 × 10 ms = 2 s for the listener to start. It does not throw if the listener
  // never starts.
  for (int i = 0; i < 200 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

HttpsTestServer::~HttpsTestServer() {
  // stop() makes listen_after_bind return, which lets the join finish.
  server_->stop();
  thread_.join();
}

void HttpsTestServer::serve(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  // Replacing a route resets its hit count and its recorded Accept header.
  routes_[path] = Route{status, std::move(body), 0, ""};
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpsTestServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  return it == routes_.end() ? 0 : it->second.hits;
}

std::string HttpsTestServer::last_accept(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  return it == routes_.end() ? "" : it->second.accept;
}

// Port 0 with bind lets the kernel choose a free loopback port. getsockname reads that port back
// before the socket is closed, so nothing listens on it afterwards.
int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace zelnar::update::testing
