#pragma once
// Real peers for the update tests: keys and signatures made by the minisign tool, a
// throw-away certificate authority made by openssl, and an HTTPS server on 127.0.0.1 that
// trusts nothing but that authority's certificate.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace zelnar::update::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view contents);
// Runs a shell command; throws std::runtime_error when it does not exit 0.
void run_command(const std::string& command);
std::string base64(std::string_view bytes);

struct MinisignKey {
  std::string public_key_file;
  std::string secret_key_file;
  // The "update_public_key" setting: Base64 of the public-key file.
  std::string setting() const;
};

// A key pair without a password (minisign -G -W) in `dir`.
MinisignKey make_minisign_key(const std::string& dir, const std::string& name);

// The signature file text for `file`; `legacy` signs the file itself ("Ed"), otherwise its
// BLAKE2b hash ("ED", minisign's default).
std::string minisign_sign(const MinisignKey& key, const std::string& file, bool legacy,
                          const std::string& trusted_comment = "timestamp:1 file:update");

// A gzip tar written by the tar tool from `files` (name -> contents, mode 0755).
std::string make_tar_gz(const std::string& dir, const std::map<std::string, std::string>& files);

struct TlsFiles {
  std::string ca_certificate;
  std::string server_certificate;
  std::string server_key;
};

// A CA and a server certificate for 127.0.0.1 signed by it.
TlsFiles make_test_tls(const std::string& dir);

// Serves fixed answers per path; records hits and the "Accept" header of each path.
class HttpsTestServer {
 public:
  explicit HttpsTestServer(const TlsFiles& tls);
  ~HttpsTestServer();
  void serve(const std::string& path, int status, std::string body);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;
  std::string last_accept(const std::string& path) const;

 private:
  struct Route {
    int status = 404;
    std::string body;
    int hits = 0;
    std::string accept;
  };
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

// A loopback port on which nothing listens (bound, then closed): "offline".
int closed_loopback_port();

}  // namespace zelnar::update::testing
