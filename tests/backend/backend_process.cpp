/*
 * Test harness that starts the backend binary as a child process and speaks HTTP to it. The
 * constructor makes a temporary folder, then forks and execs the binary on loopback port 0. It
 * reads the child's stdout until the listening banner reveals the chosen port, then hands the pipe
 * to a detached thread that keeps draining it. call, api, dev and login all funnel into send,
 * which maps a method name to an httplib client call. The destructor terminates the child and
 * removes the whole temporary folder.
 */
#include "backend_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

namespace zelnar::backend::testing {

BackendProcess::BackendProcess(std::vector<std::string> extra_args) {
  char dir_template[] = "/tmp/zelnar-backend-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so dir_template then holds the created folder's path.
  if (!mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
  data_dir_ = std::string(dir_template) + "/data";
  // Port 0 lets the backend take any free port, which is why the port must be read from its
  // banner.
  std::vector<std::string> args = {ZELNAR_BACKEND_BIN, "--port", "0",      "--host",
                                   "127.0.0.1",        "--data", data_dir_};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Only stdout is redirected to the pipe; stderr stays inherited.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv[0] is the binary path. If execv fails, _exit(127) ends the child without running the
    // parent's exit handlers.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent drops its write end so that fgets sees end-of-file when the child exits, instead of
  // blocking forever.
  close(out[1]);
  // The banner names the bound port once the demo data is in place.
  FILE* stream = fdopen(out[0], "r");
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/api/v1)");
  char line[512];
  std::smatch m;
  // Stops at the first matching line or at end-of-file; a line longer than 511 characters arrives
  // in pieces.
  while (port_ < 0 && fgets(line, sizeof line, stream)) {
    std::string text(line);
    if (std::regex_search(text, m, listening)) port_ = std::stoi(m[1]);
  }
  if (port_ < 0) throw std::runtime_error("the backend did not start");
  // Keep draining the child's output so that it never blocks on a full pipe.
  std::thread([stream]() {
    char buf[512];
    while (fgets(buf, sizeof buf, stream)) {
    }
    fclose(stream);
  }).detach();
}

BackendProcess::~BackendProcess() {
  if (pid_ > 0) {
    // SIGTERM followed by a blocking waitpid, so the child is gone before its folder is removed.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  // parent_path removes the whole mkdtemp folder, not only its data subfolder; the error_code
  // overload keeps the destructor from throwing.
  std::filesystem::remove_all(std::filesystem::path(data_dir_).parent_path(), ec);
}

Answer BackendProcess::call(const std::string& method, const std::string& path, const Json& body,
                            const httplib::Headers& headers) const {
  // A null body is sent as empty text, still labelled application/json.
  return send(method, path, body.is_null() ? "" : body.dump(), "application/json", headers);
}

Answer BackendProcess::send(const std::string& method, const std::string& path,
                            const std::string& text, const std::string& type,
                            const httplib::Headers& headers) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  // A method not listed below leaves this error result, which answers status 0.
  httplib::Result result{nullptr, httplib::Error::Unknown};
  if (method == "GET") {
    result = client.Get(path.c_str(), headers);
  } else if (method == "POST") {
    result = client.Post(path.c_str(), headers, text, type.c_str());
  } else if (method == "PUT") {
    result = client.Put(path.c_str(), headers, text, type.c_str());
  } else if (method == "PATCH") {
    result = client.Patch(path.c_str(), headers, text, type.c_str());
  } else if (method == "DELETE") {
    result = client.Delete(path.c_str(), headers, text, type.c_str());
  } else if (method == "OPTIONS") {
    result = client.Options(path.c_str(), headers);
  }
  Answer answer;
  // A connection failure or timeout yields status 0 with a null body.
  if (!result) return answer;
  answer.status = result->status;
  answer.headers = result->headers;
  // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing.
  if (!result->body.empty()) answer.body = Json::parse(result->body, nullptr, false);
  return answer;
}

Answer BackendProcess::api(const std::string& method, const std::string& path,
                           const std::string& token, const Json& body,
                           httplib::Headers headers) const {
  // headers is taken by value, so the added Authorization never reaches the caller's copy.
  headers.emplace("Authorization", "Bearer " + token);
  return call(method, "/api/v1" + path, body, headers);
}

Answer BackendProcess::dev(const std::string& path, const std::string& token, const Json& body,
                           httplib::Headers headers) const {
  headers.emplace("Authorization", "Bearer " + token);
  // The path is used as given, with no "/api/v1" prefix.
  return call("POST", path, body, headers);
}

Json BackendProcess::login(const std::string& phone) const {
  // Throws on any status other than 200, so token_for either gets a token or fails the test setup.
  Answer a = call("POST", "/api/v1/auth/login", {{"phone", phone}, {"password", kDemoPassword}});
  if (a.status != 200) throw std::runtime_error("sign-in failed for " + phone);
  return a.body;
}

}  // namespace zelnar::backend::testing
